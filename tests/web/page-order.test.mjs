// The page order over the loaded document: each operation as a table of cases, sequences undone
// and redone by putting the states back, and the edits following their pages.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  duplicatePages,
  editsFollowingPages,
  extractPages,
  followPosition,
  identityOrder,
  insertPages,
  isValidOrder,
  movePages,
  movePagesByOne,
  orderFromStored,
  removePages,
  rotatePages,
  storedOrder,
} from '../../web/editor/core/page-order.js';

// An order written as "0 1 2r90 1": source pages, with any extra rotation.
function parse(text) {
  return text.split(' ').map((item, key) => {
    const [page, rotation = '0'] = item.split('r');
    return { key, page: Number(page), rotation: Number(rotation) };
  });
}
const show = (order) => order.map(({ page, rotation }) => (rotation ? `${page}r${rotation}` : `${page}`)).join(' ');

describe('page order operations', () => {
  const cases = [
    { name: 'move two pages to the start', op: (o) => movePages(o, [3, 4], 0), order: '3 4 0 1 2 5', selected: [0, 1] },
    { name: 'move one page to the end', op: (o) => movePages(o, [0], 6), order: '1 2 3 4 5 0', selected: [5] },
    {
      name: 'move a scattered selection into a gap',
      op: (o) => movePages(o, [0, 4], 3),
      order: '1 2 0 4 3 5',
      selected: [2, 3],
    },
    {
      name: 'move onto its own place changes nothing',
      op: (o) => movePages(o, [2, 3], 3),
      order: '0 1 2 3 4 5',
      selected: [2, 3],
    },
    { name: 'a gap past the end is the end', op: (o) => movePages(o, [1], 99), order: '0 2 3 4 5 1', selected: [5] },
    {
      name: 'Alt+Down moves a block by one',
      op: (o) => movePagesByOne(o, [2, 3], 1),
      order: '0 1 4 2 3 5',
      selected: [3, 4],
    },
    {
      name: 'Alt+Up moves a block by one',
      op: (o) => movePagesByOne(o, [2, 3], -1),
      order: '0 2 3 1 4 5',
      selected: [1, 2],
    },
    { name: 'Alt+Up at the top does nothing', op: (o) => movePagesByOne(o, [0, 1], -1), order: null },
    { name: 'Alt+Down at the bottom does nothing', op: (o) => movePagesByOne(o, [5], 1), order: null },
    {
      name: 'Alt+Up gathers a scattered selection',
      op: (o) => movePagesByOne(o, [0, 3], -1),
      order: '0 3 1 2 4 5',
      selected: [0, 1],
    },
    { name: 'rotate right', op: (o) => rotatePages(o, [1, 2], 90), order: '0 1r90 2r90 3 4 5', selected: [1, 2] },
    { name: 'rotate left from 0 is 270', op: (o) => rotatePages(o, [0], -90), order: '0r270 1 2 3 4 5', selected: [0] },
    {
      name: 'duplicate puts copies after the selection',
      op: (o) => duplicatePages(o, [1, 3]),
      order: '0 1 2 3 1 3 4 5',
      selected: [4, 5],
    },
    { name: 'remove three pages', op: (o) => removePages(o, [1, 2, 4]), order: '0 3 5', selected: [1] },
    {
      name: 'remove the last pages selects the new last',
      op: (o) => removePages(o, [4, 5]),
      order: '0 1 2 3',
      selected: [3],
    },
    { name: 'remove every page is refused', op: (o) => removePages(o, [0, 1, 2, 3, 4, 5]), order: null },
    { name: 'remove nothing is refused', op: (o) => removePages(o, []), order: null },
    {
      name: 'indices out of range are ignored',
      op: (o) => rotatePages(o, [-1, 7, 2.5, 5], 180),
      order: '0 1 2 3 4 5r180',
      selected: [5],
    },
  ];
  for (const { name, op, order, selected } of cases) {
    test(name, () => {
      const result = op(identityOrder(6));
      if (order === null) {
        assert.equal(result, null);
        return;
      }
      assert.equal(show(result.order), order);
      assert.deepEqual(result.selected, selected);
      assert.equal(result.from.length, result.order.length);
      assert.ok(isValidOrder(result.order, 6), 'keys stay distinct');
    });
  }

  test('a duplicate of a turned page keeps its turn under a new key', () => {
    const turned = rotatePages(identityOrder(3), [1], 90).order;
    const { order } = duplicatePages(turned, [1]);
    assert.equal(show(order), '0 1r90 1r90 2');
    assert.notEqual(order[1].key, order[2].key);
  });

  test('extract takes the selection in list order and leaves the order alone', () => {
    const order = parse('2 0r90 1');
    const result = extractPages(order, [2, 0]);
    assert.equal(show(result.order), '2 1');
    assert.deepEqual(result.from, [0, 2]);
    assert.equal(show(order), '2 0r90 1');
  });

  test('an insertion gives the new document its own order', () => {
    const result = insertPages(parse('1 0r90'), 1, 2);
    assert.deepEqual(result.from, [0, null, null, 1]);
    assert.equal(show(result.order), '0 1 2 3');
    assert.deepEqual(result.selected, [1, 2]);
  });
});

