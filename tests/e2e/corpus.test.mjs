// Every file of the real-world corpus opened in the shell through the page's file input, one after
// the other in one session: each either opens and shows its first page, or is refused with the
// opening failure texts, and the page keeps answering either way. What each file should do comes
// from the corpus manifest (what PDF.js itself reported for it). Every file that opens is then
// edited and saved, and the copy is read back with qpdf and poppler: a file the writer cannot
// parse is rebuilt first; only a protected one fails, with its own text.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { appOrigin, inPage, makeProfile, needsCorpus, startShell, waitFor, waitForEditorReady } from './harness.mjs';
import { afterSave, waitForReplacement } from './editor-page.mjs';
import { qpdfCheck } from '../web/flatten-reader.mjs';
import {
  OPEN_FAILED,
  OPEN_FAILED_TOAST,
  READY,
  correlation,
  openThroughFileInput,
  pageAnswers,
  readCanvas,
  readManifest,
  readOpeningState,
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

// What replaces a text run of page 1 in the saved copy (the standard font's characters only; short,
// so that it stays on the page where the run it replaces ends near the edge).
const ADDED_TEXT = 'Folvo';
const XFA_HYBRID_NOTICE = 'Formulario XFA: se rellena su versión AcroForm.';
const NEEDS_PASSWORD =
  'No se pudo exportar. Este PDF está protegido y hace falta su contraseña para escribir la copia.';

function expectationFor(row) {
  if (PAGES_NEED_NO_PASSWORD.has(row.category)) {
    return { opens: true, pages: Number(row.pages), inked: true, compared: false };
  }
  // A file whose password nobody knows is asked for it, and the question is cancelled.
  if (row.category === 'encrypted-unknown-pw') return { opens: false, why: 'its password is unknown', password: null };
  // One that needs its password opens once it is typed.
  if (row.password) {
    const read = /^(\d+) pp, p1 (\d+|-) chars/.exec(row.pdfjs);
    return {
      opens: true,
      pages: Number(row.pages),
      inked: Boolean(read) && Number(read[2]) > 0,
      compared: false,
      password: row.password,
    };
  }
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
  // The file on show, once its opening test has passed.
  let openedFile = null;
  const seam = mkdtempSync(join(tmpdir(), 'folvo-corpus-dialogs-'));
  const copies = mkdtempSync(join(tmpdir(), 'folvo-corpus-copies-'));

  async function session() {
    if (shell) return shell.driver;
    profile = makeProfile();
    shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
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
    rmSync(seam, { recursive: true, force: true });
    rmSync(copies, { recursive: true, force: true });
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
      openedFile = null;
      const driver = await session();
      let opening;
      try {
        opening = await openThroughFileInput(driver, row.path, { timeoutMs: 90000, password: expected.password });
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

      if (!expected.opens && expected.password === null) {
        // The question cancelled: nothing failed, and the previous document stays.
        assert.deepEqual([opening.outcome, opening.toasts], ['cancelled', []]);
        if (shownDocument) {
          assert.deepEqual({ fileName: opening.fileName, pageCount: opening.pageCount }, shownDocument);
        }
        return;
      }
      if (!expected.opens) {
        assert.deepEqual([opening.outcome, opening.status], ['failed', OPEN_FAILED]);
        assert.deepEqual(opening.toasts, [OPEN_FAILED_TOAST]);
        // A load failure leaves the previous document on show.
        if (shownDocument && expected.why !== 'no pages') {
          assert.deepEqual({ fileName: opening.fileName, pageCount: opening.pageCount }, shownDocument);
        }
        return;
      }

      if (row.category === 'form-xfa') {
        // An XFA form says, once its form has been read, that its AcroForm version is what is
        // filled.
        assert.equal(opening.outcome, 'shown', `toasts: ${opening.toasts.join(' | ')}`);
        opening.toasts = await waitFor(
          async () => {
            const { toasts } = await readOpeningState(driver);
            return toasts.includes(XFA_HYBRID_NOTICE) && toasts;
          },
          { what: 'the XFA notice', timeoutMs: 30000 },
        );
      } else {
        assert.deepEqual([opening.outcome, opening.status], ['shown', READY], `toasts: ${opening.toasts.join(' | ')}`);
      }
      // An image past the engine's size limit is left out and the page says so: only pages
      // made to be huge may have one.
      const allowedToasts =
        row.category === 'huge-page' ? [IMAGE_LEFT_OUT_TOAST] : row.category === 'form-xfa' ? [XFA_HYBRID_NOTICE] : [];
      assert.deepEqual(
        opening.toasts.filter((toast) => !allowedToasts.includes(toast)),
        [],
      );
      assert.equal(opening.fileName, row.file);
      assert.equal(opening.pageCount, String(expected.pages));
      shownDocument = { fileName: opening.fileName, pageCount: opening.pageCount };

      openedFile = row.file;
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

    if (!expected.opens) continue;
    const saveTitle =
      row.category === 'encrypted-attachments-only'
        ? `${row.file} is edited, and saving says the password it needs was not given`
        : row.encrypted
          ? `${row.file} is edited and saved with its protection, and the copy reads back with its password`
          : `${row.file} is edited and saved, and the copy reads back`;
    test(saveTitle, async (t) => {
      if (openedFile !== row.file) return t.skip('the file did not open');
      const driver = shell.driver;
      const added = await editPageOne(driver);
      const target = join(copies, row.file);
      const state = await afterSave(
        driver,
        async () => {
          writeFileSync(join(seam, 'answers'), `${JSON.stringify(target)}\n`);
          await driver.findElement(By.css('#saveButton')).click();
          // A protected file is saved with its protection, the save's own choice; a signed one
          // first says what the save does to its signature, and the save goes on.
          if (row.encrypted) {
            await waitFor(
              async () => {
                const alert = await driver
                  .switchTo()
                  .alert()
                  .catch(() => null);
                if (alert) {
                  await alert.accept();
                  return false;
                }
                return driver.executeScript("return Boolean(document.querySelector('#saveProtectionDialog[open]'))");
              },
              { what: 'the protection question', timeoutMs: 60000 },
            );
            await driver.findElement(By.css('#saveProtectionDialog input[value="protect"]')).click();
            await driver.findElement(By.css('#saveProtectionConfirm')).click();
          }
        },
        { what: `saving ${row.file}`, timeoutMs: 120000 },
      );
      if (row.category === 'encrypted-attachments-only') {
        // The engine shows its pages without asking, but the writer needs the password that
        // its attachments are encrypted with, which nobody gave: the save says so.
        assert.deepEqual([state.saveOutcome, state.saveReason, state.toast], ['failed', 'password', NEEDS_PASSWORD]);
        return;
      }
      assert.equal(state.saveOutcome, 'saved', `save failed (${state.saveReason}): ${state.toast}`);
      const password = row.password ? [`--password=${row.password}`] : [];
      if (row.encrypted) {
        const shown = spawnSync('qpdf', [...password, '--show-encryption', target], {
          encoding: 'utf8',
          timeout: 60000,
        });
        assert.doesNotMatch(shown.stdout, /File is not encrypted/, 'the copy keeps its protection');
      }
      const check = qpdfCheck(target, password);
      assert.ok(check.ok, check.text);
      const pages = execFileSync('qpdf', [...password, '--show-npages', target], { encoding: 'utf8', timeout: 60000 });
      assert.equal(Number(pages), expected.pages);
      // Poppler reads the copy where it read the original (some of these make it spin). The added
      // text is drawn last, so in content order it comes out whole whatever lies under it.
      if (added && row.popplerOpens) {
        const popplerPassword = row.password ? ['-upw', row.password] : [];
        const text = execFileSync('pdftotext', [...popplerPassword, '-raw', '-f', '1', '-l', '1', target, '-'], {
          encoding: 'utf8',
          timeout: 60000,
        });
        assert.ok(text.includes(ADDED_TEXT), `the added text is on page 1: ${text.slice(-200)}`);
      }
    });
  }
});

// One edit of page 1, through the tools: one of its text runs retyped as ADDED_TEXT, or, on a page
// without text runs (a scan), a highlight at its middle. Gives whether text was added.
async function editPageOne(driver) {
  const runs = await driver.findElements(By.css('#pdfTextLayer .pdf-text-target'));
  if (runs.length > 0) {
    await driver.findElement(By.css('[data-tool="text"]')).click();
    // Activated from the keyboard: nothing on the page can take the click instead.
    // The run with the most room to its right for its height: the text that replaces it is drawn
    // at its size from its start, and poppler leaves out what runs off the page.
    await inPage(driver, () => {
      const right = document.querySelector('#pdfCanvas').getBoundingClientRect().right;
      const room = (run) => {
        const box = run.getBoundingClientRect();
        return (right - box.left) / Math.max(box.height, 1);
      };
      const runs = [...document.querySelectorAll('#pdfTextLayer .pdf-text-target')];
      runs.reduce((best, run) => (room(run) > room(best) ? run : best)).focus();
    });
    await driver.switchTo().activeElement().sendKeys(Key.ENTER);
    const field = driver.findElement(By.css('#annotationText'));
    const old = await field.getAttribute('value');
    await field.sendKeys(Key.END, ...Array(old.length).fill(Key.BACK_SPACE), ADDED_TEXT);
    await waitForReplacement(driver, ADDED_TEXT, { timeoutMs: 30000 });
    return true;
  }
  await driver.findElement(By.css('[data-tool="highlight"]')).click();
  // A click at the middle of the part of the page on screen.
  await inPage(driver, () => {
    const canvas = document.querySelector('#pdfCanvas');
    const box = canvas.getBoundingClientRect();
    const x = (Math.max(box.left, 0) + Math.min(box.right, innerWidth)) / 2;
    const y = (Math.max(box.top, 0) + Math.min(box.bottom, innerHeight)) / 2;
    canvas.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: x, clientY: y }));
  });
  await waitFor(() => inPage(driver, () => document.documentElement.dataset.edits === '1'), {
    what: 'the highlight',
    timeoutMs: 30000,
  });
  return false;
}
