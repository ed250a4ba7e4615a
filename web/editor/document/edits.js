// The edit list: the one owner of the session's annotations and the selection. Every change is
// announced on the bus as `editschanged` ({ type, … }, type one of "add", "change", "put",
// "remove", "replace", "clear", "select"); the overlay, the inspector, the change counter and the
// enabled states follow the announcement. No other module assigns `session.annotations` or
// `session.selectedId`. What the user does to edits goes through the command history
// (commands/edit.js); this module only keeps the list.
import { bus } from '../core/event-bus.js';
import { session } from './session.js';

function announce(change) {
  bus.dispatch('editschanged', change);
}

export function newId() {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now()}-${Math.random()}`;
}

export function findEdit(id) {
  if (id === null || id === undefined) return undefined;
  return session.annotations.find((item) => item.id === id);
}

export function editIndex(id) {
  return session.annotations.findIndex((item) => item.id === id);
}

export function selectedEdit() {
  return findEdit(session.selectedId);
}

// Appends a finished edit and selects it.
export function addEdit(edit, { select = true } = {}) {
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
  Object.assign(edit, fields);
  announce({ type: 'change', edit, fields });
  return edit;
}

// Puts one edit in the state `record` (a copy of it is kept), or takes it away when `record` is
// null: the edit is changed where it is, or put back at `index` (at the end without one) when it
// is not in the list. `select` selects it; `refill` tells the inspector to show its fields again.
export function putEdit(id, record, { index, select = false, refill = false } = {}) {
  const list = session.annotations;
  const at = editIndex(id);
  if (record === null) {
    if (at < 0) return;
    session.annotations = list.filter((item) => item.id !== id);
    if (session.selectedId === id) session.selectedId = null;
  } else {
    const copy = structuredClone(record);
    if (at >= 0) {
      session.annotations = list.map((item) => (item.id === id ? copy : item));
    } else {
      const place = index === undefined ? list.length : Math.max(0, Math.min(index, list.length));
      session.annotations = [...list.slice(0, place), copy, ...list.slice(place)];
    }
    if (select) session.selectedId = id;
  }
  announce({ type: 'put', id, refill });
}

// Removes the edits for which `predicate` holds; clears the selection when it was among them.
// Gives the removed records.
export function removeEdits(predicate) {
  const removed = session.annotations.filter(predicate);
  if (removed.length === 0) return removed;
  session.annotations = session.annotations.filter((item) => !removed.includes(item));
  if (removed.some((item) => item.id === session.selectedId)) session.selectedId = null;
  announce({ type: 'remove', removed });
  return removed;
}

export function removeEdit(id) {
  return removeEdits((item) => item.id === id)[0];
}

// Puts a whole list in place (a stored state being reopened); nothing selected.
export function replaceEdits(list) {
  session.annotations = Array.isArray(list) ? [...list] : [];
  session.selectedId = null;
  announce({ type: 'replace' });
}

// Empties the list (the working bytes were replaced); nothing selected.
export function clearEdits() {
  session.annotations = [];
  session.selectedId = null;
  announce({ type: 'clear' });
}

export function selectEdit(id) {
  session.selectedId = id ?? null;
  announce({ type: 'select', id: session.selectedId });
}
