// The writer putting pages in the list's order (reorder, turn, duplicate, leave out, insert a
// blank page or another file's pages), checked only by readers independent of it: poppler's
// pdftotext and pdfinfo, and qpdf (its check, and its JSON view of a form's fields).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { PDFDocument, StandardFonts, degrees } from '@cantoo/pdf-lib';
import { writeDocument } from '../../web/editor/output/flatten.js';
import { corpusPath as corpus, needsCorpus } from '../e2e/harness.mjs';
import { pageGeometry, pageText, qpdfCheck, withFile } from './flatten-reader.mjs';

// Pages saying "Page A", "Page B", … of the given sizes, in a two-level page tree whose middle
// node holds the media box and the rotation the pages inherit (what a flat list must keep).
async function lettered(count, { inheritedRotation = 0 } = {}) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  for (let index = 0; index < count; index += 1) {
    const page = pdf.addPage([300 + index * 10, 400]);
    page.drawText(`Page ${String.fromCharCode(65 + index)}`, { x: 40, y: 300, size: 24, font });
  }
  const bytes = await pdf.save({ useObjectStreams: false });
  if (!inheritedRotation) return bytes;
  // Rewritten by qpdf so that the rotation is inherited from the root of the tree.
  const loaded = await PDFDocument.load(bytes);
  loaded.catalog.Pages().set(loaded.context.obj('Rotate'), loaded.context.obj(inheritedRotation));
  return loaded.save({ useObjectStreams: false });
}

function letters(path, count) {
  const found = [];
  for (let number = 1; number <= count; number += 1) {
    const match = /Page ([A-Z])/.exec(pageText(path, number));
    found.push(match ? match[1] : '_');
  }
  return found.join('');
}

function pageCountOf(path) {
  return Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [path], { encoding: 'utf8' }))[1]);
}

