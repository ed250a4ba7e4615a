// Printing the document as it would be saved: the edits are flattened into a copy made in memory
// (as for saving), which the shell hands to the desktop's print dialog; in a browser, the copy's
// pages are drawn into a print-only layout and the browser's own print is asked for.
import { writeUntilUnchanged } from '../core/edits-during-write.js';
import { bus } from '../core/event-bus.js';
import { beginBusy, endBusy } from '../document/busy.js';
import { isDesktopShell, loadBridge } from '../document/desktop-bridge.js';
import { loadDocument, releaseDocument } from '../document/pdf-engine.js';
import { session } from '../document/session.js';
import { writeWorkingDocument } from '../output/writer.js';
import { setStatus, showToast } from '../ui/status.js';
import { buildPrintLayout, clearPrintLayout } from '../view/print-layout.js';

const PREPARING = 'Preparando la impresión…';
const FAILED = 'No se pudo imprimir el documento.';

async function editedCopy() {
  const bytesOnShow = session.documentBytes;
  const { bytes } = (
    await writeUntilUnchanged(
      // Printed, not kept: the copy for the printer needs no password.
      () => writeWorkingDocument({ operation: 'save', protection: 'remove' }),
      () => (session.documentBytes === bytesOnShow ? JSON.stringify(session.annotations) : null),
    )
  ).result;
  return bytes;
}

async function layOutForBrowser(bytes) {
  // The engine may take over the bytes it is given.
  const copy = await loadDocument(bytes.slice());
  try {
    return await buildPrintLayout(copy, {
      onProgress: (done, total) => setStatus(`${PREPARING} ${done} de ${total}`),
    });
  } finally {
    releaseDocument(copy).catch(() => {});
  }
}

// Announces `printended` ({ outcome: "printed" | "cancelled" | "failed" | "shown" }): "shown" when
// the browser's print was asked for (whether the user printed is the browser's to know).
export async function printDocument() {
  if (!session.documentBytes || !session.pdfDocument || session.bytesPending) return;
  const name = session.documentName || 'documento.pdf';
  let outcome = 'failed';
  let laidOut = false;
  beginBusy(PREPARING);
  try {
    const bytes = await editedCopy();
    if (isDesktopShell()) {
      const { printPdf } = await loadBridge();
      const answer = await printPdf(bytes, { title: name, currentPage: session.currentPage });
      outcome = answer?.outcome === 'printed' ? 'printed' : 'cancelled';
      setStatus(outcome === 'printed' ? 'Documento enviado a la impresora' : 'Impresión cancelada');
    } else {
      laidOut = (await layOutForBrowser(bytes)) !== null;
      setStatus(laidOut ? 'Documento listo para imprimir' : 'Impresión cancelada');
      outcome = laidOut ? 'shown' : 'cancelled';
    }
  } catch (error) {
    console.error(error);
    setStatus(FAILED);
    showToast(FAILED);
    clearPrintLayout();
  } finally {
    endBusy();
  }
  if (laidOut) {
    // The layout stays until the print is over (a browser whose print does not wait for it).
    window.addEventListener('afterprint', clearPrintLayout, { once: true });
    window.print();
  }
  bus.dispatch('printended', { outcome });
}
