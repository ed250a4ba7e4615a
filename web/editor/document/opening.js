// openDocumentBytes, the one path by which the working document is replaced. The opening
// announces each of its steps on the bus (see core/event-bus.js); the views, the controls, the
// status line and the library follow the announcements.
import { bus } from '../core/event-bus.js';
import { isPdfName } from '../core/texts.js';
import { beginBusy, endBusy } from './busy.js';
import { clearEdits } from './edits.js';
import { commandHistory } from './history.js';
import { openEngineDocument, prepareStandbyWorker, releaseDocument } from './pdf-engine.js';
import { protectionOf, recordProtection } from './protection-state.js';
import { markBytesComplete, putWorkingDocument, session } from './session.js';

export const OPEN_FAILED_TEXT = 'No se pudo abrir el PDF. El archivo puede estar dañado o protegido.';

// How long an opening waits for its first page. A page that takes longer goes on drawing, but
// the opening ends, so the open buttons come back and another file can be chosen.
const FIRST_PAGE_WAIT_MS = 8000;

// Openings are numbered in the order they begin.
let openingCount = 0;
// The opening under way, which a newer one abandons: its loading and its worker end at once and
// it ends quietly.
let openingUnderWay = null;

function beginOpening() {
  openingCount += 1;
  const opening = { generation: openingCount, abandoned: false, engine: null, source: null, firstPageShown: false };
  bus.dispatch('openingstarted', { generation: opening.generation });
  return opening;
}

function endOpening(opening, outcome) {
  bus.dispatch('openingended', { generation: opening.generation, outcome });
}

function reportOpenFailure() {
  bus.dispatch('notice', { status: 'Error al abrir el documento', toast: OPEN_FAILED_TEXT });
}

// A file that could not even be read for opening: told as one that does not load.
export function openingFailedBeforeBytes() {
  const opening = beginOpening();
  reportOpenFailure();
  endOpening(opening, 'failed');
}

// Asks the views for the page on show and gives the wait for it: each listener of
// `renderrequested` hands its drawing to `waitUntil`; the promise resolves with whether the page
// was drawn and is still the one on show.
function requestRender() {
  const drawings = [];
  bus.dispatch('renderrequested', { waitUntil: (drawing) => drawings.push(drawing) });
  return Promise.all(drawings).then((results) => results.every(Boolean));
}

// Gives whether the first page was drawn in time; its failure in time is the opening's. A first
// page drawn after the opening stopped waiting calls `drawnLate`, unless another render has
// superseded it (a turn, a zoom, another opening).
function firstPageOrTimeout(drawnLate) {
  let timer = null;
  let late = false;
  const waited = new Promise((resolve) => {
    timer = setTimeout(() => {
      late = true;
      resolve(false);
    }, FIRST_PAGE_WAIT_MS);
  });
  const drawing = requestRender();
  drawing.then(
    (current) => {
      if (late && current) drawnLate();
    },
    // A failure after the opening has stopped waiting is told as a navigation's is: on the console.
    (error) => {
      if (late) console.error(error);
    },
  );
  return Promise.race([drawing.then(() => true), waited]).finally(() => clearTimeout(timer));
}

function putInSession(pdfDocument, bytes, details) {
  putWorkingDocument(pdfDocument, bytes, details);
  clearEdits();
}

// Back to the editor with no document, as at start: after a large file whose first page was on
// show could not be read whole (its bytes could never be saved or stored).
function showNoDocument() {
  const shown = session.pdfDocument;
  putInSession(null, null, { pending: false, path: null, name: null });
  commandHistory.clear();
  bus.dispatch('documentclosed');
  if (shown) releaseDocument(shown).catch((error) => console.warn('No se pudo liberar el documento', error));
}

// How far the reading of a large file has come, once its first page is on show (until then the
// status tells the opening and the drawing).
function announceReadingProgress(source, opening) {
  source.onProgress((read) => {
    if (opening.firstPageShown && !opening.abandoned && read < source.size) {
      bus.dispatch('readingprogress', { read, size: source.size });
    }
  });
}

// Asks whoever answers "passwordrequested" (the password dialog) for the file's password: gives
// it, or null when the user gives up. The password goes to the engine and nowhere else.
function requestPassword(name, reason) {
  return new Promise((resolve) => {
    let answered = false;
    bus.dispatch('passwordrequested', {
      name,
      reason,
      answer(password) {
        if (answered) return;
        answered = true;
        resolve(typeof password === 'string' ? password : null);
      },
    });
  });
}

// Waits for whatever the listeners of `event` hand to `waitUntil`.
async function dispatchAndWait(event, detail = {}) {
  const waits = [];
  bus.dispatch(event, { ...detail, waitUntil: (promise) => waits.push(promise) });
  await Promise.all(waits);
}

