// The page list's selection rules: clicks with and without modifiers, the keys, and the
// selection following its pages through an operation.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { movePages, removePages } from '../../web/editor/core/page-order.js';
import { identityOrder } from '../../web/editor/core/page-order.js';
import {
  clampSelection,
  clickSelection,
  emptySelection,
  keySelection,
  pagesToActOn,
  selectAll,
  selectionAfter,
} from '../../web/editor/core/page-selection.js';

// Runs a list of gestures from nothing selected; each is [kind, index, modifiers].
function run(gestures, count = 10) {
  let state = emptySelection();
  for (const [kind, index, modifiers = {}] of gestures) {
    if (kind === 'click') state = clickSelection(state, index, modifiers);
    else if (kind === 'key') state = keySelection(state, index, modifiers);
    else if (kind === 'all') state = selectAll(count, state.focus ?? 0);
  }
  return state;
}

describe('selecting pages', () => {
  const cases = [
    { name: 'a click selects one page', gestures: [['click', 3]], selected: [3], anchor: 3 },
    {
      name: 'a second click replaces it',
      gestures: [
        ['click', 3],
        ['click', 5],
      ],
      selected: [5],
      anchor: 5,
    },
    {
      name: 'Ctrl+click adds',
      gestures: [
        ['click', 3],
        ['click', 1, { ctrl: true }],
      ],
      selected: [1, 3],
      anchor: 1,
    },
    {
      name: 'Ctrl+click on a selected page takes it out',
      gestures: [
        ['click', 3],
        ['click', 4, { ctrl: true }],
        ['click', 3, { ctrl: true }],
      ],
      selected: [4],
      anchor: 3,
    },
    {
      name: 'Shift+click selects the range from the anchor',
      gestures: [
        ['click', 2],
        ['click', 5, { shift: true }],
      ],
      selected: [2, 3, 4, 5],
      anchor: 2,
    },
    {
      name: 'Shift+click upwards',
      gestures: [
        ['click', 5],
        ['click', 2, { shift: true }],
      ],
      selected: [2, 3, 4, 5],
      anchor: 5,
    },
    {
      name: 'a second Shift+click replaces the range',
      gestures: [
        ['click', 5],
        ['click', 8, { shift: true }],
        ['click', 6, { shift: true }],
      ],
      selected: [5, 6],
      anchor: 5,
    },
    {
      name: 'Ctrl+Shift+click adds the range',
      gestures: [
        ['click', 0],
        ['click', 5, { ctrl: true }],
        ['click', 7, { ctrl: true, shift: true }],
      ],
      selected: [0, 5, 6, 7],
      anchor: 5,
    },
    {
      name: 'Shift+click with no anchor selects one',
      gestures: [['click', 4, { shift: true }]],
      selected: [4],
      anchor: 4,
    },
    {
      name: 'Ctrl+A selects every page',
      gestures: [['click', 4], ['all']],
      selected: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9],
      anchor: 0,
    },
    {
      name: 'an arrow moves the focus alone',
      gestures: [
        ['click', 4],
        ['key', 5],
      ],
      selected: [4],
      anchor: 4,
      focus: 5,
    },
    {
      name: 'Shift+Down extends',
      gestures: [
        ['click', 4],
        ['key', 5, { shift: true }],
        ['key', 6, { shift: true }],
      ],
      selected: [4, 5, 6],
      anchor: 4,
      focus: 6,
    },
    {
      name: 'Shift+Up past the anchor turns the range',
      gestures: [
        ['click', 4],
        ['key', 5, { shift: true }],
        ['key', 4, { shift: true }],
        ['key', 3, { shift: true }],
      ],
      selected: [3, 4],
      anchor: 4,
      focus: 3,
    },
  ];
  for (const { name, gestures, selected, anchor, focus } of cases) {
    test(name, () => {
      const state = run(gestures);
      assert.deepEqual(state.selected, selected);
      assert.equal(state.anchor, anchor);
      if (focus !== undefined) assert.equal(state.focus, focus);
    });
  }

  test('Ctrl+A on an empty list selects nothing', () => {
    assert.deepEqual(selectAll(0), emptySelection());
  });
});

describe('the selection after an operation', () => {
  test('a move keeps the moved pages selected where they went', () => {
    const before = run([
      ['click', 7],
      ['click', 8, { shift: true }],
    ]);
    const moved = movePages(identityOrder(10), before.selected, 0);
    const after = selectionAfter(before, moved.from, moved.selected);
    assert.deepEqual(after.selected, [0, 1]);
    // Shift+Down from there extends from the moved block.
    assert.deepEqual(keySelection(after, 2, { shift: true }).selected, [0, 1, 2]);
  });

  test('without a new selection the same pages stay selected where they went', () => {
    const before = run([
      ['click', 3],
      ['click', 9, { ctrl: true }],
    ]);
    const { from } = movePages(identityOrder(10), [0], 10);
    assert.deepEqual(selectionAfter(before, from).selected, [2, 8]);
    const removed = removePages(identityOrder(10), [3]);
    assert.deepEqual(selectionAfter(before, removed.from).selected, [8]);
  });

  test('a shorter list drops the rows past its end', () => {
    const state = clampSelection(
      run([
        ['click', 2],
        ['click', 8, { shift: true }],
      ]),
      5,
    );
    assert.deepEqual(state.selected, [2, 3, 4]);
    assert.equal(state.focus, null);
  });

  test('with nothing selected an operation acts on the page on show', () => {
    assert.deepEqual(pagesToActOn(emptySelection(), 6), [6]);
    assert.deepEqual(pagesToActOn(selectAll(3), 1), [0, 1, 2]);
  });
});
