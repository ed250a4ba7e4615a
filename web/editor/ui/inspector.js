// The inspector: its fields show the selected text edit, and what the user does in them goes to
// the handlers the commands give (`bindInspector`).
import { bus } from '../core/event-bus.js';
import { editLook, fontForEdit, fontLabel } from '../core/font-names.js';
import { fontSizeForInspector } from '../core/texts.js';
import { selectedEdit } from '../document/edits.js';
import { elements } from '../view/elements.js';

function fillInspector(item) {
  const size = fontSizeForInspector(item.size);
  elements.annotationText.value = item.text;
  elements.fontSize.value = String(size);
  elements.fontSizeValue.textContent = `${size} pt`;
  const look = editLook(item);
  elements.fontFamily.value = item.family ?? (item.fontName ? 'own' : look.family);
  elements.fontBold.checked = look.bold;
  elements.fontItalic.checked = look.italic;
}

// The font the writer will draw the selected text with.
function showFontInUse(item) {
  const text = item ? fontLabel(fontForEdit(item)) : '';
  elements.fontInUse.textContent = text;
  elements.fontInUse.title = item?.fontName ? `Fuente del texto: ${item.fontName}` : '';
}

// Back to what the page starts with: an opening leaves nothing of the previous file in it.
export function resetInspector() {
  elements.annotationText.value = elements.annotationText.defaultValue;
  elements.fontSize.value = elements.fontSize.defaultValue;
  elements.fontSizeValue.textContent = `${elements.fontSize.value} pt`;
  elements.fontFamily.value = 'own';
  elements.fontBold.checked = false;
  elements.fontItalic.checked = false;
  showFontInUse(null);
}

// Changes that select an edit refill the inspector; refilling it while the user types in it
// would move the caret, so a change of the edit being typed does not.
const SELECTING = new Set(['add', 'select']);

// `handlers`: { text(value), size(value), color(value), font(fields), fieldLeft() }; font gets one
// of { family }, { bold } and { italic }.
export function bindInspector(handlers) {
  bus.on('editschanged', (change) => {
    const selected = selectedEdit();
    const refill = SELECTING.has(change.type) || (change.type === 'put' && change.refill);
    const textual = selected && (selected.kind === 'replacement' || selected.kind === 'text');
    if (refill && textual) fillInspector(selected);
    showFontInUse(textual ? selected : null);
  });
  elements.fontFamily.addEventListener('change', () => handlers.font({ family: elements.fontFamily.value }));
  elements.fontBold.addEventListener('change', () => handlers.font({ bold: elements.fontBold.checked }));
  elements.fontItalic.addEventListener('change', () => handlers.font({ italic: elements.fontItalic.checked }));
  elements.annotationText.addEventListener('input', () => handlers.text(elements.annotationText.value));
  // The readout follows the range even with nothing selected.
  elements.fontSize.addEventListener('input', () => {
    elements.fontSizeValue.textContent = `${elements.fontSize.value} pt`;
  });
  elements.fontSize.addEventListener('input', () => handlers.size(Number(elements.fontSize.value)));
  elements.color.addEventListener('change', () => handlers.color(elements.color.value));
  for (const field of [elements.annotationText, elements.fontSize, elements.color]) {
    field.addEventListener('change', () => handlers.fieldLeft());
    field.addEventListener('blur', () => handlers.fieldLeft());
  }
}
