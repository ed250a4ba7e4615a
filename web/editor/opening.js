// Opening a PDF: the shell's open dialog, the hidden file input, a file dropped on the workspace,
// and openDocumentBytes, the one path by which the working document is replaced.
import { drawAnnotations } from './annotations.js';
import { isDesktopShell, loadBridge, startupFile } from './desktop-bridge.js';
import { clearEdits } from './edits.js';
import { elements } from './elements.js';
import { SMALL_FILE_BYTES, createFileSource } from './file-source.js';
import { refreshControls, setBusy, setStatus, showToast } from './feedback.js';
import { newDocumentIdentity, workingDocumentReplaced, workingDocumentReplacing } from './library/autosave.js';
import { startNewStoredDocument } from './library/snapshots.js';
import { resetInspector } from './inspector.js';
import { openEngineDocument, prepareStandbyWorker, releaseDocument } from './pdf-engine.js';
import { cancelRender, clearCanvas, dropPageCache, renderCurrentPage } from './render.js';
import { session } from './session.js';
import { documentMetaText, fileNameOfPath, isPdfName } from './texts.js';
import { drawTextTargets } from './text-targets.js';
import { buildThumbnails } from './thumbnails.js';

const PDF_FILTER = { name: 'Documento PDF', extensions: ['pdf'] };
// Set in the window's session storage once the file named on the command line has been taken.
const STARTUP_TAKEN_KEY = 'folvopdf:startup-file-taken';

function reportOpenFailure() {
  showToast('No se pudo abrir el PDF. El archivo puede estar dañado o protegido.');
  setStatus('Error al abrir el documento');
}

// How long an opening waits for its first page. A page that takes longer goes on drawing, but
// the opening ends, so the open buttons come back and another file can be chosen.
const FIRST_PAGE_WAIT_MS = 8000;

// The opening under way, which a newer one abandons: its loading and its worker end at once and
// it ends quietly.
let openingUnderWay = null;

// Gives whether the first page was drawn in time; its failure in time is the opening's. A first
// page drawn after the opening stopped waiting calls `drawnLate`, unless another render has
// started since (a turn, a zoom, another opening).
function firstPageOrTimeout(drawnLate) {
  let timer = null;
  let late = false;
  const waited = new Promise((resolve) => {
    timer = setTimeout(() => {
      late = true;
      resolve(false);
    }, FIRST_PAGE_WAIT_MS);
  });
  const drawing = renderCurrentPage();
  const generation = session.renderGeneration;
  drawing.then(
    () => {
      if (late && generation === session.renderGeneration) drawnLate();
    },
    // A failure after the opening has stopped waiting is told as a navigation's is: on the console.
    (error) => {
      if (late) console.error(error);
    },
  );
  return Promise.race([drawing.then(() => true), waited]).finally(() => clearTimeout(timer));
}

// Back to the editor with no document, as at start: after a large file whose first page was on
// show could not be read whole (its bytes could never be saved or stored).
function showNoDocument() {
  const shown = session.pdfDocument;
  session.renderGeneration += 1;
  putInSession(null, null, { pending: false, path: null, name: null });
  dropPageCache();
  showDocumentFrame(null);
  buildThumbnails();
  if (shown) releaseDocument(shown).catch((error) => console.warn('No se pudo liberar el documento', error));
}

// The working document and all that belongs to it, replaced at once (no wait in between).
function putInSession(pdfDocument, bytes, { pending, path, name }) {
  session.pdfDocument = pdfDocument;
  session.documentBytes = bytes;
  session.bytesPending = pending;
  session.documentPath = path;
  session.documentName = name;
  session.textTargetsByPage.clear();
  clearEdits();
  session.currentPage = 0;
  session.zoom = 1;
}

