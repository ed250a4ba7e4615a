// Pure rules of the editing tools: the size of a new highlight, where a pasted edit lands, the
// snapshot label of a new edit and what a key press does. No DOM here: the tools apply them.

// A new highlight is at most this many CSS pixels wide and high at the zoom at which it is made.
export const HIGHLIGHT_MAX_WIDTH_PX = 150;
export const HIGHLIGHT_MAX_HEIGHT_PX = 24;
// How a highlight and a stroke look in a copy: the highlight's colour (components 0…1) over the
// page at its opacity, the stroke's line width in PDF units.
export const HIGHLIGHT_LOOK = Object.freeze({ color: Object.freeze([1, 0.82, 0.18]), opacity: 0.35 });
export const STROKE_WIDTH = 1.8;
// Pasted edits move this many PDF units right and down from what was copied.
export const PASTE_OFFSET = 12;

// `point`: the click in PDF units; `shown`: the page's unrotated size on screen in CSS pixels
// ({ width, height }); `pageSize`: the view box size in PDF units ({ x, y }). The box starts at
// the click, is centred on it vertically, ends at the page's right edge at the latest and is
// never taller than the distance from the click down to the page's lower edge.
export function highlightBox(point, shown, pageSize) {
  const width = Math.min(pageSize.x - point.x, (HIGHLIGHT_MAX_WIDTH_PX / shown.width) * pageSize.x);
  const height = Math.min(point.y, (HIGHLIGHT_MAX_HEIGHT_PX / shown.height) * pageSize.y);
  return { x: point.x, y: point.y - height / 2, width, height };
}

// The edit that pasting `item` on page `page` adds, with the id `id`. A replacement pastes as a
// free text; every other kind as a copy of itself, moved.
export function pastedEdit(item, page, id) {
  if (item.kind === 'replacement') {
    return {
      id,
      kind: 'text',
      page,
      x: item.x + PASTE_OFFSET,
      y: item.y - PASTE_OFFSET,
      text: item.text,
      size: item.size,
      color: item.color,
    };
  }
  const copy = structuredClone(item);
  copy.id = id;
  copy.page = page;
  if (item.kind === 'stroke') {
    copy.points = copy.points.map((p) => ({ x: p.x + PASTE_OFFSET, y: p.y - PASTE_OFFSET }));
  } else {
    copy.x += PASTE_OFFSET;
    copy.y -= PASTE_OFFSET;
    // A highlight of selected text moves its line boxes with it.
    if (Array.isArray(copy.rects)) {
      copy.rects = copy.rects.map((box) => ({ ...box, x: box.x + PASTE_OFFSET, y: box.y - PASTE_OFFSET }));
    }
  }
  return copy;
}

export function addedLabel(kind) {
  if (kind === 'highlight') return 'Resaltado añadido';
  if (kind === 'stroke') return 'Trazo añadido';
  if (kind === 'redaction') return 'Zona de redacción marcada';
  if (kind === 'signature') return 'Firma colocada';
  if (kind === 'field') return 'Campo añadido';
  return 'Texto añadido';
}

const TOOL_KEYS = { v: 'select', t: 'text', h: 'highlight', d: 'draw', r: 'redact', c: 'field' };

// Zoom keys, with Ctrl (or Cmd): by the character typed, and by the physical key for the numeric
// keypad and for layouts whose plus needs Shift. Ctrl+2 fits the page's width and Ctrl+3 the whole
// page, as in the common desktop readers.
const ZOOM_KEYS = {
  '+': 'in',
  '=': 'in',
  Add: 'in',
  '-': 'out',
  _: 'out',
  Subtract: 'out',
  0: 'fit',
  2: 'width',
  3: 'page',
};
const ZOOM_CODES = {
  NumpadAdd: 'in',
  NumpadSubtract: 'out',
  Numpad0: 'fit',
  Digit0: 'fit',
  Digit2: 'width',
  Numpad2: 'width',
  Digit3: 'page',
  Numpad3: 'page',
};

