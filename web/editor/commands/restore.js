// The document named by the page's address: the `doc` parameter follows the stored document on
// show, reopening a stored document (at start, from the library) puts its edits back on its page,
// and the page's work reaches the library before it goes away (the brand link, the window
// closing, a reload). After the shell has reloaded a crashed editor, the page tells the user so
// itself once its document is back.
import { bus } from '../core/event-bus.js';
import { parseFormValues } from '../core/form-values.js';
import { LIBRARY_BUSY_TEXT, resumeText } from '../core/texts.js';
import { beginBusy, endBusy } from '../document/busy.js';
import { isDesktopShell } from '../document/desktop-bridge.js';
import { replaceEdits } from '../document/edits.js';
import { replaceFieldValues } from '../document/form-fields.js';
import { openDocumentBytes } from '../document/opening.js';
import { pageCount, putStoredOrder, session } from '../document/session.js';
import {
  beginRestoring,
  endRestoring,
  flushPendingSnapshot,
  giveNewIdentity,
  hasUnwrittenSnapshots,
  isOnShow,
  recordLeftSnapshots,
  reportSnapshotsTo,
  saveBeforeLeaving,
  saveSnapshot,
  storedIdentity,
  storedStateInPlace,
  writeSnapshotsWith,
} from '../library/autosave.js';
import { addressWithDoc, docParamOf, parseAnnotations, storedPageIndex } from '../library/formats.js';
import { listDocumentSummaries, readDocument, writeInWorker } from '../library/store-client.js';
import { elements } from '../view/elements.js';
import { showToast } from '../ui/status.js';
import { goToPage } from '../view/navigation.js';

const NO_ROOM = 'No queda espacio local para guardar otra revisión. El PDF abierto sigue intacto.';
const NOT_STORED = 'Ese PDF no está guardado en este dispositivo o fue eliminado.';
const NOT_RECOVERED = 'No se pudo recuperar el PDF guardado localmente.';
const RECOVERED_WITH_DOCUMENT = 'El editor se detuvo inesperadamente y se ha vuelto a abrir con el documento.';
const RECOVERED = 'El editor se detuvo inesperadamente y se ha vuelto a abrir.';
// How long following the brand link waits for the library's writes before it leaves anyway.
const LEAVE_WAIT_MS = 5000;

export function setDocParam(id) {
  history.replaceState(history.state, '', addressWithDoc(location.href, id));
}

export async function startNewStoredDocument() {
  giveNewIdentity();
  await saveSnapshot('Documento importado');
}

// Puts the edits and the page of a stored state back over bytes that an opening put in place.
async function putBackStoredState(shown, state) {
  if (shown) putStoredOrder(state.pageOrder);
  replaceEdits(parseAnnotations(state.annotations));
  replaceFieldValues(parseFormValues(state.fields));
  storedStateInPlace();
  if (shown) await goToPage(storedPageIndex(state.page, pageCount()));
}

// Reopens a stored document with its edits on its page. Gives whether it is on show. When its
// bytes cannot be loaded, the document on show stays, with its own edits and identity.
export async function openStoredDocument(record) {
  const identity = storedIdentity(record.id, record.createdAt, record.updatedAt, record.bytesId);
  beginRestoring();
  beginBusy();
  try {
    const shown = await openDocumentBytes(record.bytes, record.name, null, identity);
    if (!isOnShow(identity)) return false;
    await putBackStoredState(shown, record);
    setDocParam(record.id);
    if (shown) bus.dispatch('notice', { status: 'Documento recuperado del almacenamiento local' });
    return shown;
  } finally {
    endRestoring();
    endBusy();
  }
}

// Puts a revision of the document on show back in place. Gives whether it is on show.
export async function openRevision(revision) {
  const identity = storedIdentity();
  let shown = false;
  beginRestoring();
  beginBusy();
  try {
    shown = await openDocumentBytes(revision.bytes, session.documentName, session.documentPath, identity);
    if (isOnShow(identity)) await putBackStoredState(shown, revision);
  } catch (error) {
    console.error(error);
  } finally {
    endRestoring();
    endBusy();
  }
  return isOnShow(identity) ? shown : null;
}