// The editor's frame around a document (`shown`: { name, pages, byteLength }), or around none:
// the names, counts and panels, an empty inspector and a stage with nothing of the previous
// document on it.
function showDocumentFrame(shown) {
  elements.grid.dataset.empty = String(!shown);
  elements.empty.hidden = Boolean(shown);
  elements.documentView.hidden = !shown;
  elements.fileName.textContent = shown ? shown.name : 'Sin documento';
  elements.detailFile.textContent = shown ? shown.name : '—';
  elements.meta.textContent = shown ? documentMetaText(shown.pages, shown.byteLength) : 'Abre un PDF para comenzar';
  elements.pageCount.textContent = String(shown ? shown.pages : 0);
  elements.pageTotal.textContent = String(shown ? shown.pages : 0);
  resetInspector();
  clearCanvas();
  drawTextTargets();
  drawAnnotations();
}

// How far the reading of a large file has come, in the status line, once its first page is on
// show (until then the status tells the opening and the drawing).
function showReadingProgress(source, opening) {
  source.onProgress((read) => {
    if (opening.firstPageShown && !opening.abandoned && read < source.size) {
      setStatus(`Leyendo el archivo… ${Math.floor((100 * read) / source.size)} %`);
    }
  });
}

// `input`: the document's bytes, or a large file being read in pieces (file-source.js), whose
// first page is shown while the rest is read; the opening ends once it is read whole.
// `identity`: the stored document that the new bytes belong to (see library/autosave.js); without
// one they stay with the stored document on show, as the result of a page operation does.
export async function openDocumentBytes(input, name, path = null, identity = undefined) {
  const source = input instanceof Uint8Array ? null : input;
  if (!isPdfName(name)) {
    source?.stop();
    showToast('Selecciona un archivo PDF válido.');
    return false;
  }
  const opening = { abandoned: false, engine: null, source, firstPageShown: false };
  if (openingUnderWay) {
    openingUnderWay.abandoned = true;
    openingUnderWay.engine?.abandon();
    openingUnderWay.source?.stop();
  }
  openingUnderWay = opening;
  // Marks for measuring where an opening's time goes (read by the benchmarks).
  performance.clearMarks();
  performance.mark('folvo:open');
  setBusy(true, 'Abriendo documento…');
  try {
    const previous = session.pdfDocument;
    session.renderGeneration += 1;
    await cancelRender();
    if (opening.abandoned) return false;
    // The engine takes over the buffer it is given: it always gets its own copy.
    opening.engine = openEngineDocument(source ?? input.slice());
    if (source) showReadingProgress(source, opening);
    const loaded = await opening.engine.promise;
    performance.mark('folvo:open:loaded');
    if (loaded.numPages === 0) {
      // Nothing to show or edit: refused like a file that does not load, and the previous
      // document stays.
      await releaseDocument(loaded);
      throw new Error('The document has no pages');
    }
    // The engine document, the bytes, the edits and the stored identity change together, with no
    // wait in between: a snapshot never sees one document's bytes with another's edits or id.
    // A snapshot still pending for the document on show is written first.
    workingDocumentReplacing();
    // A large file's buffer fills as it is read: nothing writes it anywhere until it is whole.
    putInSession(loaded, source ? source.bytes : input.slice(), { pending: Boolean(source), path, name });
    workingDocumentReplaced(identity);
    dropPageCache();
    if (previous) {
      // Its worker is ended in the background: one still busy with the previous file does not
      // hold up this one.
      releaseDocument(previous).catch((error) => console.warn('No se pudo liberar el documento anterior', error));
    }

    // Nothing of the previous document stays on the stage, even when the first render fails.
    showDocumentFrame({ name, pages: loaded.numPages, byteLength: source ? source.size : input.byteLength });
    buildThumbnails();
    // A slow first page still ends as an opening in time does, once it is on show.
    const drawn = await firstPageOrTimeout(() => {
      opening.firstPageShown = true;
      if (!opening.abandoned && session.pdfDocument === loaded && !session.bytesPending) setStatus('Documento listo');
    });
    performance.mark('folvo:open:first-page');
    if (opening.abandoned) return false;
    opening.firstPageShown ||= drawn;
    if (source) {
      source.startReading();
      await source.complete;
      if (opening.abandoned) return false;
      session.bytesPending = false;
      performance.mark('folvo:open:read');
    }
    if (opening.firstPageShown) setStatus('Documento listo');
    return true;
  } catch (error) {
    if (opening.abandoned) return false;
    console.error(error);
    source?.stop();
    // A large file that could not be read whole leaves nothing that could be saved or stored.
    if (source && session.documentBytes === source.bytes) showNoDocument();
    reportOpenFailure();
    return false;
  } finally {
    if (openingUnderWay === opening) openingUnderWay = null;
    setBusy(false);
    refreshControls();
    prepareStandbyWorker();
  }
}

