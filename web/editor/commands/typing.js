// Typing on the page itself: a field over a picked run, with the run's size and colour, retypes
// it in place (Enter keeps the text, Escape drops what was typed); a double-click picks the one
// word under the pointer instead of the whole run; with the text tool, a click away from any run
// starts a new text box there (Enter adds a line; Ctrl+Enter or a click away ends it, Escape
// drops it); in the select tool a text box is moved by dragging it.
//
// While the field is open its keys stay in the field, so a key costs no redraw of the overlay,
// no history step and no snapshot; what was typed becomes the edit (one step of the history per
// field) when the field ends, when typing pauses, and at once whenever something must see it
// first: a save, a snapshot, a key with Ctrl (`flushTyping`).
import { bus } from '../core/event-bus.js';
import { overlayBox, pointerToPdf, textTop } from '../core/geometry.js';
import {
  FAMILIES,
  cssFont,
  familyOf,
  indexAtFraction,
  lineHeightFor,
  movedBox,
  textLines,
  wordAt,
  wordTarget,
} from '../core/text-box-rules.js';
import { findEdit, newId, putEdit, removeEdits, selectEdit } from '../document/edits.js';
import { commandHistory } from '../document/history.js';
import { session } from '../document/session.js';
import { setPendingTyping } from '../document/pending-typing.js';
import { scheduleSnapshot } from '../library/autosave.js';
import { setStatus } from '../ui/status.js';
import { positionBox } from '../view/dom-box.js';
import { elements } from '../view/elements.js';
import { textTargetsOf } from '../view/text-targets.js';

const FAMILY_LABELS = { sans: 'Sans', serif: 'Serif', mono: 'Mono' };
// A press that moves less than this many CSS pixels is a click, not a drag.
const DRAG_THRESHOLD_PX = 3;
// Typing that pauses this long is put into the edit list (the field stays open).
const PAUSE_COMMIT_MS = 400;

// The open field: { element, bar, mode ("retype", "new", "box"), id, before (the record when it
// opened; null for a new box), committed (whether a step of this field is in the history),
// changed (whether the field holds something the list does not), record (the state the field
// shows), pause (the timer of the next commit) }, or null.
let open = null;
// Whether a field was open when the pointer went down: that click ends it and does nothing else.
let clickEndsField = false;
// Every field gets a merge key of its own: its commits are one step.
let fieldCount = 0;
let layer = null;

const snapshotOf = (edit) => (edit ? structuredClone(edit) : null);