// Reopens the stored document `id` with its edits, as the address or the empty editor's offer
// name it; one deleted meanwhile is told so.
async function reopenStored(id) {
  const record = await readDocument(id);
  if (!record) {
    showToast(NOT_STORED);
    return;
  }
  await openStoredDocument(record);
}

// A start without a document: the empty editor offers the stored document changed last.
async function offerLastDocument(before) {
  let latest;
  try {
    [latest] = await listDocumentSummaries();
  } catch (error) {
    console.error(error);
    return;
  }
  if (!latest || session.documentBytes !== before) return;
  const button = elements.resume;
  button.textContent = resumeText(latest.name);
  button.dataset.documentId = latest.id;
  button.hidden = false;
}

function bindResumeButton() {
  const button = elements.resume;
  button.addEventListener('click', () => {
    button.hidden = true;
    reopenStored(button.dataset.documentId).catch((error) => console.error(error));
  });
  bus.on('documentopened', () => {
    button.hidden = true;
  });
}

// What the page's address names, reopened at start; a document the user opened meanwhile stays.
// With nothing named (and no file opened meanwhile), the last stored document is offered.
export async function restoreFromUrl({ offerLast = true } = {}) {
  try {
    await recordLeftSnapshots();
  } catch (error) {
    console.error(error);
  }
  const id = docParamOf(location.href);
  if (!id) {
    if (offerLast) await offerLastDocument(null);
    return;
  }
  const before = session.documentBytes;
  // Openings begun from here on: the reopening's own, and any the user starts meanwhile. A file
  // whose opening has begun, finished or not, is the one to show; the reopening that it
  // abandons ends quietly.
  let openingsBegun = 0;
  const stopCounting = bus.on('openingstarted', () => {
    openingsBegun += 1;
  });
  try {
    const record = await readDocument(id);
    if (session.documentBytes !== before || openingsBegun > 0) return;
    if (!record) {
      setDocParam(null);
      showToast(NOT_STORED);
      return;
    }
    if (await openStoredDocument(record)) return;
    if (openingsBegun > 1) return;
    throw new Error(`The stored document ${id} could not be shown`);
  } catch (error) {
    console.error(error);
    showToast(NOT_RECOVERED);
  } finally {
    stopCounting();
  }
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

// `startup`: the page's start-up work (a promise); the shell's reload after a crash waits for it.
export function bindLibrary(startup) {
  writeSnapshotsWith(writeInWorker);
  reportSnapshotsTo({
    saved: () => bus.dispatch('snapshotwritten', { id: session.storedDocumentId }),
    failed: (error) => {
      bus.dispatch('snapshotfailed');
      showToast(error?.transient ? LIBRARY_BUSY_TEXT : NO_ROOM);
    },
    identityChanged: (id) => {
      setDocParam(id);
      bus.dispatch('storedidentitychanged', { id });
    },
    changed: () => bus.dispatch('snapshotscheduled'),
  });
  window.addEventListener('pagehide', () => saveBeforeLeaving());
  bindBrandLink();
  bindResumeButton();
  if (!isDesktopShell()) return;
  // The shell calls this when its window is asked to close, and closes once it has resolved.
  Object.defineProperty(globalThis, '__FOLVO_BEFORE_CLOSE__', { value: flushPendingSnapshot, configurable: true });
  // The shell calls this once it has reloaded the editor after its web process ended: the status
  // line tells what happened once the stored document is back (or could not be). The load may
  // have finished before this script ran: the shell then waits for the event of the same name.
  Object.defineProperty(globalThis, '__FOLVO_AFTER_RECOVERY__', {
    value: async () => {
      await startup;
      bus.dispatch('notice', { status: docParamOf(location.href) ? RECOVERED_WITH_DOCUMENT : RECOVERED });
      return true;
    },
    configurable: true,
  });
  globalThis.dispatchEvent(new Event('__FOLVO_AFTER_RECOVERY__'));
}
