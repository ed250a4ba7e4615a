// The copy of the working document as an incremental update written by the engine: the working
// bytes unchanged, then the form's values and the marks as added annotations (see
// core/added-annotations.js). A digitally signed document saved this way keeps its signature valid
// for the signed revision, and an encrypted one keeps its encryption: the engine encrypts what it
// adds with the document's own key.
import { addedAnnotations } from '../core/added-annotations.js';
import { hasFieldValues } from './form-fields.js';
import { engineModule } from './pdf-engine.js';
import { session } from './session.js';

// The engine's own prefix for annotations added through its storage; the numbers are far above
// those of its editors, which this program does not use.
const ADDED_KEY = 'pdfjs_internal_editor_';
const FIRST_ADDED_NUMBER = 900_000;
// The face the engine writes free text in, and faces with the same widths.
const SANS_FACES = '"Liberation Sans", Arimo, Helvetica, Arial, sans-serif';

let measuring = null;
function measureSans(line, size) {
  measuring ??= new OffscreenCanvas(1, 1).getContext('2d');
  measuring.font = `${size}px ${SANS_FACES}`;
  return measuring.measureText(line).width;
}

async function pageOrigins(pdfDocument, edits) {
  const origins = new Map();
  for (const index of new Set(edits.map((edit) => edit.page))) {
    if (!Number.isInteger(index) || index < 0 || index >= pdfDocument.numPages) continue;
    const page = await pdfDocument.getPage(index + 1);
    origins.set(index, [page.view[0], page.view[1]]);
  }
  return origins;
}

// The records of the session's marks, or null when one of them has no annotation of its own and
// the copy has to be a rewrite.
export async function marksAsAddedAnnotations(edits = session.annotations, pdfDocument = session.pdfDocument) {
  if (!pdfDocument) return null;
  const origins = await pageOrigins(pdfDocument, edits);
  return addedAnnotations(edits, (index) => origins.get(index) ?? null, measureSans);
}

function bytesOfBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

// What the engine's storage holds for one record. A picked image goes as a bitmap the engine
// encodes itself.
async function storedValue(record, types, number) {
  const { kind, ...fields } = record;
  const common = { ...fields, rotation: 0, deleted: false, id: `${ADDED_KEY}${number}` };
  if (kind === 'highlight') return { ...common, annotationType: types.HIGHLIGHT };
  if (kind === 'ink') return { ...common, annotationType: types.INK };
  if (kind === 'freetext') return { ...common, annotationType: types.FREETEXT };
  if (kind === 'drawing') return { ...common, annotationType: types.SIGNATURE, isSignature: true };
  const { image, ...rest } = common;
  const type = image.format === 'png' ? 'image/png' : 'image/jpeg';
  const bitmap = await createImageBitmap(new Blob([bytesOfBase64(image.data)], { type }));
  return { ...rest, annotationType: types.STAMP, bitmapId: `folvo_image_${number}`, bitmap };
}

// The incremental copy with the form's values and `records` (from marksAsAddedAnnotations). Without
// either, the working bytes themselves.
export async function incrementalCopy(records, pdfDocument = session.pdfDocument) {
  if (records.length === 0 && !hasFieldValues(pdfDocument)) return session.documentBytes.slice();
  const { AnnotationEditorType } = await engineModule();
  const storage = pdfDocument.annotationStorage;
  const keys = [];
  try {
    for (const [i, record] of records.entries()) {
      const number = FIRST_ADDED_NUMBER + i;
      const value = await storedValue(record, AnnotationEditorType, number);
      storage.setValue(`${ADDED_KEY}${number}`, value);
      keys.push(`${ADDED_KEY}${number}`);
    }
    return await pdfDocument.saveDocument();
  } catch (error) {
    throw Object.assign(new Error(`The incremental update could not be written: ${error?.message ?? error}`), {
      reason: records.length > 0 ? 'update' : 'form',
    });
  } finally {
    // The marks stay the editor's own: the engine's storage keeps only the form's values.
    for (const key of keys) storage.remove(key);
  }
}