function stageBox() {
  const r = elements.stage.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

function pdfPointOf(event) {
  if (!session.pdfDocument) return null;
  return pointerToPdf(event.clientX, event.clientY, stageBox(), session.pageSize, session.pageRotation);
}

// CSS pixels per PDF unit of the layer (unrotated).
function pixelsPerUnit() {
  return layer.clientHeight / session.pageSize.y;
}

function fieldCommand(label, id, before, after, mergeKey) {
  const put = (state) => putEdit(id, state, { select: state !== null, refill: true });
  return {
    label,
    mergeKey,
    run: () => put(after),
    undo: () => put(before),
    merge: (next) => fieldCommand(label, id, before, next.after, mergeKey),
    after,
  };
}

// The record as the field shows it now.
function recordOfField() {
  const record = { ...open.record, text: open.element.value };
  if (open.mode === 'retype') record.dirty = open.before.dirty !== false || record.text !== open.before.text;
  return record;
}

function labelOf(mode) {
  return mode === 'new' ? 'Texto añadido' : 'Texto modificado';
}

// Puts what the field holds into the edit list as a step of the history (merged with this
// field's earlier steps), when it differs from what the list holds. Gives whether it did.
function commit() {
  if (!open) return false;
  clearTimeout(open.pause);
  if (!open.changed) return false;
  open.changed = false;
  const record = recordOfField();
  const current = findEdit(open.id) ?? null;
  const empty = record.text.trim() === '';
  // A new box without text is no edit; a retyped run keeps the empty text (it hides the run).
  const after = (open.mode === 'new' || open.mode === 'box') && empty ? null : record;
  if (current === null && after === null) return false;
  if (current !== null && after !== null && JSON.stringify(current) === JSON.stringify(after)) return false;
  if (open.mode === 'retype' && !open.committed && record.dirty === false && current?.dirty === false) return false;
  const label = after === null && open.mode === 'box' ? 'Elemento eliminado' : labelOf(open.mode);
  putEdit(open.id, after, { select: after !== null, refill: true });
  commandHistory.push(fieldCommand(label, open.id, snapshotOf(open.before), snapshotOf(after), open.mergeKey));
  open.committed = true;
  scheduleSnapshot(label);
  setStatus(
    open.mode === 'new' ? 'Cambio añadido · guarda una copia para conservarlo' : 'Texto modificado · guarda una copia',
  );
  return true;
}

function close() {
  const closing = open;
  clearTimeout(closing.pause);
  open = null;
  closing.element.remove();
  closing.bar.remove();
  showOverlayOf(null);
  commandHistory.seal();
}

// Ends the field, keeping what was typed.
export function finishTyping() {
  if (!open) return;
  commit();
  close();
}

// Ends the field, dropping what was typed since it opened.
export function cancelTyping() {
  if (!open) return;
  const { committed, before, id, mergeKey, mode } = open;
  const now = committed ? snapshotOf(findEdit(id)) : null;
  if (committed) {
    // A pause, a save or a snapshot took some of it already: back to how the field found it,
    // and its step goes (unless another change came after it: then the way back is a step).
    putEdit(id, snapshotOf(before), { select: before !== null, refill: true });
    if (!commandHistory.withdraw(mergeKey)) {
      commandHistory.push(fieldCommand(labelOf(mode), id, now, snapshotOf(before)));
    }
    scheduleSnapshot('Edición cancelada');
  }
  close();
  // A run picked and never changed goes with the field: the run itself can be picked again.
  if (mode === 'retype') removeEdits((item) => item.id === id && item.dirty === false);
  setStatus('Edición cancelada');
}

// Whatever was typed is in the edit list once this returns (the field stays open).
export function flushTyping() {
  commit();
}

export function isTyping() {
  return open !== null;
}

// The overlay's box of the edit being typed stays hidden: the field shows it.
function showOverlayOf(id) {
  for (const box of elements.layer.querySelectorAll('.annotation.typing')) box.classList.remove('typing');
  if (id === null || id === undefined) return;
  const box = elements.layer.querySelector(`[data-annotation="${CSS.escape(id)}"]`);
  if (box && open?.mode !== 'retype') box.classList.add('typing');
}

function applyLook(element, record) {
  const scale = pixelsPerUnit();
  const font = cssFont(record);
  element.style.fontFamily = font.family;
  element.style.fontWeight = font.weight;
  element.style.fontStyle = font.style;
  element.style.fontSize = `${record.size * scale}px`;
  element.style.color = record.color;
  if (record.lineHeight) element.style.lineHeight = `${record.lineHeight * scale}px`;
}

// The field grows with its text: as wide as its longest line, as tall as its lines.
function fitField() {
  const { element } = open;
  element.style.width = '0px';
  element.style.height = '0px';
  const min = open.mode === 'retype' ? open.minWidth * pixelsPerUnit() : 0;
  element.style.width = `${Math.max(element.scrollWidth + 4, min)}px`;
  element.style.height = `${element.scrollHeight}px`;
}

function placeField() {
  const { element, record, bar } = open;
  applyLook(element, record);
  positionBox(element, overlayBox({ x: record.x, top: textTop(record.y, record.size) }, session.pageSize));
  element.rows = textLines(element.value).length;
  fitField();
  positionBox(bar, overlayBox({ x: record.x, top: textTop(record.y, record.size) }, session.pageSize));
}

function styleBar(record) {
  const bar = document.createElement('div');
  bar.className = 'typing-bar';
  if (open?.mode === 'retype' || record.kind === 'replacement') {
    bar.hidden = true;
    return bar;
  }
  const family = document.createElement('select');
  family.setAttribute('aria-label', 'Familia');
  family.dataset.typing = 'family';
  for (const name of FAMILIES) family.add(new Option(FAMILY_LABELS[name], name));
  family.value = familyOf(record);
  const toggle = (name, text, label) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = text;
    button.dataset.typing = name;
    button.setAttribute('aria-label', label);
    button.setAttribute('aria-pressed', String(record[name] === true));
    return button;
  };
  const bold = toggle('bold', 'B', 'Negrita');
  const italic = toggle('italic', 'I', 'Cursiva');
  const size = document.createElement('input');
  size.type = 'number';
  size.min = '4';
  size.max = '144';
  size.value = String(Math.round(record.size));
  size.dataset.typing = 'size';
  size.setAttribute('aria-label', 'Tamaño');
  bar.append(family, bold, italic, size);
  // The bar's controls change the look of the box being typed; the field keeps the focus.
  bar.addEventListener('pointerdown', (event) => {
    if (event.target !== family && event.target !== size) event.preventDefault();
  });
  const restyle = (fields) => {
    if (!open) return;
    Object.assign(open.record, fields);
    if (fields.size) open.record.lineHeight = lineHeightFor(fields.size);
    open.changed = true;
    placeField();
  };
  family.addEventListener('change', () => {
    restyle({ family: family.value });
    open?.element.focus();
  });
  for (const button of [bold, italic]) {
    button.addEventListener('click', () => {
      const on = button.getAttribute('aria-pressed') !== 'true';
      button.setAttribute('aria-pressed', String(on));
      restyle({ [button.dataset.typing]: on });
    });
  }
  size.addEventListener('change', () => {
    const value = Number(size.value);
    if (Number.isFinite(value) && value >= 4 && value <= 144) restyle({ size: value });
    open?.element.focus();
  });
  return bar;
}

