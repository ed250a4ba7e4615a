import assert from 'node:assert/strict';
import { test } from 'node:test';
import { boundingBox, lineBoxes, readingOrderText } from '../../web/editor/core/text-order.js';

// A piece of text on screen: `left` and `top` in pixels, 10 px high, 6 px per character.
const piece = (text, left, top, height = 10) => ({ text, left, top, width: text.length * 6, height });

test('selected pieces read in lines from the top, left to right, spaced where they stand apart', () => {
  const cases = [
    // [pieces in the content's order, text]
    [[piece('world', 40, 0), piece('Hello', 0, 0)], 'Hello world'],
    // Touching pieces of one word join; a piece that brings its own space is not spaced again.
    [[piece('Hel', 0, 0), piece('lo', 18, 0)], 'Hello'],
    [[piece('Hello ', 0, 0), piece('world', 37, 0)], 'Hello world'],
    // A second column's line drawn first, lines given bottom-up, a baseline off by a pixel or two.
    [
      [piece('second line', 0, 13), piece('first', 0, 1), piece('line', 36, 0), piece('third', 0, 26)],
      'first line\nsecond line\nthird',
    ],
    // Blank pieces and blank lines give nothing.
    [[piece('', 0, 0), piece('   ', 0, 20), piece('only', 0, 40)], 'only'],
    [[], ''],
  ];
  for (const [pieces, expected] of cases) assert.equal(readingOrderText(pieces), expected);
});

test('the parts of a selection make one box per line, from the top down', () => {
  const parts = [
    // Line at y 700: a run and the text node inside it (the same box twice), and the next run.
    { x: 72, y: 700, width: 100, height: 12 },
    { x: 72, y: 700, width: 100, height: 12 },
    { x: 175, y: 701, width: 60, height: 11 },
    // Line at y 686, given first in the list would not matter.
    { x: 72, y: 686, width: 50, height: 12 },
    // A line break's empty box is left out.
    { x: 240, y: 700, width: 0, height: 12 },
  ];
  assert.deepEqual(lineBoxes(parts), [
    { x: 72, y: 700, width: 163, height: 12 },
    { x: 72, y: 686, width: 50, height: 12 },
  ]);
  assert.deepEqual(lineBoxes([]), []);
  assert.deepEqual(boundingBox(lineBoxes(parts)), { x: 72, y: 686, width: 163, height: 26 });
});
