import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import {
  addEdit,
  canRedo,
  changeEdit,
  clearEdits,
  onEditsChanged,
  redoEdit,
  removeEdit,
  removeEdits,
  replaceEdits,
  selectEdit,
  undoLastEdit,
} from '../../web/editor/edits.js';
import { session } from '../../web/editor/session.js';

const edit = (id, extra = {}) => ({
  id,
  kind: 'highlight',
  page: 0,
  x: 0,
  y: 0,
  width: 1,
  height: 1,
  color: '#ffd23f',
  ...extra,
});

// Each step is [operation, argument]; the state after the sequence is the edit ids in order,
// the selection and whether redo has something.
const steps = {
  add: (id) => addEdit(edit(id)),
  change: (id) => changeEdit(id, { x: 5 }),
  remove: (id) => removeEdit(id),
  undo: () => undoLastEdit(),
  redo: () => redoEdit(),
  replace: (ids) => replaceEdits(ids.map((id) => edit(id))),
  clear: () => clearEdits(),
  select: (id) => selectEdit(id),
};

function run(sequence) {
  for (const [name, argument] of sequence) steps[name](argument);
  return { ids: session.annotations.map((e) => e.id), selected: session.selectedId, redo: canRedo() };
}

describe('the edit list', () => {
  beforeEach(() => clearEdits());

  const cases = [
    {
      name: 'adding selects the new edit',
      seq: [
        ['add', 'a'],
        ['add', 'b'],
      ],
      ids: ['a', 'b'],
      selected: 'b',
      redo: false,
    },
    {
      name: 'undo takes the last edit away and clears its selection',
      seq: [['add', 'a'], ['add', 'b'], ['undo']],
      ids: ['a'],
      selected: null,
      redo: true,
    },
    {
      name: 'undo of an unselected edit keeps the selection',
      seq: [['add', 'a'], ['add', 'b'], ['select', 'a'], ['undo']],
      ids: ['a'],
      selected: 'a',
      redo: true,
    },
    {
      name: 'redo brings edits back in the reverse order of undoing',
      seq: [['add', 'a'], ['add', 'b'], ['add', 'c'], ['undo'], ['undo'], ['redo']],
      ids: ['a', 'b'],
      selected: 'b',
      redo: true,
    },
    {
      name: 'redo everything that was undone',
      seq: [['add', 'a'], ['add', 'b'], ['undo'], ['undo'], ['redo'], ['redo']],
      ids: ['a', 'b'],
      selected: 'b',
      redo: false,
    },
    {
      name: 'a new edit makes the undone ones unreachable',
      seq: [['add', 'a'], ['add', 'b'], ['undo'], ['add', 'c'], ['redo']],
      ids: ['a', 'c'],
      selected: 'c',
      redo: false,
    },
    {
      name: 'a change makes the undone ones unreachable',
      seq: [['add', 'a'], ['add', 'b'], ['undo'], ['change', 'a'], ['redo']],
      ids: ['a'],
      selected: null,
      redo: false,
    },
    {
      name: 'a deletion makes the undone ones unreachable',
      seq: [['add', 'a'], ['add', 'b'], ['add', 'c'], ['undo'], ['remove', 'a']],
      ids: ['b'],
      selected: null,
      redo: false,
    },
    {
      name: 'replacing the list (a reopening) clears selection and redo',
      seq: [['add', 'a'], ['undo'], ['replace', ['x', 'y']]],
      ids: ['x', 'y'],
      selected: null,
      redo: false,
    },
    {
      name: 'clearing (a new document) clears selection and redo',
      seq: [['add', 'a'], ['add', 'b'], ['undo'], ['clear']],
      ids: [],
      selected: null,
      redo: false,
    },
    {
      name: 'undo and redo on an empty list do nothing',
      seq: [['undo'], ['redo']],
      ids: [],
      selected: null,
      redo: false,
    },
    {
      name: 'removing the selected edit clears the selection',
      seq: [
        ['add', 'a'],
        ['add', 'b'],
        ['remove', 'b'],
      ],
      ids: ['a'],
      selected: null,
      redo: false,
    },
    {
      name: 'removing an unknown id changes nothing',
      seq: [['add', 'a'], ['undo'], ['remove', 'zz']],
      ids: [],
      selected: null,
      redo: true,
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      assert.deepEqual(run(c.seq), { ids: c.ids, selected: c.selected, redo: c.redo });
    });
  }

  test('a redone edit is the same record, with the changes it had when undone', () => {
    const a = addEdit(edit('a'));
    changeEdit('a', { x: 42 });
    undoLastEdit();
    assert.equal(redoEdit(), a);
    assert.equal(session.annotations[0].x, 42);
  });

  test('the list is never shared with a caller: replacing copies the given array', () => {
    const given = [edit('a')];
    replaceEdits(given);
    addEdit(edit('b'));
    assert.equal(given.length, 1);
  });

  test('removeEdits takes every match at once and announces once', () => {
    ['a', 'b', 'c'].forEach((id, i) => addEdit(edit(id, { dirty: i !== 1 ? false : true, kind: 'replacement' })));
    const changes = [];
    const stop = onEditsChanged((change) => changes.push(change.type));
    const removed = removeEdits((item) => item.dirty === false);
    stop();
    assert.deepEqual(
      removed.map((e) => e.id),
      ['a', 'c'],
    );
    assert.deepEqual(
      session.annotations.map((e) => e.id),
      ['b'],
    );
    assert.deepEqual(changes, ['remove']);
  });

  test('every change is announced after the list holds it', () => {
    const seen = [];
    const stop = onEditsChanged((change) => seen.push([change.type, session.annotations.length, session.selectedId]));
    addEdit(edit('a'));
    changeEdit('a', { x: 1 });
    selectEdit(null);
    undoLastEdit();
    redoEdit();
    removeEdit('a');
    replaceEdits([edit('b')]);
    clearEdits();
    changeEdit('missing', { x: 1 });
    stop();
    assert.deepEqual(seen, [
      ['add', 1, 'a'],
      ['change', 1, 'a'],
      ['select', 1, null],
      ['undo', 0, null],
      ['redo', 1, 'a'],
      ['remove', 0, null],
      ['replace', 1, null],
      ['clear', 0, null],
    ]);
  });
});