function onFieldKey(event) {
  if (!open) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    cancelTyping();
    return;
  }
  if (event.key === 'Enter' && (open.mode === 'retype' || event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    event.stopPropagation();
    finishTyping();
    return;
  }
  // A shortcut (save, undo, copy…) acts on the text typed so far.
  if (event.ctrlKey || event.metaKey) {
    if (['z', 'y'].includes(event.key.toLowerCase())) finishTyping();
    else flushTyping();
  }
}

// Opens the field over `record` (the edit's state to show). `mode`: "retype" (a replacement),
// "new" (a box not in the list yet) or "box" (a text box in the list). `minWidth`: the field's
// least width in PDF units (a retyped run's own width).
function openField(mode, record, { minWidth = 0, select = 'end' } = {}) {
  if (open) finishTyping();
  fieldCount += 1;
  const element = document.createElement('textarea');
  element.id = 'inPlaceField';
  element.className = `in-place-field ${mode}`;
  element.dataset.typingMode = mode;
  element.spellcheck = false;
  element.wrap = 'off';
  element.setAttribute('aria-label', mode === 'retype' ? 'Texto en la página' : 'Texto nuevo en la página');
  element.value = record.text;
  open = {
    element,
    bar: null,
    mode,
    id: record.id,
    before: mode === 'new' ? null : snapshotOf(record),
    record: { ...record },
    committed: false,
    changed: mode === 'new',
    pause: null,
    minWidth,
    mergeKey: `typing:${fieldCount}`,
  };
  open.bar = styleBar(record);
  layer.append(element, open.bar);
  placeField();
  showOverlayOf(record.id);
  element.addEventListener('input', () => {
    if (open?.element !== element) return;
    open.changed = true;
    clearTimeout(open.pause);
    open.pause = setTimeout(commit, PAUSE_COMMIT_MS);
    fitField();
  });
  element.addEventListener('keydown', onFieldKey);
  // Focus that leaves the field and its style bar ends it.
  const left = (event) => {
    if (open?.element !== element) return;
    const to = event.relatedTarget;
    if (to instanceof Node && (to === element || open.bar.contains(to))) return;
    finishTyping();
  };
  element.addEventListener('blur', left);
  open.bar.addEventListener('focusout', left);
  element.focus();
  if (select === 'all') element.select();
  else element.setSelectionRange(element.value.length, element.value.length);
}

