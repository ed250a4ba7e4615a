// Page operations: appending all pages of another PDF after the last page, and deleting the page
// on show. Each one flattens the edits into the working document first, changes its pages with
// the writer and reopens the result as the new working bytes; the file on disk is not touched.
import { isDesktopShell, loadBridge } from './desktop-bridge.js';
import { elements } from './elements.js';
import { closeMenu, refreshControls, setBusy, setStatus, showToast } from './feedback.js';
import { saveSnapshot, storedIdentity } from './library/snapshots.js';
import { goToPage } from './navigation.js';
import { openDocumentBytes } from './opening.js';
import { pageCount, session } from './session.js';
import { appendedStatusText, appendedToastText, fileNameOfPath } from './texts.js';
import { writeWorkingDocument } from './writer.js';

const PDF_FILTER = { name: 'Documento PDF', extensions: ['pdf'] };

// The document an operation started on, to put its result in place only over that document: a
// file opened while the operation ran stays, and the result goes under the stored id it began with.
function operationSource() {
  return { bytes: session.documentBytes, identity: storedIdentity() };
}

async function reopenResult(source, written, documentName, documentPath) {
  if (session.documentBytes !== source.bytes) {
    console.warn('Another document was opened while the page operation ran; its result is dropped');
    return false;
  }
  return openDocumentBytes(written, documentName, documentPath, source.identity);
}

export async function appendDocumentBytes(bytes, name) {
  if (!session.pdfDocument || !session.documentBytes || session.bytesPending) return;
  setBusy(true, `Añadiendo ${name}…`);
  try {
    const page = session.currentPage;
    const { documentName, documentPath } = session;
    const source = operationSource();
    // The edits are painted into the pages first; the other file's bytes are copied, not taken.
    const { bytes: written, count } = await writeWorkingDocument({ operation: 'append', other: bytes });
    // A failed reopening has said so itself.
    if (!(await reopenResult(source, written, documentName, documentPath))) return;
    await goToPage(page);
    await saveSnapshot(`Añadido: ${name}`);
    showToast(appendedToastText(count));
    setStatus(appendedStatusText(count, name));
  } catch (error) {
    console.error(error);
    showToast('No se pudo añadir ese PDF. Comprueba que no esté protegido.');
    setStatus('Error al añadir el documento');
  } finally {
    setBusy(false);
    refreshControls();
  }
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
  const input = elements.appendInput;
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    if (file) appendFromFile(file).catch((error) => console.error(error));
    // The read has started: clearing lets the same file be chosen again.
    input.value = '';
  });
}

export async function deleteCurrentPage() {
  closeMenu();
  // The last page of a document is never deleted.
  if (!session.pdfDocument || !session.documentBytes || session.bytesPending || pageCount() <= 1) return;
  const index = session.currentPage;
  const number = index + 1;
  setBusy(true, `Eliminando página ${number}…`);
  try {
    const { documentName, documentPath } = session;
    const source = operationSource();
    // The edits of the page being deleted are painted into it and go with it.
    const { bytes: written, count: remaining } = await writeWorkingDocument({ operation: 'delete', index });
    if (!(await reopenResult(source, written, documentName, documentPath))) return;
    await goToPage(Math.min(index, remaining - 1));
    await saveSnapshot(`Página ${number} eliminada`);
    showToast(`Página ${number} eliminada del borrador.`);
    setStatus('Página eliminada · el archivo original no se modificó');
  } catch (error) {
    console.error(error);
    showToast('No se pudo eliminar la página.');
    setStatus('Error al eliminar la página');
  } finally {
    setBusy(false);
    refreshControls();
  }
}
