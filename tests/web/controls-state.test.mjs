import assert from 'node:assert/strict';
import { test } from 'node:test';
import { controlStates } from '../../web/editor/controls-state.js';

const base = {
  busy: false,
  open: true,
  pageCount: 5,
  currentPage: 2,
  zoom: 1,
  editCount: 1,
  storedDocumentId: 'doc-1',
};

// Each case changes the base session and lists the controls that are disabled.
const cases = [
  { name: 'a document in the middle, stored, with edits', with: {}, disabled: [] },
  {
    name: 'no document',
    with: { open: false, pageCount: 0, currentPage: 0, editCount: 0, storedDocumentId: null },
    disabled: ['save', 'append', 'deletePage', 'history', 'previous', 'next', 'zoomOut', 'zoomIn', 'pageInput', 'undo'],
  },
  {
    name: 'busy turns off the document actions only',
    with: { busy: true },
    disabled: ['open', 'emptyOpen', 'save', 'append', 'deletePage', 'history'],
  },
  { name: 'first page', with: { currentPage: 0 }, disabled: ['previous'] },
  { name: 'last page', with: { currentPage: 4 }, disabled: ['next'] },
  {
    name: 'a one-page document cannot lose its page',
    with: { pageCount: 1, currentPage: 0 },
    disabled: ['deletePage', 'previous', 'next'],
  },
  { name: 'not stored: no history', with: { storedDocumentId: null }, disabled: ['history'] },
  { name: 'no edits: nothing to undo', with: { editCount: 0 }, disabled: ['undo'] },
  {
    name: 'edits without a document can still be undone',
    with: { open: false, pageCount: 0, currentPage: 0 },
    disabled: ['save', 'append', 'deletePage', 'history', 'previous', 'next', 'zoomOut', 'zoomIn', 'pageInput'],
  },
  { name: 'smallest zoom, within rounding noise', with: { zoom: 1 - 4 * 0.1 }, disabled: ['zoomOut'] },
  { name: 'largest zoom', with: { zoom: 2 }, disabled: ['zoomIn'] },
];

test('the enabled state of every control follows from the session', () => {
  for (const c of cases) {
    const states = controlStates({ ...base, ...c.with });
    const disabled = Object.entries(states)
      .filter(([, off]) => off)
      .map(([role]) => role)
      .sort();
    assert.deepEqual(disabled, [...c.disabled].sort(), c.name);
  }
});
