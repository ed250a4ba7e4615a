// Form field values as the editor keeps them: a plain record from the engine's field id ("12R") to
// the value the engine stores for that widget ({ value: "text" }, { value: true }, { value: ["a"] }).
// Pure: the changes between two such records, the history command that puts one change in place
// and takes it back, and the stored text of the values in a library record.

export const FIELD_VALUE_LABEL = 'Campo rellenado';

// Ids of the engine's own editor entries in the same storage; they are never field values.
export const EDITOR_KEY_PREFIX = 'pdfjs_internal_editor_';

function plainValue(value) {
  if (typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value);
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

// A stored entry as it may be put back: an object with a plain `value` (other members the engine
// keeps beside it, such as `formattedValue`, pass when they are plain too). Anything else: null.
export function cleanEntry(entry) {
  if (!entry || typeof entry !== 'object' || Array.isArray(entry) || !plainValue(entry.value)) return null;
  const clean = {};
  for (const [key, value] of Object.entries(entry)) {
    if (value === null || plainValue(value)) clean[key] = Array.isArray(value) ? [...value] : value;
  }
  return clean;
}

function isFieldId(id) {
  return typeof id === 'string' && id.length > 0 && id.length <= 64 && !id.startsWith(EDITOR_KEY_PREFIX);
}

// The field entries of the engine's storage (any iterable of [id, entry]), as a plain record.
export function fieldValuesOf(entries) {
  const values = {};
  for (const [id, entry] of entries) {
    if (!isFieldId(id)) continue;
    const clean = cleanEntry(entry);
    if (clean) values[id] = clean;
  }
  return values;
}

function sameEntry(a, b) {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}

// What changed from `before` to `after`: { before, after } holding only the ids whose entry is not
// the same (an id missing on one side holds null there). Null when nothing changed.
export function valueChange(before, after) {
  const change = { before: {}, after: {} };
  let changed = false;
  for (const id of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (sameEntry(before[id], after[id])) continue;
    change.before[id] = before[id] ?? null;
    change.after[id] = after[id] ?? null;
    changed = true;
  }
  return changed ? change : null;
}

// The history command of one change. `apply(entries)` puts the entries in place (null: the id goes
// back to the document's own value). Typing into one field is one step: commands with the same
// `mergeKey` merge, keeping the earliest `before` of every id.
export function fieldValueCommand(change, apply, mergeKey) {
  const command = {
    label: FIELD_VALUE_LABEL,
    change,
    mergeKey,
    run: () => apply(change.after),
    undo: () => apply(change.before),
    merge: (next) =>
      fieldValueCommand(
        {
          before: { ...next.change.before, ...change.before },
          after: { ...change.after, ...next.change.after },
        },
        apply,
        mergeKey,
      ),
  };
  return command;
}

// The values as a library record stores them: JSON text of the plain record, or null when there
// are none (a record without them opens as before).
export function formValuesText(values) {
  return Object.keys(values).length > 0 ? JSON.stringify(values) : null;
}

// The values of a stored record's text; an older record (no text), text that is not JSON or holds
// something else gives none, and entries that are not plain values are left out.
export function parseFormValues(text) {
  if (typeof text !== 'string') return {};
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
  return fieldValuesOf(Object.entries(parsed));
}

// Whether a form can be filled here, from the engine's document information and the number of
// fields it found: "none" (no form), "acroform", "hybrid" (an XFA form with its AcroForm fallback,
// which is what is filled) or "xfa-only" (nothing here can fill it).
export function formKind(info, fieldCount) {
  const xfa = info?.IsXFAPresent === true;
  const fields = fieldCount > 0;
  if (xfa) return fields ? 'hybrid' : 'xfa-only';
  return fields ? 'acroform' : 'none';
}