describe('sequences undone and redone', () => {
  // Each step keeps the state before it; undo puts that back, redo the state after.
  test('move, rotate, duplicate, remove and back', () => {
    const states = [identityOrder(5)];
    const steps = [
      (o) => movePages(o, [3, 4], 0),
      (o) => rotatePages(o, [0], 90),
      (o) => rotatePages(o, [0], 90),
      (o) => duplicatePages(o, [0, 1]),
      (o) => removePages(o, [4, 5, 6]),
      (o) => movePagesByOne(o, [0], 1),
    ];
    for (const step of steps) states.push(step(states.at(-1)).order);
    assert.equal(show(states.at(-1)), '4 3r180 3r180 4');
    // Undo all the way is the document's own order; redo gives every state again, in turn.
    const undone = [...states].reverse();
    assert.equal(show(undone.at(-1)), '0 1 2 3 4');
    for (let index = 1; index < states.length; index += 1) {
      assert.equal(show(steps[index - 1](states[index - 1]).order), show(states[index]));
    }
  });
});

describe('edits follow their pages', () => {
  let ids = 0;
  const newId = () => `copy${++ids}`;
  const edits = [
    { id: 'a', page: 0, kind: 'text', x: 10, y: 20 },
    { id: 'b', page: 2, kind: 'highlight', x: 1, y: 2 },
    { id: 'c', page: 3, kind: 'draw', points: [{ x: 1, y: 1 }] },
  ];
  const pagesOf = (list) => list.map((edit) => `${edit.id}@${edit.page}`).join(' ');
  const cases = [
    { name: 'a move carries the edits', result: () => movePages(identityOrder(4), [2, 3], 0), want: 'a@2 b@0 c@1' },
    {
      name: 'a rotation keeps them where they are',
      result: () => rotatePages(identityOrder(4), [0], 90),
      want: 'a@0 b@2 c@3',
    },
    {
      name: 'a removal drops the removed pages\u2019 edits',
      result: () => removePages(identityOrder(4), [0, 3]),
      want: 'b@1',
    },
    {
      name: 'a duplicate copies them',
      result: () => duplicatePages(identityOrder(4), [2]),
      want: 'a@0 b@2 copy1@3 c@4',
    },
    {
      name: 'an insertion shifts those after it',
      result: () => insertPages(identityOrder(4), 1, 1),
      want: 'a@0 b@3 c@4',
    },
  ];
  for (const { name, result, want } of cases) {
    test(name, () => {
      ids = 0;
      const moved = editsFollowingPages(edits, result().from, newId);
      assert.equal(pagesOf(moved), want);
    });
  }

  test('a rotated page keeps the edit on the same spot of the page', () => {
    const { from } = rotatePages(identityOrder(1), [0], 270);
    const [moved] = editsFollowingPages([edits[0]], from, newId);
    assert.equal(moved.x, 10);
    assert.equal(moved.y, 20);
  });

  test('a copy is deep: changing it leaves the original alone', () => {
    const { from } = duplicatePages(identityOrder(4), [3]);
    const moved = editsFollowingPages(edits, from, newId);
    moved.at(-1).points[0].x = 99;
    assert.equal(edits[2].points[0].x, 1);
  });

  test('the page on show follows its page, or the nearest before it', () => {
    const { from } = removePages(identityOrder(6), [2, 3]);
    assert.equal(followPosition(from, 4), 2);
    assert.equal(followPosition(from, 3), 1);
    assert.equal(followPosition(movePages(identityOrder(6), [5], 0).from, 5), 0);
  });
});

describe('the order stored with a revision', () => {
  const cases = [
    { name: 'the document\u2019s own order is not stored', order: identityOrder(3), count: 3, stored: null },
    {
      name: 'a changed order is stored as pages and turns',
      order: parse('2 0r90'),
      count: 3,
      stored: [
        { page: 2, rotation: 0 },
        { page: 0, rotation: 90 },
      ],
    },
  ];
  for (const { name, order, count, stored } of cases) {
    test(name, () => {
      assert.deepEqual(storedOrder(order, count), stored);
      assert.equal(show(orderFromStored(storedOrder(order, count), count)), show(order));
    });
  }

  const readCases = [
    { name: 'an old record (no order) opens in the document\u2019s order', stored: undefined, want: '0 1 2' },
    { name: 'a page outside the document is refused', stored: [{ page: 3, rotation: 0 }], want: '0 1 2' },
    { name: 'a rotation that is no quarter turn is refused', stored: [{ page: 0, rotation: 45 }], want: '0 1 2' },
    { name: 'an empty order is refused', stored: [], want: '0 1 2' },
    { name: 'junk entries are refused', stored: [null, 'x'], want: '0 1 2' },
    { name: 'duplicates are kept', stored: [{ page: 1 }, { page: 1, rotation: 270 }], want: '1 1r270' },
  ];
  for (const { name, stored, want } of readCases) {
    test(name, () => assert.equal(show(orderFromStored(stored, 3)), want));
  }
});
