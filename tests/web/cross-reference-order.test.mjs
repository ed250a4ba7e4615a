// The writer's cross-reference stream entries: kept in object-number order, as the writer's own
// search kept them, and a written file with entries added out of order reads back.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PDFCrossRefStream, PDFDocument, PDFRef } from '@cantoo/pdf-lib';
import { insertionIndex } from '../../web/editor/output/cross-reference-order.js';
import '../../web/editor/output/flatten.js';

const entry = (number) => ({ ref: PDFRef.of(number), type: 1, offset: number });
const numbers = (entries) => entries.map((e) => e.ref.objectNumber);

describe('cross-reference entries', () => {
  test('go where the writer\u2019s own linear search put them', () => {
    // The writer's rule: before the first entry with a greater number, else at the end.
    const linear = (entries, e) => {
      const at = entries.findIndex((x) => x.ref.objectNumber > e.ref.objectNumber);
      return at < 0 ? entries.length : at;
    };
    for (const order of [
      [1, 2, 3, 4, 5],
      [5, 4, 3, 2, 1],
      [3, 1, 4, 1, 5, 9, 2, 6, 5, 3],
      [10, 20, 15, 15, 30, 1, 25],
      [7],
    ]) {
      const ours = [];
      const theirs = [];
      for (const number of order) {
        ours.splice(insertionIndex(ours, entry(number)), 0, entry(number));
        theirs.splice(linear(theirs, entry(number)), 0, entry(number));
      }
      assert.deepEqual(numbers(ours), numbers(theirs), `order ${order}`);
    }
  });

  test('the stream the writer makes uses them, and its file reads back', async () => {
    const pdf = await PDFDocument.create();
    const stream = PDFCrossRefStream.create(pdf.context.obj({}));
    for (const number of [4, 2, 9, 1]) stream.addUncompressedEntry(PDFRef.of(number), number * 10);
    // After the free entry of object 0 that every cross-reference stream starts with.
    assert.deepEqual(numbers(stream.entries), [0, 1, 2, 4, 9]);
    for (let i = 0; i < 50; i += 1) pdf.addPage([100, 100]);
    const again = await PDFDocument.load(await pdf.save({ useObjectStreams: true }));
    assert.equal(again.getPageCount(), 50);
  });
});