// The run just picked with the text tool (commands/tools.js made its replacement): typed over in
// place.
function onRunPicked() {
  const replacement = session.annotations.find((item) => item.id === session.selectedId);
  if (!replacement || replacement.kind !== 'replacement') return;
  openField('retype', replacement, { minWidth: replacement.width });
  setStatus('Escribe sobre el texto · Intro para terminar, Esc para cancelar');
}

// A click with the text tool away from every run: a new text box starts there. Gives whether it
// did (commands/tools.js does the rest otherwise).
export function startTextBox(point) {
  if (clickEndsField) return false;
  const selected = session.annotations.find((item) => item.id === session.selectedId);
  if (selected?.kind === 'replacement' && selected.dirty === false) return false;
  const size = Number(elements.fontSize.value) || 18;
  openField('new', {
    id: newId(),
    kind: 'text',
    page: session.currentPage,
    x: point.x,
    y: point.y - 0.7 * size,
    text: '',
    size,
    color: elements.color.value,
    family: 'sans',
    bold: false,
    italic: false,
    lineHeight: lineHeightFor(size),
  });
  selectEdit(null);
  setStatus('Escribe el texto nuevo · Intro añade una línea, Ctrl+Intro termina, Esc cancela');
  return true;
}

// A 2D context to measure text in the field's font, proportionally.
let measuring = null;
function measureIn(element) {
  measuring ??= document.createElement('canvas').getContext('2d');
  const style = getComputedStyle(element);
  measuring.font = `${style.fontStyle} ${style.fontWeight} 100px ${style.fontFamily}`;
  return (text) => measuring.measureText(text).width;
}

function runUnder(point) {
  const targets = textTargetsOf(session.currentPage) ?? [];
  return targets.find(
    (t) =>
      point.x >= t.x &&
      point.x <= t.x + t.width &&
      point.y >= t.y - 0.3 * t.size &&
      point.y <= t.y + Math.max(t.height, t.size),
  );
}

// A double-click with the text tool on a run picks the one word under the pointer.
function onDoubleClick(event) {
  if (session.activeTool !== 'text') return;
  const point = pdfPointOf(event);
  if (!point) return;
  const run = runUnder(point);
  if (!run) return;
  const measure = measureIn(open?.element ?? elements.stage);
  const index = indexAtFraction(run.text, (point.x - run.x) / run.width, measure);
  const span = wordAt(run.text, index);
  if (!span || span.word === run.text) return;
  event.preventDefault();
  // The line picked by the double-click's first click was never changed: it goes.
  if (open?.mode === 'retype') cancelTyping();
  removeEdits((item) => item.kind === 'replacement' && item.dirty === false);
  bus.dispatch('textrunpicked', { target: wordTarget(run, span, measure) });
}

// The text tool on an edit's own box: a text box opens in the field; a replacement's box (it
// lies over its run) is typed over again with a double-click.
function onLayerClick(event) {
  if (session.activeTool !== 'text') return;
  const box = event.target instanceof Element ? event.target.closest('.annotation.text') : null;
  if (!box) return;
  const edit = findEdit(box.dataset.annotation);
  if (!edit) return;
  event.stopPropagation();
  selectEdit(edit.id);
  openField('box', edit);
}

