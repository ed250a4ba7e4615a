import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PAGE_ORDER_ACTIONS, controlStates } from '../../web/editor/core/controls-state.js';

const base = {
  busy: false,
  open: true,
  pageCount: 5,
  currentPage: 2,
  zoom: 1,
  canUndo: true,
  canRedo: true,
  storedDocumentId: 'doc-1',
  selected: true,
  clipboard: true,
};

// Each case changes the base state and lists the actions (and the page field) that are disabled.
const cases = [
  { name: 'a document in the middle, stored, with steps to undo and redo', with: {}, disabled: [] },
  {
    name: 'no document',
    with: { open: false, pageCount: 0, currentPage: 0, canUndo: false, canRedo: false, storedDocumentId: null },
    disabled: [
      'save',
      'save-flattened',
      'save-annotations',
      'signature',
      'append',
      'delete-page',
      'history',
      'previous-page',
      'next-page',
      'zoom-out',
      'zoom-in',
      'zoom-fit',
      'zoom-width',
      'zoom-page',
      'move-page',
      'pageInput',
      'undo',
      'redo',
      'print',
      'protect',
      ...PAGE_ORDER_ACTIONS,
      'remove-pages',
    ],
  },
  {
    name: 'busy turns off the document actions and the history steps',
    with: { busy: true },
    disabled: [
      'open',
      'save',
      'save-flattened',
      'save-annotations',
      'signature',
      'append',
      'delete-page',
      'history',
      'undo',
      'redo',
      ...PAGE_ORDER_ACTIONS,
      'remove-pages',
      'print',
      'protect',
    ],
  },
  { name: 'first page', with: { currentPage: 0 }, disabled: ['previous-page'] },
  { name: 'last page', with: { currentPage: 4 }, disabled: ['next-page'] },
  {
    name: 'a one-page document cannot lose its page',
    with: { pageCount: 1, currentPage: 0 },
    disabled: ['delete-page', 'remove-pages', 'previous-page', 'next-page'],
  },
  { name: 'not stored: no history', with: { storedDocumentId: null }, disabled: ['history'] },
  { name: 'nothing to undo or redo', with: { canUndo: false, canRedo: false }, disabled: ['undo', 'redo'] },
  {
    name: 'nothing selected, nothing copied',
    with: { selected: false, clipboard: false },
    disabled: ['copy', 'delete', 'paste'],
  },
  { name: 'smallest zoom, within rounding noise', with: { zoom: 1 - 9 * 0.1 }, disabled: ['zoom-out'] },
  { name: 'largest zoom', with: { zoom: 8 }, disabled: ['zoom-in'] },
  { name: 'between the old limits nothing stops', with: { zoom: 2 }, disabled: [] },
];

test('the enabled state of every action follows from the editor state', () => {
  for (const c of cases) {
    const states = controlStates({ ...base, ...c.with });
    const disabled = Object.entries(states)
      .filter(([, off]) => off)
      .map(([role]) => role)
      .sort();
    assert.deepEqual(disabled, [...c.disabled].sort(), c.name);
  }
});
