// The inspector: its fields show the selected text edit, and what the user does in them goes to
// the handlers the commands give (`bindInspector`).
import { bus } from '../core/event-bus.js';
import { editLook, firstNonWinAnsi, fontForEdit, fontLabel, ownFontLabel, wantsOwnFont } from '../core/font-names.js';
import { fontSizeForInspector } from '../core/texts.js';
import { isDesktopShell, loadBridge } from '../document/desktop-bridge.js';
import { selectedEdit } from '../document/edits.js';
import { ownFontNamesFor } from '../output/writer.js';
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

// In the shell, the installed faces the writer would draw an edit with (output/system-fonts.js),
// by what decides them: the run's font, the look and the characters beyond Windows-1252.
const installedLabels = new Map();
let shown = 0;

function installedLabel(item, ownLabel) {
  const wide = [...new Set(item.text ?? '')].filter((character) => firstNonWinAnsi(character) !== null).join('');
  const key = JSON.stringify([item.fontName ?? '', item.family ?? '', editLook(item), wide, item.kind]);
  if (!installedLabels.has(key)) {
    const edit = { ...item, id: 'shown', dirty: true };
    const label = Promise.all([loadBridge(), import('../output/system-fonts.js'), import('../output/fonts.js')])
      .then(async ([bridge, { planSystemFonts, installedFacesLabel }, { fontFilesFrom }]) => {
        const found = await planSystemFonts([edit], {
          bridge,
          loadFontFile: fontFilesFrom(new URL('/fonts/', document.baseURI).href),
        });
        return installedFacesLabel(found, edit, ownLabel);
      })
      .catch((error) => {
        console.warn('The installed fonts could not be looked up', error);
        installedLabels.delete(key);
        return ownLabel;
      });
    installedLabels.set(key, label);
  }
  return installedLabels.get(key);
}

// Whether a save would draw a retyped run in its own embedded font (the writer reads the
// document for it), by what decides it: the run's place and font, the look and the characters.
// Gives the font's base name, or null.
const ownFontChecks = new Map();

function ownFontName(item) {
  if (!wantsOwnFont(item)) return null;
  const characters = [...new Set(item.text)].sort().join('');
  const place = [item.page, item.x, item.y, item.width, item.size].map((value) => Number(value).toFixed(2));
  const key = JSON.stringify([place, item.fontName, item.family ?? '', editLook(item), characters]);
  if (!ownFontChecks.has(key)) {
    const edit = { ...item, id: 'shown', dirty: true };
    const check = ownFontNamesFor([edit])
      .then((names) => names.shown ?? null)
      .catch((error) => {
        console.warn('The run\u2019s own font could not be checked', error);
        ownFontChecks.delete(key);
        return null;
      });
    ownFontChecks.set(key, check);
  }
  return ownFontChecks.get(key);
}

// The font the writer will draw the selected text with: the run's own when it draws the new text,
// else the standard or bundled face (in the shell, the installed faces).
function showFontInUse(item) {
  const text = item ? fontLabel(fontForEdit(item)) : '';
  const turn = ++shown;
  elements.fontInUse.textContent = text;
  elements.fontInUse.title = item?.fontName ? `Fuente del texto: ${item.fontName}` : '';
  if (!item) return;
  const own = ownFontName(item);
  const installed = isDesktopShell() ? installedLabel(item, text) : null;
  if (!own && !installed) return;
  Promise.all([own, installed]).then(([ownName, label]) => {
    // A later edit or selection shows its own.
    if (turn !== shown) return;
    elements.fontInUse.textContent = ownName ? ownFontLabel(ownName) : (label ?? text);
  });
}

// Back to what the page starts with: an opening leaves nothing of the previous file in it.
export function resetInspector() {
  elements.annotationText.value = elements.annotationText.defaultValue;
  elements.fontSize.value = elements.fontSize.defaultValue;
  elements.fontSizeValue.textContent = `${elements.fontSize.value} pt`;
  elements.fontFamily.value = 'own';
  elements.fontBold.checked = false;
  elements.fontItalic.checked = false;
  ownFontChecks.clear();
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