// `input`: the document's bytes, or a large file being read in pieces (file-source.js), whose
// first page is shown while the rest is read; the opening ends once it is read whole.
// `identity`: the stored document that the new bytes belong to (see library/autosave.js); without
// one they stay with the stored document on show, as the result of a page operation does.
// `keepHistory`: the new bytes are a step of the command history (a page operation, or its undo),
// which therefore stays; any other opening starts a new history.
export async function openDocumentBytes(input, name, path = null, identity = undefined, { keepHistory = false } = {}) {
  const source = input instanceof Uint8Array ? null : input;
  const opening = beginOpening();
  if (!isPdfName(name)) {
    source?.stop();
    bus.dispatch('notice', { toast: 'Selecciona un archivo PDF válido.' });
    endOpening(opening, 'refused');
    return false;
  }
  opening.source = source;
  if (openingUnderWay) {
    openingUnderWay.abandoned = true;
    openingUnderWay.engine?.abandon();
    openingUnderWay.source?.stop();
  }
  openingUnderWay = opening;
  // Marks for measuring where an opening's time goes (read by the benchmarks).
  performance.clearMarks();
  performance.mark('folvo:open');
  beginBusy('Abriendo documento…');
  let outcome = 'failed';
  try {
    const previous = session.pdfDocument;
    // The page being drawn is given up first.
    await dispatchAndWait('renderstopping');
    if (opening.abandoned) return false;
    // New bytes of the same document (a page operation, its undo) have its protection: its
    // password opens them without asking again.
    const carried = keepHistory ? protectionOf(previous) : null;
    // The engine takes over the buffer it is given: it always gets its own copy.
    opening.engine = openEngineDocument(source ?? input.slice(), {
      askPassword: (reason) => requestPassword(name, reason),
      knownPassword: carried?.encrypted ? carried.password : null,
    });
    if (source) announceReadingProgress(source, opening);
    const loaded = await opening.engine.promise;
    performance.mark('folvo:open:loaded');
    recordProtection(loaded, {
      password: opening.engine.password(),
      flags: await loaded.getPermissions(),
      kept: carried?.kept,
      chosen: carried?.chosen,
    });
    if (opening.abandoned) {
      await releaseDocument(loaded);
      return false;
    }
    if (loaded.numPages === 0) {
      // Nothing to show or edit: refused like a file that does not load, and the previous
      // document stays.
      await releaseDocument(loaded);
      throw new Error('The document has no pages');
    }
    // The engine document, the bytes, the edits and the stored identity change together, with no
    // wait in between: a snapshot never sees one document's bytes with another's edits or id.
    // A snapshot still pending for the document on show is written first (the library listens).
    bus.dispatch('documentreplacing');
    // A large file's buffer fills as it is read: nothing writes it anywhere until it is whole.
    putInSession(loaded, source ? source.bytes : input.slice(), { pending: Boolean(source), path, name });
    if (!keepHistory) commandHistory.clear();
    bus.dispatch('documentopened', {
      identity,
      name,
      pages: loaded.numPages,
      byteLength: source ? source.size : input.byteLength,
    });
    if (previous) {
      // Its worker is ended in the background: one still busy with the previous file does not
      // hold up this one.
      releaseDocument(previous).catch((error) => console.warn('No se pudo liberar el documento anterior', error));
    }

    // A slow first page still ends as an opening in time does, once it is on show.
    const drawn = await firstPageOrTimeout(() => {
      opening.firstPageShown = true;
      if (!opening.abandoned && session.pdfDocument === loaded && !session.bytesPending) {
        bus.dispatch('notice', { status: 'Documento listo' });
      }
    });
    performance.mark('folvo:open:first-page');
    if (opening.abandoned) return false;
    opening.firstPageShown ||= drawn;
    if (source) {
      source.startReading();
      await source.complete;
      if (opening.abandoned) return false;
      markBytesComplete();
      performance.mark('folvo:open:read');
    }
    if (opening.firstPageShown) bus.dispatch('notice', { status: 'Documento listo' });
    outcome = 'shown';
    return true;
  } catch (error) {
    if (opening.abandoned) return false;
    if (error?.reason === 'password-cancelled') {
      // The user gave up at the password: the document on show stays as it was.
      source?.stop();
      outcome = 'cancelled';
      if (session.pdfDocument) requestRender().catch(() => {});
      bus.dispatch('notice', { status: 'Apertura cancelada' });
      return false;
    }
    console.error(error);
    source?.stop();
    // A large file that could not be read whole leaves nothing that could be saved or stored.
    if (source && session.documentBytes === source.bytes) showNoDocument();
    reportOpenFailure();
    return false;
  } finally {
    if (openingUnderWay === opening) openingUnderWay = null;
    endBusy();
    endOpening(opening, opening.abandoned ? 'abandoned' : outcome);
    prepareStandbyWorker();
  }
}