function onLayerDoubleClick(event) {
  if (session.activeTool !== 'text') return;
  const box = event.target instanceof Element ? event.target.closest('.annotation.replacement') : null;
  const edit = box && findEdit(box.dataset.annotation);
  if (!edit) return;
  event.stopPropagation();
  selectEdit(edit.id);
  openField('retype', edit, { minWidth: edit.width, select: 'all' });
}

// Dragging a text box in the select tool: the box follows the pointer; the release moves the
// edit, one step of the history.
let drag = null;

function onLayerPointerDown(event) {
  if (session.activeTool !== 'select' || event.button !== 0) return;
  const box = event.target instanceof Element ? event.target.closest('.annotation.text') : null;
  const edit = box && findEdit(box.dataset.annotation);
  const start = edit && pdfPointOf(event);
  if (!start) return;
  event.preventDefault();
  box.setPointerCapture(event.pointerId);
  drag = { box, id: edit.id, start, x: event.clientX, y: event.clientY, moved: false, pointerId: event.pointerId };
}

function onLayerPointerMove(event) {
  if (!drag || event.pointerId !== drag.pointerId) return;
  const dx = event.clientX - drag.x;
  const dy = event.clientY - drag.y;
  if (!drag.moved && Math.hypot(dx, dy) < DRAG_THRESHOLD_PX) return;
  drag.moved = true;
  drag.box.classList.add('dragging');
  // The box is drawn in the layer's (unrotated) space: the move in screen pixels is turned back.
  const point = pdfPointOf(event);
  if (!point) return;
  const scale = pixelsPerUnit();
  drag.box.style.translate = `${(point.x - drag.start.x) * scale}px ${-(point.y - drag.start.y) * scale}px`;
}

function onLayerPointerUp(event) {
  if (!drag || event.pointerId !== drag.pointerId) return;
  const { box, id, start, moved } = drag;
  drag = null;
  if (box.hasPointerCapture(event.pointerId)) box.releasePointerCapture(event.pointerId);
  box.style.translate = '';
  box.classList.remove('dragging');
  const end = pdfPointOf(event);
  const edit = findEdit(id);
  if (!moved || !end || !edit || event.type !== 'pointerup') return;
  const before = snapshotOf(edit);
  const after = { ...before, ...movedBox(edit, end.x - start.x, end.y - start.y, session.pageSize) };
  putEdit(id, after, { select: true });
  commandHistory.push(fieldCommand('Texto movido', id, before, snapshotOf(after)));
  scheduleSnapshot('Texto movido');
  setStatus('Texto movido · guarda una copia');
}

export function bindTyping() {
  layer = document.createElement('div');
  layer.className = 'typing-layer';
  layer.dataset.pageLayer = '';
  // Clicks in the field are the field's own (moving the caret), not clicks on the page.
  layer.addEventListener('click', (event) => event.stopPropagation());
  elements.stage.append(layer);
  setPendingTyping(flushTyping);
  bus.on('textrunpicked', onRunPicked);
  bus.on('editschanged', () => {
    if (open) showOverlayOf(open.id);
  });
  // A new drawing of the page (a zoom, a resize) sizes the field's font again.
  bus.on('pagerendered', () => {
    if (open) placeField();
  });
  // Whatever takes the page away ends the field first.
  for (const name of ['toolchanged', 'pagechanging', 'documentreplacing', 'documentclosed']) {
    bus.on(name, () => finishTyping());
  }
  const stage = elements.stage;
  stage.addEventListener(
    'pointerdown',
    () => {
      clickEndsField = open !== null;
    },
    true,
  );
  stage.addEventListener('dblclick', onDoubleClick);
  const overlay = elements.layer;
  overlay.addEventListener('click', onLayerClick, true);
  overlay.addEventListener('dblclick', onLayerDoubleClick, true);
  overlay.addEventListener('pointerdown', onLayerPointerDown);
  overlay.addEventListener('pointermove', onLayerPointerMove);
  overlay.addEventListener('pointerup', onLayerPointerUp);
  overlay.addEventListener('pointercancel', onLayerPointerUp);
}
