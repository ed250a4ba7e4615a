import assert from 'node:assert/strict';
import { test } from 'node:test';
import { textTargetsFromItems } from '../../web/editor/core/text-target-model.js';

const item = (str, { size = 12, e = 72, f = 700, width = 30, height = 12, b = 0, c = 0 } = {}) => ({
  str,
  transform: [size, b, c, size, e, f],
  width,
  height,
});

test('blank items and markers are skipped but keep their place in the numbering', () => {
  const targets = textTargetsFromItems(
    [item('A'), item(' '), item('B'), { type: 'beginMarkedContent' }, item('\t\n'), item('C')],
    3,
    [0, 0, 612, 792],
  );
  assert.deepEqual(
    targets.map((t) => t.id),
    ['3-0', '3-2', '3-5'],
  );
  assert.deepEqual(
    targets.map((t) => t.text),
    ['A', 'B', 'C'],
  );
});

test('size, width and height follow the item with their minimums', () => {
  const cases = [
    // A 2-point font gets a size of 4.
    { item: item('tiny', { size: 2, width: 10, height: 2 }), size: 4, width: 10, height: 4 },
    // A one-letter run narrower than 0.35 × size is widened.
    { item: item('i', { size: 20, width: 3, height: 20 }), size: 20, width: 7, height: 20 },
    // A height above the size is kept; a missing or zero one counts as the size.
    { item: item('Tall', { size: 10, height: 14 }), size: 10, width: 30, height: 14 },
    { item: item('Flat', { size: 10, height: 0 }), size: 10, width: 30, height: 10 },
    { item: { str: 'NoHeight', transform: [10, 0, 0, 10, 0, 0], width: 40 }, size: 10, width: 40, height: 10 },
    // Rotated or skewed text: the size is the length of the matrix's second column.
    {
      item: { str: 'Rot', transform: [0, 12, -12, 0, 100, 100], width: 20, height: 12 },
      size: 12,
      width: 20,
      height: 12,
    },
    { item: { str: 'Skew', transform: [10, 0, 3, 4, 0, 0], width: 20, height: 5 }, size: 5, width: 20, height: 5 },
  ];
  for (const c of cases) {
    const [target] = textTargetsFromItems([c.item], 0, [0, 0, 612, 792]);
    assert.deepEqual(
      { size: target.size, width: target.width, height: target.height },
      { size: c.size, width: c.width, height: c.height },
      c.item.str,
    );
  }
});

test('positions are measured from the view box origin, and the text is kept as given', () => {
  const [target] = textTargetsFromItems([item('  Total: 12 ', { e: 150, f: 500 })], 1, [100, 421, 712, 842]);
  assert.deepEqual(target, { id: '1-0', page: 1, text: '  Total: 12 ', x: 50, y: 79, width: 30, height: 12, size: 12 });
});
