// Opening a PDF: the shell's open dialog, the hidden file input, a file dropped on the workspace,
// and openDocumentBytes, the one path by which the working document is replaced.
import { drawAnnotations } from './annotations.js';
import { isDesktopShell, loadBridge } from './desktop-bridge.js';
import { clearEdits } from './edits.js';
import { elements } from './elements.js';
import { refreshControls, setBusy, setStatus, showToast } from './feedback.js';
import { startNewStoredDocument } from './library/snapshots.js';
import { loadDocument } from './pdf-engine.js';
import { cancelRender, clearCanvas, renderCurrentPage } from './render.js';
import { session } from './session.js';
import { documentMetaText, fileNameOfPath, isPdfName } from './texts.js';
import { drawTextTargets } from './text-targets.js';
import { buildThumbnails } from './thumbnails.js';

const PDF_FILTER = { name: 'Documento PDF', extensions: ['pdf'] };

export async function openDocumentBytes(bytes, name, path = null) {
  if (!isPdfName(name)) {
    showToast('Selecciona un archivo PDF válido.');
    return false;
  }
  setBusy(true, 'Abriendo documento…');
  try {
    const previous = session.pdfDocument;
    session.renderGeneration += 1;
    await cancelRender();
    // The engine takes over the buffer it is given: it always gets its own copy.
    const loaded = await loadDocument(bytes.slice());
    if (loaded.numPages === 0) {
      // Nothing to show or edit: refused like a file that does not load, and the previous
      // document stays.
      await loaded.destroy();
      throw new Error('The document has no pages');
    }
    session.pdfDocument = loaded;
    if (previous) {
      try {
        await previous.destroy();
      } catch (error) {
        console.warn('No se pudo liberar el documento anterior', error);
      }
    }
    session.documentBytes = bytes.slice();
    session.documentPath = path;
    session.documentName = name;
    session.textTargetsByPage.clear();
    clearEdits();
    session.currentPage = 0;
    session.zoom = 1;

    elements.grid.dataset.empty = 'false';
    elements.empty.hidden = true;
    elements.documentView.hidden = false;
    elements.fileName.textContent = name;
    elements.detailFile.textContent = name;
    elements.meta.textContent = documentMetaText(loaded.numPages, bytes.byteLength);
    elements.pageCount.textContent = String(loaded.numPages);
    elements.pageTotal.textContent = String(loaded.numPages);
    // Nothing of the previous document stays on the stage, even when the first render fails.
    clearCanvas();
    drawTextTargets();
    drawAnnotations();

    buildThumbnails();
    await renderCurrentPage();
    setStatus('Documento listo');
    return true;
  } catch (error) {
    console.error(error);
    showToast('No se pudo abrir el PDF. El archivo puede estar dañado o protegido.');
    setStatus('Error al abrir el documento');
    return false;
  } finally {
    setBusy(false);
    refreshControls();
  }
}

async function openNewFile(bytes, name, path) {
  if (await openDocumentBytes(bytes, name, path)) await startNewStoredDocument();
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
    const { open, readFile } = await loadBridge();
    const path = await open({ multiple: false, filters: [PDF_FILTER] });
    if (typeof path !== 'string') return;
    const bytes = await readFile(path);
    await openNewFile(bytes, fileNameOfPath(path), path);
  } catch (error) {
    // A failed dialog or read leaves everything as it was.
    console.error(error);
  }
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
