// The library's two dialogs ("Mis PDFs" and "Historial de versiones") and how every dialog closes.
// They show the lists they are given; what their buttons do comes from the commands.
import { formatDate, storageEstimateText, storedDocumentLine } from '../library/formats.js';
import { elements, requireElement } from '../view/elements.js';

function emptyNote(text) {
  const note = document.createElement('p');
  note.className = 'library-empty';
  note.textContent = text;
  return note;
}

function button(text, className) {
  const element = document.createElement('button');
  element.type = 'button';
  if (className) element.className = className;
  element.textContent = text;
  return element;
}

function metaBlock(title, detail) {
  const meta = document.createElement('div');
  meta.className = 'local-document-meta';
  const strong = document.createElement('strong');
  strong.textContent = title;
  const span = document.createElement('span');
  span.textContent = detail;
  meta.append(strong, span);
  return meta;
}

function libraryRow(record, onShowId, { open, remove }) {
  const row = document.createElement('article');
  row.className = 'local-document-row';
  const actions = document.createElement('div');
  actions.className = 'local-document-actions';
  const onShow = record.id === onShowId;
  const openButton = button(onShow ? 'Abierto' : 'Abrir');
  openButton.disabled = onShow;
  openButton.addEventListener('click', () => open(record));
  const removeButton = button('Borrar', 'delete-local');
  removeButton.addEventListener('click', () => remove(record));
  actions.append(openButton, removeButton);
  row.append(metaBlock(record.name, storedDocumentLine(record)), actions);
  return row;
}

// `documents`: the stored documents' summaries; `onShowId`: the one on show; `estimate`: the
// storage estimate, if any; `handlers`: { open(record), remove(record) }.
export function showLibraryDialog(documents, onShowId, estimate, handlers) {
  const list = elements.localDocumentList;
  list.replaceChildren();
  if (documents.length === 0) list.append(emptyNote('Todavía no hay PDFs guardados en este dispositivo.'));
  for (const record of documents) list.append(libraryRow(record, onShowId, handlers));
  elements.storageEstimate.textContent = storageEstimateText(estimate);
  if (!elements.libraryDialog.open) elements.libraryDialog.showModal();
}

function revisionRow(revision, restore) {
  const row = document.createElement('article');
  row.className = 'revision-row';
  const restoreButton = button('Restaurar');
  restoreButton.addEventListener('click', () => restore(revision));
  row.append(metaBlock(revision.label, formatDate(revision.createdAt)), restoreButton);
  return row;
}

// `revisions`: the summaries of the document's revisions; `restore(revision)` puts one back.
export function showHistoryDialog(documentName, revisions, restore) {
  elements.historyDocumentName.textContent = documentName;
  const list = elements.revisionList;
  list.replaceChildren();
  if (revisions.length === 0) list.append(emptyNote('Este documento todavía no tiene revisiones.'));
  for (const revision of revisions) list.append(revisionRow(revision, restore));
  if (!elements.historyDialog.open) elements.historyDialog.showModal();
}

export function closeLibraryDialog() {
  elements.libraryDialog.close();
}

export function closeHistoryDialog() {
  elements.historyDialog.close();
}

export function bindDialogClosing() {
  for (const closer of document.querySelectorAll('[data-close-dialog]')) {
    closer.addEventListener('click', () => requireElement(`#${closer.dataset.closeDialog}`).close());
  }
  for (const dialog of [elements.libraryDialog, elements.historyDialog]) {
    dialog.addEventListener('click', (event) => {
      if (event.target === dialog) dialog.close();
    });
  }
}
