// Page operations: appending all pages of another PDF after the last page, inserting another
// PDF's pages or a blank page at a position, and deleting the page on show. Each one puts the
// pages in the list's order and flattens the edits into the working document first, changes its
// pages with the writer and reopens the result as the new working bytes; the file on disk is not
// touched.
// Each is a step of the command history: undo puts the bytes, edits and page from before it back.
import { editsMadeDuring, writeUntilUnchanged } from '../core/edits-during-write.js';
import { isRedaction } from '../core/redaction.js';
import { bus } from '../core/event-bus.js';
import { storedOrder } from '../core/page-order.js';
import { blankFailureStatus, blankFailureText, insertedLabel, insertedToastText } from '../core/page-texts.js';
import { INCORRECT_PASSWORD, NEED_PASSWORD } from '../core/protection.js';
import { addFailureText, appendedStatusText, appendedToastText, fileNameOfPath } from '../core/texts.js';
import { beginBusy, endBusy } from '../document/busy.js';
import { PDF_FILTER, isDesktopShell, loadBridge } from '../document/desktop-bridge.js';
import { replaceEdits } from '../document/edits.js';
import { commandHistory } from '../document/history.js';
import { openDocumentBytes } from '../document/opening.js';
import { pageCount, putStoredOrder, session } from '../document/session.js';
import {
  beginRestoring,
  endRestoring,
  isOnShow,
  saveSnapshot,
  storedIdentity,
  storedStateInPlace,
} from '../library/autosave.js';
import { parseAnnotations, storedPageIndex } from '../library/formats.js';
import { writeWorkingDocument } from '../output/writer.js';
import { closeMenu } from '../ui/menu.js';
import { askPassword } from '../ui/password-dialog.js';
import { setStatus, showToast } from '../ui/status.js';
import { elements } from '../view/elements.js';
import { goToPage } from '../view/navigation.js';
import { bindFileInput } from './open.js';

// The document an operation started on, to put its result in place only over that document: a
// file opened while the operation ran stays, and the result goes under the stored id it began with.
// Its bytes, edits and page are what undo puts back.
function operationSource() {
  return {
    bytes: session.documentBytes,
    identity: storedIdentity(),
    name: session.documentName,
    path: session.documentPath,
    annotations: JSON.stringify(session.annotations),
    pageOrder: storedOrder(session.pageOrder, session.pdfDocument.numPages),
    page: session.currentPage,
  };
}

// Writes the page operation with the latest edits painted in: again when they changed meanwhile.
// Redaction marks are not applied here (only a save applies them, after its warning): they stay
// marks and follow their pages onto the result.
async function writeOperation(request, source) {
  const painted = () => session.annotations.filter((edit) => !isRedaction(edit));
  const { result, state } = await writeUntilUnchanged(
    () => writeWorkingDocument({ ...request, edits: painted() }),
    () => (session.documentBytes === source.bytes ? JSON.stringify(session.annotations) : null),
  );
  return { ...result, baked: parseAnnotations(state).filter((edit) => !isRedaction(edit)) };
}

// Writes an operation that takes another PDF's pages (`request.other`, named `name`): an encrypted
// one is asked its password, again after a wrong one. Giving up fails with the reason
// "password-cancelled". The password only goes to the writer.
async function writeWithOther(request, source, name) {
  let asked = request;
  for (;;) {
    try {
      return await writeOperation(asked, source);
    } catch (error) {
      if (error?.part !== 'other' || !['password', 'wrong-password'].includes(error?.reason)) throw error;
      // The writer tries the empty password first, which a file with a password to open refuses.
      const reason = asked.otherPassword === undefined ? NEED_PASSWORD : INCORRECT_PASSWORD;
      const password = await askPassword(name, reason);
      if (password === null) throw Object.assign(new Error('No password given'), { reason: 'password-cancelled' });
      asked = { ...request, otherPassword: password };
    }
  }
}

// Tells why adding another PDF's pages failed (nothing when the user gave up at its password).
function reportAddFailure(error) {
  if (error?.reason === 'password-cancelled') {
    setStatus('Añadido cancelado');
    return;
  }
  showToast(addFailureText(error?.reason, error?.part));
  setStatus('Error al añadir el documento');
}

// Puts the result in place; the edits made since the write took them (while the result loads)
// stay, over the result, following their pages through `change` (see editsMadeDuring). Gives the
// edits carried over, or null when the result is not on show.
async function reopenResult(source, { bytes, baked }, change = null) {
  if (session.documentBytes !== source.bytes) {
    console.warn('Another document was opened while the page operation ran; its result is dropped');
    return null;
  }
  let latest = session.annotations;
  const stopWatching = bus.on('documentreplacing', () => {
    latest = structuredClone(session.annotations);
  });
  let shown;
  try {
    shown = await openDocumentBytes(bytes, source.name, source.path, source.identity, { keepHistory: true });
  } finally {
    stopWatching();
  }
  if (!shown) return null;
  const carried = editsMadeDuring(latest, baked, change);
  if (carried.length > 0) replaceEdits(carried);
  return carried;
}

// Puts a working state of the document on show back: its bytes (as the same stored document),
// its edits and its page. Fails when it could not be shown.
async function reinstate(state) {
  const identity = storedIdentity();
  beginRestoring();
  beginBusy('Abriendo documento…');
  try {
    const shown = await openDocumentBytes(state.bytes, state.name, state.path, identity, { keepHistory: true });
    if (!shown || !isOnShow(identity)) throw new Error('The document could not be put back');
    putStoredOrder(state.pageOrder);
    replaceEdits(parseAnnotations(state.annotations));
    storedStateInPlace();
    await goToPage(storedPageIndex(state.page, pageCount()));
  } finally {
    endRestoring();
    endBusy();
  }
}

