// Filling in the form: every value the user gives a field in the form layer becomes a command of
// the history (typing into one field is one step until it loses the focus; a tick, a radio choice
// or a list choice is one step each), and a snapshot of the library follows. The engine's form
// layer has stored the value by the time the input reaches the layer, so a change is what differs
// between the storage before and after it.
import { bus } from '../core/event-bus.js';
import { FIELD_VALUE_LABEL, fieldValueCommand, valueChange } from '../core/form-values.js';
import { XFA_HYBRID_TEXT, XFA_ONLY_TEXT } from '../core/texts.js';
import {
  applyFieldValues,
  formFacts,
  noteFieldChange,
  storeShownValue,
  storedFieldEntries,
} from '../document/form-fields.js';
import { commandHistory } from '../document/history.js';
import { session } from '../document/session.js';
import { scheduleSnapshot } from '../library/autosave.js';
import { formLayer } from '../view/form-layer.js';

let baseline = {};

function typedInto(target) {
  if (target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && !['checkbox', 'radio'].includes(target.type);
}

// What the element shows goes into the storage first: for a radio button, the state of every
// button of its group on the page.
function storeShown(target) {
  if (target instanceof HTMLSelectElement) {
    storeShownValue(
      target.dataset.elementId,
      [...target.selectedOptions].map((option) => option.value),
    );
  } else if (target instanceof HTMLInputElement && target.type === 'radio') {
    for (const radio of formLayer().querySelectorAll('input[type="radio"]')) {
      if (radio.name === target.name) storeShownValue(radio.dataset.elementId, radio.checked);
    }
  } else if (target instanceof HTMLInputElement && target.type === 'checkbox') {
    storeShownValue(target.dataset.elementId, target.checked);
  } else if (typedInto(target)) {
    storeShownValue(target.dataset.elementId, target.value);
  }
}

function recordChange(event) {
  if (!session.pdfDocument) return;
  storeShown(event.target);
  const after = storedFieldEntries();
  const change = valueChange(baseline, after);
  baseline = after;
  if (!change) return;
  noteFieldChange(Object.keys(change.after));
  const id = event.target?.dataset?.elementId;
  const mergeKey = typedInto(event.target) && id ? `field:${id}` : undefined;
  commandHistory.push(fieldValueCommand(change, applyFieldValues, mergeKey));
  scheduleSnapshot(FIELD_VALUE_LABEL);
}

export function bindFormFilling() {
  bindFormNotices();
  const layer = formLayer();
  layer.addEventListener('input', recordChange);
  layer.addEventListener('change', recordChange);
  // Leaving a field ends its typing step.
  layer.addEventListener('focusout', () => commandHistory.seal());
  // What the storage holds once the fields are in place is what the next change starts from (the
  // layer may have put values there itself while drawing).
  bus.on('formlayerdrawn', () => {
    baseline = storedFieldEntries();
  });
}

// What the user is told about a form that cannot be filled here (XFA only), or whose AcroForm
// version is what is filled (an XFA form that carries one), once the opening has ended (its own
// "Documento listo" comes first).
function bindFormNotices() {
  bus.on('documentopened', () => {
    delete formLayer().dataset.form;
  });
  bus.on('openingended', ({ outcome }) => {
    const pdfDocument = session.pdfDocument;
    if (outcome !== 'shown' || !pdfDocument) return;
    formFacts(pdfDocument)
      .then(({ kind }) => {
        if (session.pdfDocument !== pdfDocument) return;
        formLayer().dataset.form = kind;
        if (kind === 'xfa-only') bus.dispatch('notice', { status: XFA_ONLY_TEXT, toast: XFA_ONLY_TEXT });
        else if (kind === 'hybrid') bus.dispatch('notice', { status: XFA_HYBRID_TEXT, toast: XFA_HYBRID_TEXT });
      })
      .catch((error) => console.warn('Form not read', error));
  });
}