// Page keys, without Ctrl, Alt or Shift (Shift only turns Space around). A "screen" move scrolls
// the page by almost a view first and turns the page at its edge; a "line" move scrolls by a
// line first and turns at the edge too. Left and right turn pages unless the page is wider than
// the view, when they scroll it sideways.
const PAGE_KEYS = {
  PageDown: 'screen-down',
  PageUp: 'screen-up',
  ' ': 'screen-down',
  Home: 'first',
  End: 'last',
  ArrowDown: 'line-down',
  ArrowUp: 'line-up',
  ArrowRight: 'next',
  ArrowLeft: 'previous',
};

// What a key press does. `press`: { key, code, ctrl, meta, shift, alt, target, selected,
// clipboard, modal, overlay, wide, findOpen, textSelected }, where `target` is "input",
// "textarea", "select", "button" or "other" (where the key was pressed), `selected` whether an
// edit is selected, `clipboard` whether something was copied, `modal` whether a modal dialog is
// open, `overlay` whether a modal dialog or the menu is open, `wide` whether the page on show is
// wider than the view (it scrolls sideways), `findOpen` whether the find bar is open and
// `textSelected` whether text of the page is selected. Gives { action, tool?, zoom?, move?,
// find?, preventDefault } or null. The checks run in a fixed order; the first that applies
// decides.
export function keyAction(press) {
  // A modal dialog owns the keyboard: no key reaches the editor behind it (Escape closes the
  // dialog, Tab and Enter work its buttons).
  if (press.modal) return null;
  const command = Boolean(press.ctrl || press.meta);
  const inField = press.target === 'input' || press.target === 'textarea' || press.target === 'select';
  const key = String(press.key).toLowerCase();
  // Ctrl+F and F3 find from anywhere, also from a field; Escape closes the find bar.
  if (command && key === 'f' && !press.alt && !press.shift)
    return { action: 'find', find: 'find-open', preventDefault: true };
  if (press.key === 'F3' && !command && !press.alt) {
    return { action: 'find', find: press.shift ? 'find-previous' : 'find-next', preventDefault: true };
  }
  if (press.key === 'Escape' && press.findOpen) return { action: 'find', find: 'find-close', preventDefault: false };
  // Text selected on the page is copied by the page itself, before any selected edit.
  if (command && key === 'c' && press.textSelected && !inField) return null;
  if (command && key === 'c' && press.selected && !inField) return { action: 'copy', preventDefault: true };
  if (command && key === 'v' && press.clipboard && !inField) return { action: 'paste', preventDefault: true };
  if (command && key === 'o') return { action: 'open', preventDefault: true };
  if (command && key === 's') return { action: 'save', preventDefault: true };
  if (command && key === 'p' && !press.shift) return { action: 'print', preventDefault: true };
  if (command && ((key === 'z' && press.shift) || (key === 'y' && !press.shift))) {
    return { action: 'redo', preventDefault: true };
  }
  if (command && key === 'z') return { action: 'undo', preventDefault: true };
  if (
    (press.key === 'Delete' || press.key === 'Backspace') &&
    press.selected &&
    press.target !== 'input' &&
    press.target !== 'textarea'
  ) {
    return { action: 'delete', preventDefault: false };
  }
  const zoom = command && !press.alt && (ZOOM_CODES[press.code] ?? ZOOM_KEYS[press.key]);
  // A field has no use for Ctrl+plus, Ctrl+minus or Ctrl+0: they zoom from there as well.
  if (zoom) return press.overlay ? null : { action: 'zoom', zoom, preventDefault: true };
  const move = pageMove(press, command);
  if (move) return press.overlay || inField ? null : { action: 'page', move, preventDefault: true };
  if (!command && !inField && TOOL_KEYS[key] && press.key.length === 1) {
    return { action: 'tool', tool: TOOL_KEYS[key], preventDefault: false };
  }
  return null;
}

function pageMove(press, command) {
  const move = PAGE_KEYS[press.key];
  if (!move || press.alt) return null;
  // Ctrl+Home and Ctrl+End go to the ends as well; other Ctrl combinations are the page's own.
  if (command && move !== 'first' && move !== 'last') return null;
  if (press.key === ' ') {
    // Space presses a focused button.
    if (press.target === 'button' || command) return null;
    return press.shift ? 'screen-up' : 'screen-down';
  }
  if (press.shift) return null;
  if (press.wide && move === 'next') return 'scroll-right';
  if (press.wide && move === 'previous') return 'scroll-left';
  return move;
}
