// Retyped runs of real papers leave the saved copy: the runs are picked from the PDF engine's text
// as the editor picks them, written with the writer, and the copy is read back by independent
// readers only (poppler's pdftotext and pdftoppm, qpdf).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname } from 'node:path';
import { describe, test } from 'node:test';
import { PDFDocument, PDFName, StandardFonts, rgb } from '@cantoo/pdf-lib';
import { textTargetFromItem } from '../../web/editor/core/text-target-model.js';
import { writeDocument } from '../../web/editor/output/flatten.js';
import { corpusPath as corpus, needsCorpus } from '../e2e/harness.mjs';
import { pageGeometry, qpdfCheck, renderPage, shownFraction, withFile, words } from './flatten-reader.mjs';

// The engine's build for Node asks for a newer Node than some machines have for this one call.
Promise.withResolvers ??= () => {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
};
const engine = await import('pdfjs-dist/legacy/build/pdf.mjs');

const NEW_TEXT = 'Zq';
const CMAPS = `${dirname(createRequire(import.meta.url).resolve('pdfjs-dist/package.json'))}/cmaps/`;

// The engine's text runs of one page, as the editor's targets.
async function runsOf(bytes, pageNumber) {
  const task = engine.getDocument({ data: bytes.slice(), verbosity: 0, cMapUrl: CMAPS, cMapPacked: true });
  const document = await task.promise;
  try {
    const page = await document.getPage(pageNumber);
    const { items } = await page.getTextContent();
    return items.map((item, index) => textTargetFromItem(item, index, pageNumber - 1, page.view)).filter(Boolean);
  } finally {
    await task.destroy();
  }
}

function replacementOf(run) {
  const { id, page, x, y, width, height, size } = run;
  return { id: `r-${id}`, kind: 'replacement', targetId: id, originalText: run.text, page, x, y, width, height, size };
}

const key = (word) => `${word.text}@${[word.xMin, word.yMin, word.xMax, word.yMax].map((v) => v.toFixed(1))}`;

// The words of `a` not in `b`, counting repeats.
function without(a, b) {
  const left = new Map();
  for (const word of b) left.set(key(word), (left.get(key(word)) ?? 0) + 1);
  return a.filter((word) => {
    const count = left.get(key(word)) ?? 0;
    left.set(key(word), count - 1);
    return count <= 0;
  });
}

// The letters and digits of a text, in order of their code: what two readers agree on.
const letters = (text) => [...text.replace(/[^\p{L}\p{N}]/gu, '')].sort().join('');

// The pixels of the copy that differ from the original, outside the boxes (page space) given.
function changedOutside(originalPath, copyPath, pageNumber, boxes) {
  const before = renderPage(originalPath, pageNumber);
  const after = renderPage(copyPath, pageNumber);
  const { view, rotation } = pageGeometry(originalPath, pageNumber);
  const margin = 3;
  const allowed = boxes.map(([x0, y0, x1, y1]) => {
    const corners = [
      [x0, y0],
      [x1, y1],
    ].map((point) => shownFraction(point, view, rotation));
    const xs = corners.map(([fx]) => fx * after.width);
    const ys = corners.map(([, fy]) => fy * after.height);
    return [Math.min(...xs) - margin, Math.min(...ys) - margin, Math.max(...xs) + margin, Math.max(...ys) + margin];
  });
  const outside = [];
  for (let y = 0; y < after.height; y += 1) {
    for (let x = 0; x < after.width; x += 1) {
      const a = before.pixel(x, y);
      const b = after.pixel(x, y);
      if (a.every((value, i) => Math.abs(value - b[i]) <= 48)) continue;
      if (allowed.some(([ax0, ay0, ax1, ay1]) => x >= ax0 && x <= ax1 && y >= ay0 && y <= ay1)) continue;
      outside.push([x, y]);
    }
  }
  return outside;
}

