// The local library in the page: snapshots of the working document, the `doc` parameter of the
// address, reopening a stored document or a revision, and the two dialogs ("Mis PDFs" and
// "Historial de versiones"). The writing itself and the stored identity are autosave.js's.
import { isDesktopShell } from '../desktop-bridge.js';
import { replaceEdits } from '../edits.js';
import { elements } from '../elements.js';
import { closeMenu, refreshControls, setStatus, showToast } from '../feedback.js';
import { goToPage } from '../navigation.js';
import { openDocumentBytes } from '../opening.js';
import { pageCount, session } from '../session.js';
import {
  beginRestoring,
  endRestoring,
  flushPendingSnapshot,
  forgetStoredDocument,
  giveNewIdentity,
  hasUnwrittenSnapshots,
  isOnShow,
  recordLeftSnapshots,
  reportSnapshotsTo,
  saveBeforeLeaving,
  saveSnapshot,
  scheduleSnapshot,
  storedIdentity,
  writeSnapshotsWith,
} from './autosave.js';
import {
  addressWithDoc,
  confirmDeleteText,
  copyBuffer,
  docParamOf,
  formatDate,
  formatSize,
  parseAnnotations,
  storageEstimateText,
  storedDocumentLine,
  storedPageIndex,
} from './formats.js';
import { deleteDocument } from './store.js';
import {
  listDocumentSummaries,
  listRevisionSummaries,
  readDocument,
  readRevision,
  writeInWorker,
} from './store-client.js';

export {
  copyBuffer,
  flushPendingSnapshot,
  formatDate,
  formatSize,
  parseAnnotations,
  saveSnapshot,
  scheduleSnapshot,
  storedIdentity,
};

const NO_ROOM = 'No queda espacio local para guardar otra revisión. El PDF abierto sigue intacto.';
const NOT_STORED = 'Ese PDF no está guardado en este dispositivo o fue eliminado.';
const NOT_RECOVERED = 'No se pudo recuperar el PDF guardado localmente.';
const DELETED = 'PDF e historial eliminados del almacenamiento local.';
const RESTORED = 'Revisión restaurada. La versión posterior permanece en el historial.';
// How long following the brand link waits for the library's writes before it leaves anyway.
const LEAVE_WAIT_MS = 5000;

export function setDocParam(id) {
  history.replaceState(history.state, '', addressWithDoc(location.href, id));
}

export async function startNewStoredDocument() {
  giveNewIdentity();
  await saveSnapshot('Documento importado');
}

// Reopens a stored document with its edits on its page. Gives whether it is on show. When its
// bytes cannot be loaded, the document on show stays, with its own edits and identity.
export async function openStoredDocument(record) {
  const identity = storedIdentity(record.id, record.createdAt, record.updatedAt);
  beginRestoring();
  try {
    const shown = await openDocumentBytes(record.bytes, record.name, null, identity);
    if (!isOnShow(identity)) return false;
    replaceEdits(parseAnnotations(record.annotations));
    if (shown) await goToPage(storedPageIndex(record.page, pageCount()));
    refreshControls();
    setDocParam(record.id);
    if (shown) setStatus('Documento recuperado del almacenamiento local');
    return shown;
  } finally {
    endRestoring();
  }
}

export async function restoreFromUrl() {
  try {
    await recordLeftSnapshots();
  } catch (error) {
    console.error(error);
  }
  const id = docParamOf(location.href);
  if (!id) return;
  const before = session.documentBytes;
  try {
    const record = await readDocument(id);
    // A document the user opened meanwhile stays.
    if (session.documentBytes !== before) return;
    if (!record) {
      setDocParam(null);
      showToast(NOT_STORED);
      return;
    }
    if (!(await openStoredDocument(record))) throw new Error(`The stored document ${id} could not be shown`);
  } catch (error) {
    console.error(error);
    showToast(NOT_RECOVERED);
  }
}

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

async function deleteStoredDocument(record) {
  if (!window.confirm(confirmDeleteText(record.name))) return;
  try {
    await forgetStoredDocument(record.id, deleteDocument);
  } catch (error) {
    console.error(error);
    return;
  }
  refreshControls();
  await showLibrary();
  showToast(DELETED);
}

// Reads the whole record (the list holds only what it shows) and reopens it.
async function openFromLibrary(summary) {
  const record = await readDocument(summary.id);
  if (record) await openStoredDocument(record);
}