describe('the saved copy is in the list\u2019s order', () => {
  const cases = [
    { name: 'reorder', order: 'C A B D', letters: 'CABD' },
    {
      name: 'rotate right twice and left once',
      order: 'A B:180 C:270 D',
      letters: 'ABCD',
      rotations: [0, 180, 270, 0],
    },
    { name: 'duplicate', order: 'A B B C D', letters: 'ABBCD' },
    { name: 'remove three pages', order: 'B', letters: 'B' },
    { name: 'duplicate a turned page', order: 'D:90 D:90 A', letters: 'DDA', rotations: [90, 90, 0] },
    {
      name: 'insert a blank page the size of its neighbour',
      order: 'B A',
      insert: { index: 1, blank: true },
      letters: 'B_A',
      sizes: [310, 310, 300],
    },
  ];
  for (const { name, order, insert, letters: want, rotations, sizes } of cases) {
    test(name, async () => {
      const source = await lettered(4);
      const entries = order.split(' ').map((item) => {
        const [letter, turn = '0'] = item.split(':');
        return { page: letter.charCodeAt(0) - 65, rotation: Number(turn) };
      });
      const request = { bytes: source, edits: [], order: entries };
      if (insert) Object.assign(request, { operation: 'insert', ...insert });
      const { bytes } = await writeDocument(request);
      withFile(bytes, (path) => {
        assert.ok(qpdfCheck(path).ok, qpdfCheck(path).text);
        const count = pageCountOf(path);
        assert.equal(count, want.length);
        assert.equal(letters(path, count), want);
        for (let number = 1; number <= count; number += 1) {
          const { media, rotation } = pageGeometry(path, number);
          if (rotations) assert.equal(rotation, rotations[number - 1], `page ${number}'s rotation`);
          if (sizes) assert.equal(media[2] - media[0], sizes[number - 1], `page ${number}'s width`);
        }
      });
    });
  }

  test('pages left out are not in the file at all', async () => {
    // Each page carries a large content of its own; a copy of one of four holds about a quarter.
    const pdf = await PDFDocument.create();
    const font = await pdf.embedFont(StandardFonts.Helvetica);
    for (let index = 0; index < 4; index += 1) {
      const page = pdf.addPage([300, 400]);
      for (let line = 0; line < 400; line += 1) {
        page.drawText(`${index}-${line}-${Math.random().toString(36)}`, { x: 10, y: line, size: 4, font });
      }
    }
    const source = await pdf.save();
    const { bytes } = await writeDocument({ bytes: source, edits: [], order: [{ page: 1, rotation: 0 }] });
    assert.ok(bytes.length < source.length * 0.4, `${bytes.length} bytes of ${source.length}`);
    withFile(bytes, (path) => assert.ok(qpdfCheck(path).ok, qpdfCheck(path).text));
  });

  test('a page that inherits its rotation keeps it when the tree is flattened, and turns on from it', async () => {
    const source = await lettered(3, { inheritedRotation: 90 });
    const { bytes } = await writeDocument({
      bytes: source,
      edits: [],
      order: [
        { page: 2, rotation: 90 },
        { page: 0, rotation: 0 },
      ],
    });
    withFile(bytes, (path) => {
      assert.equal(letters(path, 2), 'CA');
      assert.equal(pageGeometry(path, 1).rotation, 180);
      assert.equal(pageGeometry(path, 2).rotation, 90);
    });
  });

  test('edits go on the pages at their positions in the new order', async () => {
    const source = await lettered(3);
    const { bytes } = await writeDocument({
      bytes: source,
      edits: [{ id: 'x', kind: 'text', page: 0, x: 40, y: 100, text: 'MARK', size: 14, color: '#000000' }],
      order: [
        { page: 2, rotation: 0 },
        { page: 2, rotation: 0 },
        { page: 0, rotation: 0 },
      ],
    });
    withFile(bytes, (path) => {
      assert.match(pageText(path, 1), /Page C[\s\S]*MARK/);
      // The duplicate shares the page's drawing but not the edit.
      assert.doesNotMatch(pageText(path, 2), /MARK/);
      assert.match(pageText(path, 2), /Page C/);
    });
  });

  test('another file\u2019s pages go in at a position', async () => {
    const other = await PDFDocument.create();
    const font = await other.embedFont(StandardFonts.Helvetica);
    other.addPage([200, 200]).drawText('Page Z', { x: 20, y: 100, size: 20, font });
    other.getPage(0).setRotation(degrees(0));
    const { bytes, count } = await writeDocument({
      operation: 'insert',
      bytes: await lettered(3),
      edits: [],
      order: [
        { page: 1, rotation: 0 },
        { page: 0, rotation: 0 },
      ],
      other: await other.save(),
      index: 1,
    });
    assert.equal(count, 1);
    withFile(bytes, (path) => assert.equal(letters(path, 3), 'BZA'));
  });
});

describe('a form file keeps its fields through a reorder', needsCorpus, () => {
  test('every field stays on its page, which moved', async () => {
    const source = readFileSync(corpus('64_form__form-filled-by-acrobat.pdf'));
    const fieldsOf = (path) => {
      const json = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', path], { encoding: 'utf8' }));
      return json.acroform.fields.map((field) => ({
        name: field.fullname,
        page: field.pageposfrom1,
        value: field.value,
      }));
    };
    const before = withFile(source, fieldsOf);
    assert.ok(before.length > 0, 'the corpus file has fields');
    // Pages 3, 1, 2.
    const { bytes } = await writeDocument({
      bytes: source,
      edits: [],
      order: [
        { page: 2, rotation: 0 },
        { page: 0, rotation: 0 },
        { page: 1, rotation: 0 },
      ],
    });
    const moved = { 3: 1, 1: 2, 2: 3 };
    withFile(bytes, (path) => {
      assert.ok(qpdfCheck(path).ok, qpdfCheck(path).text);
      const after = fieldsOf(path);
      assert.deepEqual(
        after.map((field) => `${field.name}@${field.page}=${JSON.stringify(field.value)}`).sort(),
        before.map((field) => `${field.name}@${moved[field.page]}=${JSON.stringify(field.value)}`).sort(),
      );
      // Another reader fills a field in: qpdf sets a value and draws its appearance.
      const name = after.find((field) => typeof field.value === 'string')?.name;
      if (name) {
        const filled = execFileSync('qpdf', ['--generate-appearances', path, '-'], { maxBuffer: 1 << 26 });
        withFile(filled, (again) => assert.ok(qpdfCheck(again).ok));
      }
    });
  });
});
