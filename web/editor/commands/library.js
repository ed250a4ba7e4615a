// The library's dialogs as the user works them: "Mis PDFs" lists the stored documents, reopens
// one or deletes one with its history; "Historial de versiones" lists the revisions of the
// document on show and restores one, which is recorded as a revision of its own.
import { session } from '../document/session.js';
import { flushPendingSnapshot, forgetStoredDocument, saveSnapshot } from '../library/autosave.js';
import { confirmDeleteText } from '../library/formats.js';
import { deleteDocument } from '../library/store.js';
import { listDocumentSummaries, listRevisionSummaries, readDocument, readRevision } from '../library/store-client.js';
import { closeHistoryDialog, closeLibraryDialog, showHistoryDialog, showLibraryDialog } from '../ui/dialogs.js';
import { closeMenu } from '../ui/menu.js';
import { showToast } from '../ui/status.js';
import { openRevision, openStoredDocument } from './restore.js';

const DELETED = 'PDF e historial eliminados del almacenamiento local.';
const RESTORED = 'Revisión restaurada. La versión posterior permanece en el historial.';

async function deleteStoredDocument(record) {
  if (!window.confirm(confirmDeleteText(record.name))) return;
  try {
    await forgetStoredDocument(record.id, deleteDocument);
  } catch (error) {
    console.error(error);
    return;
  }
  await showLibrary();
  showToast(DELETED);
}

// Reads the whole record (the list holds only what it shows) and reopens it.
async function openFromLibrary(summary) {
  const record = await readDocument(summary.id);
  if (record) await openStoredDocument(record);
}

async function storageEstimate() {
  try {
    return await navigator.storage?.estimate?.();
  } catch (error) {
    console.error(error);
    return undefined;
  }
}

const libraryHandlers = {
  open: (record) => {
    openFromLibrary(record)
      .catch((error) => console.error(error))
      .finally(closeLibraryDialog);
  },
  remove: (record) => {
    deleteStoredDocument(record).catch((error) => console.error(error));
  },
};

export async function showLibrary() {
  closeMenu();
  let documents;
  try {
    documents = await listDocumentSummaries();
  } catch (error) {
    console.error(error);
    return;
  }
  showLibraryDialog(documents, session.storedDocumentId, await storageEstimate(), libraryHandlers);
}

// Puts a revision of the document on show back in place and records that as a new revision.
async function restoreRevision(revisionId) {
  const revision = await readRevision(revisionId);
  if (!revision) return;
  // The history listed belongs to another document than the one now on show.
  if (revision.documentId !== session.storedDocumentId) return;
  const shown = await openRevision(revision);
  closeHistoryDialog();
  // A revision whose bytes did not load left the document as it was: nothing to record.
  if (shown === null) return;
  await saveSnapshot(`Restaurada: ${revision.label}`);
  if (shown) showToast(RESTORED);
}

function restore(revision) {
  restoreRevision(revision.id).catch((error) => console.error(error));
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
  showHistoryDialog(session.documentName, revisions, restore);
}
