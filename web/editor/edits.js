// The edit list: the one owner of the session's annotations, the selection and what undo took
// away (for redo). Every change is announced to the listeners; the overlay, the inspector, the
// change counter and the enabled states follow the announcement, so callers never have to know
// which views to refresh. No other module assigns `session.annotations` or `session.selectedId`.
import { session } from './session.js';

const listeners = new Set();

// What undo took away, latest last; redo brings it back in reverse order of undoing.
let undone = [];

// `listener(change)` runs after every change; `change.type` is one of "add", "change",
// "remove", "replace", "clear", "select", "undo", "redo". Returns a function that unsubscribes.
export function onEditsChanged(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function announce(change) {
  for (const listener of [...listeners]) listener(change);
}

export function newId() {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now()}-${Math.random()}`;
}

export function findEdit(id) {
  if (id === null || id === undefined) return undefined;
  return session.annotations.find((item) => item.id === id);
}

export function selectedEdit() {
  return findEdit(session.selectedId);
}

export function canRedo() {
  return undone.length > 0;
}

// Appends a finished edit and selects it. A new edit makes what was undone unreachable.
export function addEdit(edit, { select = true } = {}) {
  undone = [];
  session.annotations = [...session.annotations, edit];
  if (select) session.selectedId = edit.id;
  announce({ type: 'add', edit });
  return edit;
}

// Changes fields of one edit in place (the record keeps its identity). Gives the record, or
// undefined when there is none with that id.
export function changeEdit(id, fields) {
  const edit = findEdit(id);
  if (!edit) return undefined;
  undone = [];
  Object.assign(edit, fields);
  announce({ type: 'change', edit, fields });
  return edit;
}

// Removes the edits for which `predicate` holds; clears the selection when it was among them.
// Gives the removed records.
export function removeEdits(predicate) {
  const removed = session.annotations.filter(predicate);
  if (removed.length === 0) return removed;
  undone = [];
  session.annotations = session.annotations.filter((item) => !removed.includes(item));
  if (removed.some((item) => item.id === session.selectedId)) session.selectedId = null;
  announce({ type: 'remove', removed });
  return removed;
}

export function removeEdit(id) {
  return removeEdits((item) => item.id === id)[0];
}

// Puts a whole list in place (a stored state being reopened); nothing selected, nothing to redo.
export function replaceEdits(list) {
  undone = [];
  session.annotations = Array.isArray(list) ? [...list] : [];
  session.selectedId = null;
  announce({ type: 'replace' });
}

// Empties the list (the working bytes were replaced); nothing selected, nothing to redo.
export function clearEdits() {
  undone = [];
  session.annotations = [];
  session.selectedId = null;
  announce({ type: 'clear' });
}

export function selectEdit(id) {
  session.selectedId = id ?? null;
  announce({ type: 'select', id: session.selectedId });
}

// Removes the last edit, whatever its kind and page, and keeps it for redo. Gives it, or
// undefined when the list is empty.
export function undoLastEdit() {
  const list = session.annotations;
  if (list.length === 0) return undefined;
  const edit = list[list.length - 1];
  session.annotations = list.slice(0, -1);
  if (edit.id === session.selectedId) session.selectedId = null;
  undone.push(edit);
  announce({ type: 'undo', edit });
  return edit;
}

// Puts back the edit that the latest undo took away, at the end of the list, selected.
// Gives it, or undefined when nothing can be redone.
export function redoEdit() {
  const edit = undone.pop();
  if (!edit) return undefined;
  session.annotations = [...session.annotations, edit];
  session.selectedId = edit.id;
  announce({ type: 'redo', edit });
  return edit;
}
