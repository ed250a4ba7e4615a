// The form of the working document: its field values live in the engine document's own storage
// (what the engine's form layer shows and its incremental writer saves); this module reads them as
// a plain record, puts values back (undo, redo, a stored revision) and announces every change put
// in place from outside the form layer as `formvalueschanged`. It also tells what kind of form the
// document has and whether it carries a digital signature, once per document.
import { bus } from '../core/event-bus.js';
import { fieldValuesOf, formKind } from '../core/form-values.js';
import { session } from './session.js';

// Per engine document: { kind, signed, fieldCount }, once known.
const facts = new WeakMap();
// Per engine document: the ids of the fields the user (or a stored state) gave a value. The form
// layer also puts values in the storage that nobody changed (a radio group's own state); only
// these count as the document's values.
const touched = new WeakMap();

function touchedIds(pdfDocument) {
  if (!touched.has(pdfDocument)) touched.set(pdfDocument, new Set());
  return touched.get(pdfDocument);
}

// The form layer's report of ids whose values the user changed.
export function noteFieldChange(ids, pdfDocument = session.pdfDocument) {
  if (!pdfDocument) return;
  for (const id of ids) touchedIds(pdfDocument).add(id);
}

function storageOf(pdfDocument = session.pdfDocument) {
  return pdfDocument?.annotationStorage ?? null;
}

export function currentFieldValues(pdfDocument = session.pdfDocument) {
  const storage = storageOf(pdfDocument);
  if (!storage || !touched.has(pdfDocument)) return {};
  const ids = touchedIds(pdfDocument);
  return fieldValuesOf([...storage].filter(([id]) => ids.has(id)));
}

// Every field entry of the storage, also those nobody changed: what a change is measured against.
export function storedFieldEntries(pdfDocument = session.pdfDocument) {
  const storage = storageOf(pdfDocument);
  return storage ? fieldValuesOf(storage) : {};
}

export function hasFieldValues(pdfDocument = session.pdfDocument) {
  return Object.keys(currentFieldValues(pdfDocument)).length > 0;
}

// Stores what a field element of the form layer shows, when the storage holds another value for
// it (the engine's layer does not store every kind of field's input itself: a list's choice).
export function storeShownValue(id, value) {
  const storage = storageOf();
  if (!storage || typeof id !== 'string') return;
  if (JSON.stringify(storage.getRawValue(id)?.value) === JSON.stringify(value)) return;
  storage.setValue(id, { ...storage.getRawValue(id), value });
}

// Puts entries in place (null: back to the document's own value) and announces them.
export function applyFieldValues(entries) {
  const storage = storageOf();
  if (!storage) return;
  noteFieldChange(Object.keys(entries));
  for (const [id, entry] of Object.entries(entries)) {
    if (entry === null) storage.remove(id);
    else storage.setValue(id, structuredClone(entry));
  }
  bus.dispatch('formvalueschanged', { ids: Object.keys(entries) });
}

// Replaces every value with those of a stored state (none: the document's own).
export function replaceFieldValues(values) {
  const storage = storageOf();
  if (!storage) return;
  const cleared = {};
  for (const id of Object.keys(currentFieldValues())) cleared[id] = null;
  applyFieldValues({ ...cleared, ...values });
}

// What the document's form is: { kind ("none", "acroform", "hybrid", "xfa-only"), signed,
// fieldCount }. A document the engine cannot read the form of counts as having none.
export async function formFacts(pdfDocument = session.pdfDocument) {
  if (!pdfDocument) return { kind: 'none', signed: false, fieldCount: 0 };
  if (!facts.has(pdfDocument)) {
    facts.set(
      pdfDocument,
      (async () => {
        const [fields, metadata] = await Promise.all([
          pdfDocument.getFieldObjects().catch(() => null),
          pdfDocument.getMetadata().catch(() => null),
        ]);
        let fieldCount = 0;
        let signed = false;
        for (const widgets of fields?.values?.() ?? []) {
          for (const widget of widgets) {
            if (widget?.type === 'signature') signed = true;
            else fieldCount += 1;
          }
        }
        return { kind: formKind(metadata?.info, fieldCount), signed, fieldCount };
      })(),
    );
  }
  return facts.get(pdfDocument);
}

// The working bytes with the field values written in, as the engine writes them: an incremental
// update after the original bytes, which keeps their encryption and their signatures, with an
// appearance for every value. Without values, the working bytes themselves.
export async function bytesWithFieldValues() {
  const pdfDocument = session.pdfDocument;
  if (!pdfDocument || !hasFieldValues(pdfDocument)) return session.documentBytes;
  try {
    return await pdfDocument.saveDocument();
  } catch (error) {
    throw Object.assign(new Error(`The form values could not be written: ${error?.message ?? error}`), {
      reason: 'form',
    });
  }
}

// The names of the document's own form fields, as the engine reads them (none when it cannot).
export async function documentFieldNames(pdfDocument = session.pdfDocument) {
  if (!pdfDocument) return [];
  const fields = await pdfDocument.getFieldObjects().catch(() => null);
  if (!fields) return [];
  return fields instanceof Map ? [...fields.keys()] : Object.keys(fields);
}