function libraryRow(record) {
  const row = document.createElement('article');
  row.className = 'local-document-row';
  const actions = document.createElement('div');
  actions.className = 'local-document-actions';
  const onShow = record.id === session.storedDocumentId;
  const open = button(onShow ? 'Abierto' : 'Abrir');
  open.disabled = onShow;
  open.addEventListener('click', () => {
    openFromLibrary(record)
      .catch((error) => console.error(error))
      .finally(() => elements.libraryDialog.close());
  });
  const remove = button('Borrar', 'delete-local');
  remove.addEventListener('click', () => {
    deleteStoredDocument(record).catch((error) => console.error(error));
  });
  actions.append(open, remove);
  row.append(metaBlock(record.name, storedDocumentLine(record)), actions);
  return row;
}

async function storageEstimate() {
  try {
    return await navigator.storage?.estimate?.();
  } catch (error) {
    console.error(error);
    return undefined;
  }
}

export async function showLibrary() {
  closeMenu();
  let documents;
  try {
    documents = await listDocumentSummaries();
  } catch (error) {
    console.error(error);
    return;
  }
  const list = elements.localDocumentList;
  list.replaceChildren();
  if (documents.length === 0) list.append(emptyNote('Todavía no hay PDFs guardados en este dispositivo.'));
  for (const record of documents) list.append(libraryRow(record));
  elements.storageEstimate.textContent = storageEstimateText(await storageEstimate());
  if (!elements.libraryDialog.open) elements.libraryDialog.showModal();
}

// Puts a revision of the document on show back in place and records that as a new revision.
async function restoreRevision(revisionId) {
  const revision = await readRevision(revisionId);
  if (!revision) return;
  // The history listed belongs to another document than the one now on show.
  if (revision.documentId !== session.storedDocumentId) return;
  const identity = storedIdentity();
  let shown = false;
  beginRestoring();
  try {
    shown = await openDocumentBytes(revision.bytes, session.documentName, session.documentPath, identity);
    if (isOnShow(identity)) {
      replaceEdits(parseAnnotations(revision.annotations));
      if (shown) await goToPage(storedPageIndex(revision.page, pageCount()));
      refreshControls();
    }
  } catch (error) {
    console.error(error);
  } finally {
    endRestoring();
  }
  elements.historyDialog.close();
  // A revision whose bytes did not load left the document as it was: nothing to record.
  if (!isOnShow(identity)) return;
  await saveSnapshot(`Restaurada: ${revision.label}`);
  if (shown) showToast(RESTORED);
}

function revisionRow(revision) {
  const row = document.createElement('article');
  row.className = 'revision-row';
  const restore = button('Restaurar');
  restore.addEventListener('click', () => {
    restoreRevision(revision.id).catch((error) => console.error(error));
  });
  row.append(metaBlock(revision.label, formatDate(revision.createdAt)), restore);
  return row;
}

export async function showHistory() {
  closeMenu();
  if (!session.storedDocumentId) return;
  // The latest change belongs in the list, even when its snapshot is still waiting.
  await flushPendingSnapshot();
  const id = session.storedDocumentId;
  if (!id) return;
  let revisions;
  try {
    revisions = await listRevisionSummaries(id);
  } catch (error) {
    console.error(error);
    return;
  }
  elements.historyDocumentName.textContent = session.documentName;
  const list = elements.revisionList;
  list.replaceChildren();
  if (revisions.length === 0) list.append(emptyNote('Este documento todavía no tiene revisiones.'));
  for (const revision of revisions) list.append(revisionRow(revision));
  if (!elements.historyDialog.open) elements.historyDialog.showModal();
}

// Leaving by the brand link waits until the library has written the latest change.
function bindBrandLink() {
  const link = document.querySelector('a.app-brand');
  if (!link) return;
  link.addEventListener('click', (event) => {
    if (
      event.defaultPrevented ||
      event.button !== 0 ||
      event.ctrlKey ||
      event.metaKey ||
      event.shiftKey ||
      event.altKey
    )
      return;
    if (!hasUnwrittenSnapshots()) return;
    event.preventDefault();
    const waited = new Promise((done) => setTimeout(done, LEAVE_WAIT_MS));
    Promise.race([flushPendingSnapshot(), waited]).finally(() => location.assign(link.href));
  });
}

export function bindLibrary() {
  writeSnapshotsWith(writeInWorker);
  reportSnapshotsTo({
    saved: refreshControls,
    failed: () => showToast(NO_ROOM),
    identityChanged: (id) => {
      setDocParam(id);
      refreshControls();
    },
  });
  window.addEventListener('pagehide', () => saveBeforeLeaving());
  bindBrandLink();
  // The shell calls this when its window is asked to close, and closes once it has resolved.
  if (isDesktopShell()) {
    Object.defineProperty(globalThis, '__FOLVO_BEFORE_CLOSE__', { value: flushPendingSnapshot, configurable: true });
  }
}