describe('retyped runs of real papers leave the copy', needsCorpus, () => {
  // file, page, the runs retyped (their engine text), what the file shows.
  const removed = [
    ['32_rotated__rotation.pdf', 1, ['This is my first page with normal layout.'], 'Times New Roman, TrueType'],
    [
      '53_type3__issue918.pdf',
      1,
      ['Avram Lyon', 'ers of the World, Unite!\u0011'],
      'Type 3 Computer Modern (pdfTeX), the start of a line',
    ],
    ['54_type3__google-doc-document.pdf', 1, ['Explicit is better than implicit.'], 'CID TrueType'],
    [
      '60_cjk__bug1627427_reduced.pdf',
      1,
      ['침하게 흐린 품이 눈이 올 듯하더니 눈은 아니 오고 얼다가 만 비가 추'],
      'Korean, CID TrueType',
    ],
    ['61_cjk__issue5202.pdf', 1, ['𠮟る、𩸽、𠀋。'], 'Japanese outside the BMP'],
    ['63_standard-fonts__standard_fonts_demo.pdf', 2, ['Times-Roman'], 'Times, not embedded, no widths'],
    ['72_form-incremental__prefilled_f1040.pdf', 1, ['U.S. Individual Income Tax Return'], 'Type 1C, form'],
    ['64_form__form-filled-by-acrobat.pdf', 1, ['Other stuff.'], 'TrueType'],
    ['39_rotated-rtl__habibi-rotated.pdf', 2, ['habibi يبيبَح'], 'page turned by 90°'],
  ];
  for (const [file, pageNumber, texts, what] of removed) {
    test(`${what}: ${file} page ${pageNumber}`, async () => {
      const path = corpus(file);
      const bytes = new Uint8Array(readFileSync(path));
      const runs = (await runsOf(bytes, pageNumber)).filter((run) => texts.includes(run.text));
      assert.equal(runs.length, texts.length, 'the runs are found');
      const edits = runs.map((run) => ({ ...replacementOf(run), text: NEW_TEXT, color: '#111111', dirty: true }));
      const { bytes: copy, covered } = await writeDocument({ bytes, edits });
      assert.deepEqual(covered, []);
      withFile(copy, (copyPath) => {
        const check = qpdfCheck(copyPath);
        assert.ok(check.ok, check.text);
        const before = words(path, pageNumber);
        const after = words(copyPath, pageNumber);
        // Exactly the runs' words left; only the new words came; everything else kept its box.
        assert.equal(
          letters(
            without(before, after)
              .map((w) => w.text)
              .join(''),
          ),
          letters(texts.join('')),
        );
        assert.deepEqual(
          without(after, before).map((w) => w.text),
          runs.map(() => NEW_TEXT),
        );
        const boxes = runs.map((run) => [
          run.x,
          run.y - 0.3 * run.size,
          run.x + Math.max(run.width, 1.3 * run.size),
          run.y + 1.1 * run.size,
        ]);
        const [x0, y0] = pageGeometry(path, pageNumber).view;
        const shifted = boxes.map(([a, b, c, d]) => [a + x0, b + y0, c + x0, d + y0]);
        assert.deepEqual(changedOutside(path, copyPath, pageNumber, shifted).slice(0, 5), []);
      });
    });
  }

  // Text that cannot be isolated keeps the cover, and the save says which runs.
  const coveredCases = [
    ['32_rotated__rotation.pdf', 2, 'This is my second page. It will have a landscape layout.', 'turned text'],
    ['59_cjk__vertical.pdf', 1, null, 'vertical writing'],
    ['58_cjk__noembed-sjis.pdf', 1, null, 'a CMap that is not Identity-H'],
  ];
  for (const [file, pageNumber, text, what] of coveredCases) {
    test(`${what} is only covered: ${file}`, async () => {
      const path = corpus(file);
      const bytes = new Uint8Array(readFileSync(path));
      const run = (await runsOf(bytes, pageNumber)).find((item) => text === null || item.text === text);
      const edit = { ...replacementOf(run), text: NEW_TEXT, color: '#111111', dirty: true };
      const { bytes: copy, covered } = await writeDocument({ bytes, edits: [edit] });
      assert.deepEqual(covered, [edit.id]);
      withFile(copy, (copyPath) => {
        assert.ok(qpdfCheck(copyPath).ok);
        // Nothing of the page's own text left it.
        const after = words(copyPath, pageNumber).filter((w) => w.text !== NEW_TEXT);
        assert.deepEqual(without(words(path, pageNumber), after), []);
      });
    });
  }
});

describe('content streams of the writer', () => {
  test('a run in a stream that two pages share leaves only the edited page', async () => {
    const pdf = await PDFDocument.create();
    const font = pdf.embedStandardFont(StandardFonts.Helvetica);
    const page = pdf.addPage([300, 200]);
    page.drawText('Alpha Beta', { x: 20, y: 100, size: 20, font, color: rgb(0, 0, 0) });
    const second = pdf.addPage([300, 200]);
    // The second page draws with the first page's very stream and resources.
    for (const entry of ['Contents', 'Resources']) second.node.set(PDFName.of(entry), page.node.get(PDFName.of(entry)));
    const bytes = await pdf.save();
    const runs = await runsOf(bytes, 1);
    const alpha = runs.find((run) => run.text.startsWith('Alpha'));
    // Only "Alpha": its own box, half of the run.
    const width = font.widthOfTextAtSize('Alpha', 20);
    const edit = { ...replacementOf({ ...alpha, width }), text: '', color: '#000000', dirty: true };
    const { bytes: copy, covered } = await writeDocument({ bytes, edits: [edit] });
    assert.deepEqual(covered, []);
    withFile(copy, (copyPath) => {
      assert.deepEqual(
        words(copyPath, 1).map((w) => w.text),
        ['Beta'],
      );
      assert.deepEqual(
        words(copyPath, 2).map((w) => w.text),
        ['Alpha', 'Beta'],
      );
      const beta = (path, n) => key(words(path, n).find((w) => w.text === 'Beta'));
      withFile(bytes, (originalPath) => assert.equal(beta(copyPath, 1), beta(originalPath, 1)));
    });
  });
});
