// Every file of the real-world corpus opened in the shell through the page's file input, one after
// the other in one session: each either opens and shows its first page, or is refused with the
// opening failure texts, and the page keeps answering either way. What each file should do comes
// from the corpus manifest (what PDF.js itself reported for it).
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { appOrigin, makeProfile, needsCorpus, startShell, waitForEditorReady } from './harness.mjs';
import {
  OPEN_FAILED,
  OPEN_FAILED_TOAST,
  READY,
  correlation,
  openThroughFileInput,
  pageAnswers,
  readCanvas,
  readManifest,
  referenceGrid,
} from './corpus-harness.mjs';

// The toast for an image left out for its size.
const IMAGE_LEFT_OUT_TOAST = 'Una imagen de esta página es demasiado grande y no se muestra.';

// Categories whose first page is checked against poppler's rendering of it: bilevel scans
// (CCITT, JBIG2), JPEG scans, and CJK text through the engine's character maps.
const COMPARED_CATEGORIES = new Set(['scanned', 'cjk']);

// Files whose only encrypted parts are their attachments: the pages need no password, and this
// PDF.js opens them without one (older releases asked for it).
const PAGES_NEED_NO_PASSWORD = new Set(['encrypted-attachments-only']);

function expectationFor(row) {
  if (PAGES_NEED_NO_PASSWORD.has(row.category)) {
    return { opens: true, pages: Number(row.pages), inked: true, compared: false };
  }
  // The editor has no password prompt: a file that needs a password cannot be opened.
  if (row.password) return { opens: false, why: `needs the password "${row.password}"` };
  if (row.pdfjs.startsWith('FAIL')) return { opens: false, why: row.pdfjs };
  const [, pages, characters] = /^(\d+) pp, p1 (\d+|-) chars/.exec(row.pdfjs);
  // Loads, but has no first page to show: the first render fails, so the opening reports a failure.
  if (Number(pages) === 0) return { opens: false, why: 'no pages' };
  return {
    opens: true,
    pages: Number(pages),
    // Text on the first page, or a scan: something dark must be drawn.
    inked: Number(characters) > 0 || row.category.startsWith('scanned'),
    compared: COMPARED_CATEGORIES.has(row.category),
  };
}

describe('the real-world corpus in the shell', needsCorpus, () => {
  const manifest = readManifest();
  const outcomes = [];
  let profile = null;
  let shell = null;
  let shownDocument = null;

  async function session() {
    if (shell) return shell.driver;
    profile = makeProfile();
    shell = await startShell(profile);
    await shell.driver.get(`${appOrigin}/editor/`);
    await waitForEditorReady(shell.driver);
    shownDocument = null;
    return shell.driver;
  }

  async function endSession() {
    await shell?.quit();
    profile?.remove();
    shell = null;
    profile = null;
  }

  after(async () => {
    await endSession();
    const byCategory = new Map();
    for (const { category, result } of outcomes) {
      const counts = byCategory.get(category) ?? { opened: 0, refused: 0, broken: 0 };
      counts[result] += 1;
      byCategory.set(category, counts);
    }
    const lines = [...byCategory].map(
      ([category, c]) =>
        `  ${category.padEnd(28)} opened ${c.opened}  refused ${c.refused}${c.broken ? `  BROKEN ${c.broken}` : ''}`,
    );
    const total = (result) => outcomes.filter((o) => o.result === result).length;
    console.log(
      `corpus: ${outcomes.length} files, opened ${total('opened')}, refused ${total('refused')}, ` +
        `crashed or hung ${total('broken')}\n${lines.join('\n')}`,
    );
  });

  for (const row of manifest) {
    const expected = expectationFor(row);
    const title = expected.opens
      ? `${row.file} opens with ${expected.pages} page(s) and draws page 1`
      : `${row.file} is refused (${expected.why})`;

    test(title, async () => {
      const driver = await session();
      let opening;
      try {
        opening = await openThroughFileInput(driver, row.path, { timeoutMs: 90000 });
        await pageAnswers(driver);
      } catch (error) {
        // The page crashed or stopped answering: a failure of this file; the next file gets a
        // fresh shell.
        outcomes.push({ category: row.category, result: 'broken' });
        await endSession();
        throw error;
      }
      outcomes.push({ category: row.category, result: opening.outcome === 'shown' ? 'opened' : 'refused' });
      assert.equal(opening.busy, false, 'the open button is enabled again');

      if (!expected.opens) {
        assert.deepEqual([opening.outcome, opening.status], ['failed', OPEN_FAILED]);
        assert.deepEqual(opening.toasts, [OPEN_FAILED_TOAST]);
        // A load failure leaves the previous document on show.
        if (shownDocument && expected.why !== 'no pages') {
          assert.deepEqual({ fileName: opening.fileName, pageCount: opening.pageCount }, shownDocument);
        }
        return;
      }

      assert.deepEqual([opening.outcome, opening.status], ['shown', READY], `toasts: ${opening.toasts.join(' | ')}`);
      // An image past the engine's size limit is left out and the page says so: only pages
      // made to be huge may have one.
      const allowedToasts = row.category === 'huge-page' ? [IMAGE_LEFT_OUT_TOAST] : [];
      assert.deepEqual(
        opening.toasts.filter((toast) => !allowedToasts.includes(toast)),
        [],
      );
      assert.equal(opening.fileName, row.file);
      assert.equal(opening.pageCount, String(expected.pages));
      shownDocument = { fileName: opening.fileName, pageCount: opening.pageCount };

      const canvas = await readCanvas(driver);
      assert.ok(canvas.width > 0 && canvas.height > 0, 'the canvas has a size');
      // The engine paints the page's white background first: a drawn page is opaque throughout.
      assert.equal(canvas.opaque, 1, 'page 1 is drawn over the whole canvas');
      if (expected.inked) assert.ok(canvas.ink > 0.0001, `page 1 shows something (dark share ${canvas.ink})`);
      if (expected.compared) {
        const reference = referenceGrid(row.path, canvas.width, canvas.height);
        assert.deepEqual([reference.width, reference.height], [canvas.width, canvas.height]);
        const match = correlation(canvas.grid, reference.grid);
        assert.ok(match > 0.8, `page 1 looks like poppler's rendering of it (correlation ${match.toFixed(3)})`);
      }
    });
  }
});
