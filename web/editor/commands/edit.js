// What the user does to edits: add one, change the selected one through the inspector, delete,
// copy and paste, and undo and redo whatever the latest change was. Every change is a command of
// the history; each reports itself in the status line and asks the library for a snapshot. The
// overlay and the controls follow the edit list's announcements.
import { addedLabel, pastedEdit } from '../core/edit-rules.js';
import { uniqueFieldName } from '../core/placed-marks.js';
import {
  addEdit,
  changeEdit,
  editIndex,
  newId,
  putEdit,
  removeEdit,
  removeEdits,
  selectedEdit,
} from '../document/edits.js';
import { commandHistory } from '../document/history.js';
import { session } from '../document/session.js';
import { scheduleSnapshot } from '../library/autosave.js';
import { setStatus } from '../ui/status.js';

// The copied edit, pasted with Ctrl+V.
let clipboardItem = null;

export function hasClipboard() {
  return clipboardItem !== null;
}

// A command that takes one edit from the state `before` to the state `after` (null: no such edit),
// at `index` in the list. Undone and redone, the edit is selected and the inspector shows it.
function editCommand(label, id, before, after, { index, mergeKey } = {}) {
  const put = (state) => putEdit(id, state, { index, select: state !== null, refill: true });
  return {
    label,
    mergeKey,
    run: () => put(after),
    undo: () => put(before),
    // Typing on in the same field: one step from the first state to the latest.
    merge: (next) => editCommand(label, id, before, next.after, { index, mergeKey }),
    after,
  };
}

const snapshotOf = (edit) => (edit ? structuredClone(edit) : null);

export function addAnnotation(annotation) {
  addEdit(annotation);
  commandHistory.push(editCommand(addedLabel(annotation.kind), annotation.id, null, snapshotOf(annotation)));
  setStatus('Cambio añadido · guarda una copia para conservarlo');
  scheduleSnapshot(addedLabel(annotation.kind));
}

function editableSelection() {
  const item = selectedEdit();
  return item && (item.kind === 'text' || item.kind === 'replacement') ? item : null;
}

// The fill colours of picked runs, by replacement id, as the engine told them.
const runColors = new Map();

export function setRunColor(id, color) {
  runColors.set(id, color);
}

// Adds several edits as one step of the history (`label` names it), none of them selected;
// `status` tells the user.
export function addAnnotations(list, label, status) {
  if (list.length === 0) return;
  const records = list.map((edit) => structuredClone(edit));
  const ids = new Set(records.map((edit) => edit.id));
  for (const edit of list) addEdit(edit, { select: false });
  commandHistory.push({
    label,
    run: () => {
      for (const record of records) putEdit(record.id, record);
    },
    undo: () => {
      removeEdits((item) => ids.has(item.id));
    },
  });
  setStatus(status);
  scheduleSnapshot(label);
}

// Changes a field of the selected text edit; a replacement counts as changed from then on, and
// takes its run's colour with its first change (a colour the user picks wins).
// Changes of one field of one edit in a row merge into one step of the history.
function changeSelectedText(fields, label, field) {
  const item = editableSelection();
  if (!item) return null;
  const before = snapshotOf(item);
  let changed = fields;
  if (item.kind === 'replacement') {
    const runColor = item.dirty === false ? runColors.get(item.id) : undefined;
    changed = { ...(runColor && { color: runColor }), ...fields, dirty: true };
  }
  changeEdit(item.id, changed);
  commandHistory.push(
    editCommand(label, item.id, before, snapshotOf(item), {
      index: editIndex(item.id),
      mergeKey: `${field}:${item.id}`,
    }),
  );
  scheduleSnapshot(label);
  return item;
}

export function changeSelectedTextContent(text) {
  const item = changeSelectedText({ text }, 'Texto modificado', 'text');
  if (!item) return;
  setStatus(
    item.kind === 'replacement' ? 'Texto modificado · guarda una copia' : 'Texto actualizado · guarda una copia',
  );
}

export function changeSelectedSize(size) {
  changeSelectedText({ size }, 'Tamaño de texto modificado', 'size');
}

export function changeSelectedColor(color) {
  changeSelectedText({ color }, 'Color de texto modificado', 'color');
}

const FONT_LABELS = { family: 'Tipografía cambiada', bold: 'Negrita cambiada', italic: 'Cursiva cambiada' };

// Family ("own", "sans", "serif", "mono"), bold or italic of the selected text: each change is a
// step of its own.
export function changeSelectedFont(fields) {
  const [field] = Object.keys(fields);
  const label = FONT_LABELS[field];
  if (!label) return;
  commandHistory.seal();
  if (changeSelectedText(fields, label, field)) {
    commandHistory.seal();
    setStatus(`${label} · guarda una copia`);
  }
}

// The inspector field the user typed in lost the focus: the next change is a step of its own.
export function endTypingStep() {
  commandHistory.seal();
}

export const inspectorHandlers = {
  text: changeSelectedTextContent,
  size: changeSelectedSize,
  color: changeSelectedColor,
  font: changeSelectedFont,
  fieldLeft: endTypingStep,
};

// Undo takes back the latest change, whatever and wherever it was: an added edit goes, a deleted
// one comes back, a changed one is as it was, a page operation is reversed.
export async function undoLastChange() {
  if (!(await commandHistory.undo())) return;
  setStatus('Último cambio deshecho');
  scheduleSnapshot('Cambio deshecho');
}

export async function redoLastChange() {
  if (!(await commandHistory.redo())) return;
  setStatus('Cambio rehecho');
  scheduleSnapshot('Cambio rehecho');
}

export function deleteSelected() {
  const item = selectedEdit();
  if (!item) return;
  const index = editIndex(item.id);
  const before = snapshotOf(item);
  removeEdit(item.id);
  commandHistory.push(editCommand('Elemento eliminado', item.id, before, null, { index }));
  setStatus('Anotación eliminada');
  scheduleSnapshot('Elemento eliminado');
}

// Gives whether something was copied.
export function copySelected() {
  const item = selectedEdit();
  if (!item) return false;
  clipboardItem = structuredClone(item);
  setStatus('Elemento copiado · pulsa Ctrl+V para pegarlo');
  return true;
}

export function pasteClipboard() {
  if (!clipboardItem) return;
  const pasted = pastedEdit(clipboardItem, session.currentPage, newId());
  // A pasted field takes a name of its own: a form has one field of each name.
  if (pasted.kind === 'field') {
    pasted.name = uniqueFieldName(
      pasted.name,
      session.annotations.filter((item) => item.kind === 'field').map((item) => item.name),
    );
  }
  addAnnotation(pasted);
  setStatus('Elemento pegado · guarda una copia para conservarlo');
}
