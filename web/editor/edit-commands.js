// What the user does to edits: add one, change the selected one through the inspector, undo,
// redo, delete, copy and paste. Each reports itself in the status line and asks the library for
// a snapshot; the overlay and the controls follow the edit list's announcements.
import { addedLabel, pastedEdit } from './edit-rules.js';
import { addEdit, changeEdit, newId, redoEdit, removeEdit, selectedEdit, undoLastEdit } from './edits.js';
import { setStatus } from './feedback.js';
import { scheduleSnapshot } from './library/snapshots.js';
import { session } from './session.js';

export function addAnnotation(annotation) {
  addEdit(annotation);
  setStatus('Cambio añadido · guarda una copia para conservarlo');
  scheduleSnapshot(addedLabel(annotation.kind));
}

function editableSelection() {
  const item = selectedEdit();
  return item && (item.kind === 'text' || item.kind === 'replacement') ? item : null;
}

// Changes a field of the selected text edit; a replacement counts as changed from then on.
function changeSelectedText(fields, label) {
  const item = editableSelection();
  if (!item) return null;
  changeEdit(item.id, item.kind === 'replacement' ? { ...fields, dirty: true } : fields);
  scheduleSnapshot(label);
  return item;
}

export function changeSelectedTextContent(text) {
  const item = changeSelectedText({ text }, 'Texto modificado');
  if (!item) return;
  setStatus(
    item.kind === 'replacement' ? 'Texto modificado · guarda una copia' : 'Texto actualizado · guarda una copia',
  );
}

export function changeSelectedSize(size) {
  changeSelectedText({ size }, 'Tamaño de texto modificado');
}

export function changeSelectedColor(color) {
  changeSelectedText({ color }, 'Color de texto modificado');
}

// Undo takes away whole edits only: the last one in the list, on whatever page it is.
export function undoLastChange() {
  if (!undoLastEdit()) return;
  setStatus('Último cambio deshecho');
  scheduleSnapshot('Cambio deshecho');
}

export function redoLastChange() {
  if (!redoEdit()) return;
  setStatus('Cambio rehecho');
  scheduleSnapshot('Cambio rehecho');
}

export function deleteSelected() {
  const item = selectedEdit();
  if (!item) return;
  removeEdit(item.id);
  setStatus('Anotación eliminada');
  scheduleSnapshot('Elemento eliminado');
}

// Gives whether something was copied.
export function copySelected() {
  const item = selectedEdit();
  if (!item) return false;
  session.clipboardItem = structuredClone(item);
  setStatus('Elemento copiado · pulsa Ctrl+V para pegarlo');
  return true;
}

export function pasteClipboard() {
  if (!session.clipboardItem) return;
  addAnnotation(pastedEdit(session.clipboardItem, session.currentPage, newId()));
  setStatus('Elemento pegado · guarda una copia para conservarlo');
}