async function openNewFile(input, name, path) {
  // The file is no stored document until its opening succeeds; one that loads but cannot be
  // shown is stored under an id of its own at its first snapshot.
  if (await openDocumentBytes(input, name, path, newDocumentIdentity())) await startNewStoredDocument();
}

// A picked file for opening: a small one read whole; a large one as a source read in pieces,
// whose reads fail if the file changes meanwhile.
async function readForOpening(bridge, path) {
  const { size, version } = await bridge.fileVersion(path);
  if (size <= SMALL_FILE_BYTES) return bridge.readFile(path);
  return createFileSource({
    size,
    readRange: (offset, length) => bridge.readFileRange(path, offset, length, version),
    waitForStart: true,
  });
}

async function openFromFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  await openNewFile(bytes, file.name, null);
}

export async function chooseAndOpenDocument() {
  try {
    if (!isDesktopShell()) {
      elements.input.click();
      return;
    }
    const bridge = await loadBridge();
    const path = await bridge.open({ multiple: false, filters: [PDF_FILTER] });
    if (typeof path !== 'string') return;
    const input = await readForOpening(bridge, path);
    await openNewFile(input, fileNameOfPath(path), path);
  } catch (error) {
    // A failed dialog or read leaves everything as it was.
    console.error(error);
  }
}

// The file named on the program's command line, taken once per window: a later load of the
// page in the same window (back from the site) shows what its address names instead.
export function takeStartupFile() {
  const path = startupFile();
  if (typeof path !== 'string') return null;
  try {
    if (sessionStorage.getItem(STARTUP_TAKEN_KEY) !== null) return null;
    sessionStorage.setItem(STARTUP_TAKEN_KEY, '1');
  } catch (error) {
    console.error(error);
  }
  return path;
}

// Opens the file named on the command line as the open dialog does. A file that cannot be read
// (missing, no permission, not a local file) is told like one that does not load. A name that is
// not text reaches the page as a file URL, which is no path to suggest when saving.
export async function openStartupFile(path) {
  let input;
  try {
    input = await readForOpening(await loadBridge(), path);
  } catch (error) {
    console.error(error);
    reportOpenFailure();
    return;
  }
  await openNewFile(input, fileNameOfPath(path), path.startsWith('file:') ? null : path);
}

export function bindFileInput() {
  elements.input.addEventListener('change', () => {
    const file = elements.input.files?.[0];
    if (file) openFromFile(file).catch((error) => console.error(error));
    elements.input.value = '';
  });
}

export function bindDropOnWorkspace() {
  const workspace = elements.workspace;
  for (const type of ['dragenter', 'dragover']) {
    workspace.addEventListener(type, (event) => {
      event.preventDefault();
      workspace.classList.add('dragging');
    });
  }
  workspace.addEventListener('dragleave', (event) => {
    event.preventDefault();
    workspace.classList.remove('dragging');
  });
  workspace.addEventListener('drop', (event) => {
    event.preventDefault();
    workspace.classList.remove('dragging');
    const file = event.dataTransfer?.files?.[0];
    if (file) openFromFile(file).catch((error) => console.error(error));
  });
}