// Records a page operation that took the document from `before` to `after` in the history.
function recordPageOperation(label, before, after) {
  commandHistory.push({
    label,
    weight: before.bytes.byteLength + after.bytes.byteLength,
    run: () => reinstate(after),
    undo: () => reinstate(before),
  });
}

function resultState(source, written, carried) {
  return {
    ...source,
    bytes: written,
    annotations: JSON.stringify(carried),
    pageOrder: null,
    page: session.currentPage,
  };
}

export async function appendDocumentBytes(bytes, name) {
  if (!session.pdfDocument || !session.documentBytes || session.bytesPending) return;
  beginBusy(`Añadiendo ${name}…`);
  try {
    const source = operationSource();
    // The edits are painted into the pages first; the other file's bytes are copied, not taken.
    const written = await writeWithOther({ operation: 'append', other: bytes }, source, name);
    const { count } = written;
    // A failed reopening has said so itself.
    const carried = await reopenResult(source, written);
    if (!carried) return;
    await goToPage(source.page);
    recordPageOperation(`Añadido: ${name}`, source, resultState(source, written.bytes, carried));
    await saveSnapshot(`Añadido: ${name}`);
    showToast(appendedToastText(count));
    setStatus(appendedStatusText(count, name));
  } catch (error) {
    console.error(error);
    reportAddFailure(error);
  } finally {
    endBusy();
  }
}

// Puts pages into the document at position `at` (0…count): another PDF's (`other`, named `name`)
// or, without one, a blank page the size of its neighbour. The new pages are shown.
async function insertPagesAt(at, { other = null, name = null, label }) {
  if (!session.pdfDocument || !session.documentBytes || session.bytesPending) return;
  beginBusy(other ? `Insertando ${name}…` : 'Insertando página en blanco…');
  try {
    const source = operationSource();
    const request = other ? { operation: 'insert', other, index: at } : { operation: 'insert', blank: true, index: at };
    const written = other ? await writeWithOther(request, source, name) : await writeOperation(request, source);
    const carried = await reopenResult(source, written, { inserted: at, count: written.count });
    if (!carried) return;
    await goToPage(at);
    recordPageOperation(label, source, resultState(source, written.bytes, carried));
    await saveSnapshot(label);
    setStatus(other ? appendedStatusText(written.count, name) : label);
    if (other) showToast(insertedToastText(written.count));
  } catch (error) {
    console.error(error);
    if (other) {
      reportAddFailure(error);
    } else {
      showToast(blankFailureText(error?.reason));
      setStatus(blankFailureStatus(error?.reason));
    }
  } finally {
    endBusy();
  }
}

export function insertBlankPage(at, label) {
  return insertPagesAt(at, { label });
}

export function insertDocumentBytes(bytes, name, at) {
  return insertPagesAt(at, { other: bytes, name, label: insertedLabel(name) });
}

// Picks another PDF with the open dialog (a file input in a browser) and inserts its pages at `at`.
export async function chooseAndInsertDocument(at) {
  if (!session.pdfDocument) return;
  if (!isDesktopShell()) {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = 'application/pdf,.pdf';
    input.hidden = true;
    document.body.append(input);
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      input.remove();
      if (!file) return;
      file
        .arrayBuffer()
        .then((buffer) => insertDocumentBytes(new Uint8Array(buffer), file.name, at))
        .catch((error) => console.error(error));
    });
    input.addEventListener('cancel', () => input.remove());
    input.click();
    return;
  }
  let path;
  let bytes;
  try {
    const { open, readFile } = await loadBridge();
    path = await open({ multiple: false, filters: [PDF_FILTER] });
    if (typeof path !== 'string') return;
    bytes = await readFile(path);
  } catch (error) {
    console.error(error);
    return;
  }
  await insertDocumentBytes(bytes, fileNameOfPath(path), at);
}

export async function chooseAndAppendDocument() {
  closeMenu();
  if (!session.pdfDocument) return;
  if (!isDesktopShell()) {
    elements.appendInput.click();
    return;
  }
  let path;
  let bytes;
  try {
    const { open, readFile } = await loadBridge();
    path = await open({ multiple: false, filters: [PDF_FILTER] });
    if (typeof path !== 'string') return;
    bytes = await readFile(path);
  } catch (error) {
    // A failed dialog or read leaves everything as it was.
    console.error(error);
    return;
  }
  await appendDocumentBytes(bytes, fileNameOfPath(path));
}

async function appendFromFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  await appendDocumentBytes(bytes, file.name);
}

export function bindAppendFileInput() {
  bindFileInput(elements.appendInput, appendFromFile);
}

export async function deleteCurrentPage() {
  closeMenu();
  // The last page of a document is never deleted.
  if (!session.pdfDocument || !session.documentBytes || session.bytesPending || pageCount() <= 1) return;
  const index = session.currentPage;
  const number = index + 1;
  beginBusy(`Eliminando página ${number}…`);
  try {
    const source = operationSource();
    // The edits of the page being deleted are painted into it and go with it.
    const written = await writeOperation({ operation: 'delete', index }, source);
    const remaining = written.count;
    const carried = await reopenResult(source, written, { deleted: index });
    if (!carried) return;
    await goToPage(Math.min(index, remaining - 1));
    recordPageOperation(`Página ${number} eliminada`, source, resultState(source, written.bytes, carried));
    await saveSnapshot(`Página ${number} eliminada`);
    showToast(`Página ${number} eliminada del borrador.`);
    setStatus('Página eliminada · el archivo original no se modificó');
  } catch (error) {
    console.error(error);
    showToast('No se pudo eliminar la página.');
    setStatus('Error al eliminar la página');
  } finally {
    endBusy();
  }
}
