// The edit list and the user's changes to it through the command history: sequences of what the
// user does, and the edits, selection and history they leave.
import assert from 'node:assert/strict';
import { after, beforeEach, describe, test } from 'node:test';
import {
  addAnnotation,
  changeSelectedColor,
  changeSelectedTextContent,
  copySelected,
  deleteSelected,
  endTypingStep,
  pasteClipboard,
  redoLastChange,
  undoLastChange,
} from '../../web/editor/commands/edit.js';
import { bus } from '../../web/editor/core/event-bus.js';
import {
  addEdit,
  changeEdit,
  clearEdits,
  putEdit,
  removeEdit,
  removeEdits,
  replaceEdits,
  selectEdit,
} from '../../web/editor/document/edits.js';
import { commandHistory } from '../../web/editor/document/history.js';
import { session } from '../../web/editor/document/session.js';
import { elements } from '../../web/editor/view/elements.js';

// The commands tell the user in the status line.
elements.status = { textContent: '' };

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
const text = (id, value) => edit(id, { kind: 'text', text: value, size: 12, color: '#111111' });

// Each step is [what the user does, argument]; `run` gives the edits (id and text or x), the
// selection and how many steps can be undone and redone.
const steps = {
  add: (id) => addAnnotation(edit(id)),
  addText: ([id, value]) => addAnnotation(text(id, value)),
  select: (id) => selectEdit(id),
  type: (value) => changeSelectedTextContent(value),
  leave: () => endTypingStep(),
  colour: (value) => changeSelectedColor(value),
  delete: (id) => {
    selectEdit(id);
    deleteSelected();
  },
  copy: (id) => {
    selectEdit(id);
    copySelected();
  },
  paste: () => pasteClipboard(),
  undo: () => undoLastChange(),
  redo: () => redoLastChange(),
};

async function run(sequence) {
  for (const [name, argument] of sequence) await steps[name](argument);
  const { undo, redo } = commandHistory.counts();
  return {
    edits: session.annotations.map((e) => (e.kind === 'text' ? `${e.id}:${e.text}:${e.color}` : e.id)),
    selected: session.selectedId,
    undo,
    redo,
  };
}

describe('undo and redo of the user changes', () => {
  beforeEach(() => {
    clearEdits();
    commandHistory.clear();
  });
  // The snapshots these changes schedule have no document to go to.
  after(() => {
    session.documentBytes = null;
  });

  const cases = [
    {
      name: 'undo after deleting an edit brings that edit back, where it was, selected',
      seq: [['add', 'a'], ['add', 'b'], ['add', 'c'], ['delete', 'b'], ['undo']],
      want: { edits: ['a', 'b', 'c'], selected: 'b', undo: 3, redo: 1 },
    },
    {
      name: 'undo never takes away an edit the user did not touch last',
      seq: [['add', 'a'], ['add', 'b'], ['delete', 'a'], ['undo'], ['undo']],
      want: { edits: ['a'], selected: 'a', undo: 1, redo: 2 },
    },
    {
      name: 'redo deletes again',
      seq: [['add', 'a'], ['add', 'b'], ['delete', 'a'], ['undo'], ['redo']],
      want: { edits: ['b'], selected: null, undo: 3, redo: 0 },
    },
    {
      name: 'typing in one field is one step, undone to the text before it',
      seq: [['addText', ['t', 'uno']], ['type', 'd'], ['type', 'do'], ['type', 'dos'], ['undo']],
      want: { edits: ['t:uno:#111111'], selected: 't', undo: 1, redo: 1 },
    },
    {
      name: 'typing again after leaving the field is a step of its own',
      seq: [['addText', ['t', 'a']], ['type', 'b'], ['leave'], ['type', 'c'], ['undo']],
      want: { edits: ['t:b:#111111'], selected: 't', undo: 2, redo: 1 },
    },
    {
      name: 'a colour and the text are two steps, undone in reverse order',
      seq: [['addText', ['t', 'a']], ['type', 'b'], ['colour', '#ff0000'], ['undo'], ['undo'], ['redo']],
      want: { edits: ['t:b:#111111'], selected: 't', undo: 2, redo: 1 },
    },
    {
      name: 'a new change makes what was undone unreachable',
      seq: [['add', 'a'], ['add', 'b'], ['undo'], ['add', 'c'], ['redo']],
      want: { edits: ['a', 'c'], selected: 'c', undo: 2, redo: 0 },
    },
    {
      name: 'a paste is undone like an added edit',
      seq: [['add', 'a'], ['copy', 'a'], ['paste'], ['undo']],
      want: { edits: ['a'], selected: null, undo: 1, redo: 1 },
    },
    {
      name: 'undo and redo with nothing to take back do nothing',
      seq: [['undo'], ['redo']],
      want: { edits: [], selected: null, undo: 0, redo: 0 },
    },
    {
      name: 'an edit deleted and brought back twice keeps its place',
      seq: [['add', 'a'], ['add', 'b'], ['delete', 'a'], ['undo'], ['redo'], ['undo']],
      want: { edits: ['a', 'b'], selected: 'a', undo: 2, redo: 1 },
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      assert.deepEqual(await run(c.seq), c.want);
    });
  }

  test('a replacement picked outside the history and dropped comes back when its change is redone', async () => {
    addEdit({ ...text('r', 'old'), kind: 'replacement', dirty: false });
    changeSelectedTextContent('new');
    await undoLastChange();
    assert.equal(session.annotations[0].dirty, false);
    // Picking another run drops the unchanged replacement.
    removeEdits((item) => item.dirty === false);
    await redoLastChange();
    assert.deepEqual(
      session.annotations.map((e) => [e.id, e.text, e.dirty]),
      [['r', 'new', true]],
    );
  });
});

describe('the edit list', () => {
  beforeEach(() => clearEdits());

  test('the list is never shared with a caller: replacing copies the given array', () => {
    const given = [edit('a')];
    replaceEdits(given);
    addEdit(edit('b'));
    assert.equal(given.length, 1);
  });

  test('a put edit is a copy of the state given', () => {
    const state = edit('a', { x: 3 });
    putEdit('a', state, { select: true });
    state.x = 99;
    assert.deepEqual([session.annotations[0].x, session.selectedId], [3, 'a']);
  });

  test('removeEdits takes every match at once and announces once', () => {
    ['a', 'b', 'c'].forEach((id, i) => addEdit(edit(id, { dirty: i !== 1 ? false : true, kind: 'replacement' })));
    const changes = [];
    const stop = bus.on('editschanged', (change) => changes.push(change.type));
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
    const stop = bus.on('editschanged', (change) =>
      seen.push([change.type, session.annotations.length, session.selectedId]),
    );
    addEdit(edit('a'));
    changeEdit('a', { x: 1 });
    selectEdit(null);
    putEdit('a', null);
    putEdit('a', edit('a'), { select: true });
    removeEdit('a');
    replaceEdits([edit('b')]);
    clearEdits();
    changeEdit('missing', { x: 1 });
    stop();
    assert.deepEqual(seen, [
      ['add', 1, 'a'],
      ['change', 1, 'a'],
      ['select', 1, null],
      ['put', 0, null],
      ['put', 1, 'a'],
      ['remove', 0, null],
      ['replace', 1, null],
      ['clear', 0, null],
    ]);
  });
});
