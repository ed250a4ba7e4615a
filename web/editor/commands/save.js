// Saving the edited copy: the edits are flattened into a fresh rewrite of the working bytes and
// the result goes to the path picked in the shell's save dialog, or, in a browser, to a download.
// The session is not changed: the edits stay editable and the working bytes stay as they were.
import { writeUntilUnchanged } from '../core/edits-during-write.js';
import { bus } from '../core/event-bus.js';
import { editedCopyName, saveFailureText } from '../core/texts.js';
import { beginBusy, endBusy } from '../document/busy.js';
import { PDF_FILTER, isDesktopShell, loadBridge } from '../document/desktop-bridge.js';
import { session } from '../document/session.js';
import { writeWorkingDocument } from '../output/writer.js';
import { setStatus, showToast } from '../ui/status.js';
import { flushTyping } from './typing.js';
const REVOKE_AFTER_MS = 1000;

function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
}

export async function saveEditedCopy() {
  // Every key typed on the page so far goes into the copy.
  flushTyping();
  if (!session.documentBytes || !session.pdfDocument || session.bytesPending) return;
  const { documentName, documentPath, documentBytes: bytesOnShow } = session;
  beginBusy('Preparando copia editada…');
  try {
    // An edit made while the copy is written goes into it: the copy is written again.
    const { bytes } = (
      await writeUntilUnchanged(
        () => writeWorkingDocument({ operation: 'save' }),
        () => (session.documentBytes === bytesOnShow ? JSON.stringify(session.annotations) : null),
      )
    ).result;
    const name = editedCopyName(documentName);
    if (isDesktopShell()) {
      const { save, writeFile } = await loadBridge();
      const defaultPath = documentPath ? editedCopyName(documentPath) : name;
      const path = await save({ defaultPath, filters: [PDF_FILTER] });
      // Cancelled: nothing is written and nothing is said.
      if (typeof path !== 'string') {
        bus.dispatch('saveended', { outcome: 'cancelled' });
        return;
      }
      await writeFile(path, bytes);
    } else {
      download(bytes, name);
    }
    setStatus('Copia guardada correctamente');
    showToast('PDF exportado con tus cambios.');
    bus.dispatch('saveended', { outcome: 'saved' });
  } catch (error) {
    console.error(error);
    setStatus('No se pudo guardar la copia');
    showToast(saveFailureText(error?.reason));
    bus.dispatch('saveended', { outcome: 'failed', reason: error?.reason });
  } finally {
    endBusy();
  }
}
