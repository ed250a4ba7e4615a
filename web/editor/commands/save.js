// Saving the edited copy: the edits are flattened into a fresh rewrite of the working bytes and
// the result goes to the path picked in the shell's save dialog, or, in a browser, to a download.
// The session is not changed: the edits stay editable and the working bytes stay as they were.
//
// Form values are written by the engine as an incremental update after the original bytes. A
// digitally signed document whose changes are form values and marks that annotations can carry
// (highlights, strokes, plain text boxes, visual signatures) is saved that way alone, the marks as
// added annotations, so its signature still verifies the signed revision; any other change
// rewrites the file. Before a signed document is saved the user is told which of the two it will be.
import { writeUntilUnchanged } from '../core/edits-during-write.js';
import { bus } from '../core/event-bus.js';
import { missingCharacterStatus } from '../core/font-names.js';
import { storedOrder } from '../core/page-order.js';
import {
  SIGNED_BROKEN_TEXT,
  SIGNED_KEPT_TEXT,
  SIGNED_MARKS_KEPT_TEXT,
  editedCopyName,
  onlyCoveredText,
  saveFailureText,
} from '../core/texts.js';
import { formFacts } from '../document/form-fields.js';
import { incrementalCopy, marksAsAddedAnnotations } from '../document/incremental-copy.js';
import { beginBusy, endBusy } from '../document/busy.js';
import { PDF_FILTER, isDesktopShell, loadBridge } from '../document/desktop-bridge.js';
import { session } from '../document/session.js';
import { writeWorkingDocument } from '../output/writer.js';
import { isRedaction } from '../core/redaction.js';
import { redactionFacts } from '../document/redaction-facts.js';
import { askSaveProtection } from '../ui/protect-dialog.js';
import { askRedaction } from '../ui/redaction-dialog.js';
import { setStatus, showToast } from '../ui/status.js';
import { exportProtection } from './protect.js';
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

// Whether the copy can be an incremental update of the working bytes: the pages are as they were,
// the fields stay fields and every mark has an annotation of its own.
async function canWriteIncrementally(flattenFields) {
  const order = storedOrder(session.pageOrder, session.pdfDocument?.numPages ?? 0);
  return !flattenFields && order === null && (await marksAsAddedAnnotations()) !== null;
}

async function write({ flattenFields, marksAsAnnotations, incremental, protection, redaction }) {
  if (incremental) {
    const records = await marksAsAddedAnnotations();
    // A change made while the copy was written that no annotation can carry: the user agreed to
    // an update that keeps the signature, so nothing is written.
    if (!records)
      throw Object.assign(new Error('A change that needs a rewrite was made while saving'), { reason: 'signed' });
    return { bytes: await incrementalCopy(records) };
  }
  return writeWorkingDocument({ operation: 'save', flattenFields, marksAsAnnotations, protection, redaction });
}

// Before marks are applied the user is told what else may hold what they cover. Gives the
// choices ({ removeMetadata, removeAttachments }), {} without marks, or null when cancelled.
async function confirmRedaction() {
  const marks = session.annotations.filter(isRedaction);
  if (marks.length === 0) return {};
  let facts;
  // Reading the pages' text for repeats can take a moment on a long document.
  beginBusy('Revisando qué más guarda lo que tapan las zonas…');
  try {
    facts = await redactionFacts(session.pdfDocument, session.annotations);
  } catch (error) {
    console.warn('What else holds the marked text could not be read', error);
    facts = { metadata: true, attachments: 0, bookmarks: 0, layers: { total: 0, hidden: 0 }, repeated: [] };
  } finally {
    endBusy();
  }
  return askRedaction(marks.length, facts);
}

// `marksAsAnnotations`: highlights, strokes and new text are written as annotations other readers
// show, change and delete, instead of being painted into the pages.
export async function saveEditedCopy({ flattenFields = false, marksAsAnnotations = false } = {}) {
  // Every key typed on the page so far goes into the copy.
  flushTyping();
  if (!session.documentBytes || !session.pdfDocument || session.bytesPending) return;
  const { documentName, documentPath, documentBytes: bytesOnShow } = session;
  const { signed } = await formFacts(session.pdfDocument);
  const incremental = signed && (await canWriteIncrementally(flattenFields));
  const keptText = session.annotations.length > 0 ? SIGNED_MARKS_KEPT_TEXT : SIGNED_KEPT_TEXT;
  if (signed && !window.confirm(incremental ? keptText : SIGNED_BROKEN_TEXT)) {
    bus.dispatch('saveended', { outcome: 'cancelled' });
    return;
  }
  // A protected copy (the file's own protection, or one chosen for it) is saved with it unless
  // the user takes it off here. An incremental update keeps the file's own protection as it is.
  const redaction = incremental ? {} : await confirmRedaction();
  if (!redaction) {
    bus.dispatch('saveended', { outcome: 'cancelled' });
    return;
  }
  const offered = incremental ? null : exportProtection();
  let protection = 'remove';
  if (offered) {
    const answer = await askSaveProtection(offered.protection, { chosen: offered.chosen });
    if (!answer) {
      bus.dispatch('saveended', { outcome: 'cancelled' });
      return;
    }
    if (answer === 'protect') protection = offered.protection;
  }
  beginBusy('Preparando copia editada…');
  try {
    // An edit made while the copy is written goes into it: the copy is written again.
    const { bytes, covered = [] } = (
      await writeUntilUnchanged(
        () => write({ flattenFields, marksAsAnnotations, incremental, protection, redaction }),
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
    if (covered.length > 0) setStatus(onlyCoveredText(covered.length));
    else
      setStatus(
        redaction.removeMetadata !== undefined
          ? 'Copia guardada con las redacciones aplicadas'
          : 'Copia guardada correctamente',
      );
    showToast('PDF exportado con tus cambios.');
    bus.dispatch('saveended', { outcome: 'saved' });
  } catch (error) {
    console.error(error);
    if (error?.character) setStatus(missingCharacterStatus(error.character));
    else setStatus(error?.reason === 'redaction' && error.detail ? error.detail : 'No se pudo guardar la copia');
    showToast(saveFailureText(error?.reason));
    bus.dispatch('saveended', { outcome: 'failed', reason: error?.reason });
  } finally {
    endBusy();
  }
}
