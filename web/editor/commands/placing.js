// Marks placed in a box (visual signatures and new form fields): dragged to move them and, by
// the handle of the selected one, to resize them, in the select tool; and the field tool, which
// drags a new field's box out on the page and asks for its name and type. Each change is one
// step of the history.
import { pointerToPdf } from '../core/geometry.js';
import { cleanFieldName, fieldBox, movedPlacedBox, resizedPlacedBox, uniqueFieldName } from '../core/placed-marks.js';
import { documentFieldNames } from '../document/form-fields.js';
import { findEdit, newId, putEdit, selectEdit } from '../document/edits.js';
import { commandHistory } from '../document/history.js';
import { session } from '../document/session.js';
import { scheduleSnapshot } from '../library/autosave.js';
import { askNewField } from '../ui/field-dialog.js';
import { setStatus } from '../ui/status.js';
import { elements } from '../view/elements.js';
import { showDraftBox } from '../view/overlay.js';
import { addAnnotation } from './edit.js';

// A press that moves less than this many CSS pixels is a click, not a drag.
const DRAG_THRESHOLD_PX = 3;

const snapshotOf = (edit) => (edit ? structuredClone(edit) : null);

function pdfPointOf(event) {
  if (!session.pdfDocument) return null;
  const r = elements.stage.getBoundingClientRect();
  const box = { left: r.left, top: r.top, width: r.width, height: r.height };
  return pointerToPdf(event.clientX, event.clientY, box, session.pageSize, session.pageRotation);
}

function boxCommand(label, id, before, after) {
  const put = (state) => putEdit(id, state, { select: true });
  return { label, run: () => put(after), undo: () => put(before) };
}

// The names a new field may not take: the document's own fields and the fields added here.
export async function takenFieldNames() {
  const own = await documentFieldNames();
  const added = session.annotations.filter((item) => item.kind === 'field').map((item) => item.name);
  return new Set([...own, ...added]);
}

const BOX_LABELS = {
  signature: { move: 'Firma movida', resize: 'Firma redimensionada' },
  field: { move: 'Campo movido', resize: 'Campo redimensionado' },
};

// The drag under way: { element, id, start, x, y, mode ("move" or "resize"), moved, pointerId }.
let drag = null;

function onPointerDown(event) {
  if (session.activeTool !== 'select' || event.button !== 0) return;
  const element = event.target instanceof Element ? event.target.closest('.annotation.placed') : null;
  const edit = element && findEdit(element.dataset.annotation);
  const start = edit && pdfPointOf(event);
  if (!start) return;
  event.preventDefault();
  event.stopPropagation();
  element.setPointerCapture(event.pointerId);
  const mode = event.target.closest('.resize-handle') ? 'resize' : 'move';
  drag = {
    element,
    id: edit.id,
    start,
    x: event.clientX,
    y: event.clientY,
    mode,
    moved: false,
    pointerId: event.pointerId,
  };
}

function draggedBox(edit, point) {
  const dx = point.x - drag.start.x;
  const dy = point.y - drag.start.y;
  if (drag.mode === 'move') return { ...movedPlacedBox(edit, dx, dy, session.pageSize) };
  const aspect = edit.kind === 'signature' ? edit.width / edit.height : null;
  return resizedPlacedBox(edit, dx, dy, session.pageSize, aspect);
}

function onPointerMove(event) {
  if (!drag || event.pointerId !== drag.pointerId) return;
  if (!drag.moved && Math.hypot(event.clientX - drag.x, event.clientY - drag.y) < DRAG_THRESHOLD_PX) return;
  drag.moved = true;
  const point = pdfPointOf(event);
  const edit = findEdit(drag.id);
  if (!point || !edit) return;
  // The element follows the pointer; the edit changes once, at the release.
  const box = { ...edit, ...draggedBox(edit, point) };
  const page = session.pageSize;
  drag.element.classList.add('dragging');
  Object.assign(drag.element.style, {
    left: `${(box.x / page.x) * 100}%`,
    top: `${((page.y - box.y - box.height) / page.y) * 100}%`,
    width: `${(box.width / page.x) * 100}%`,
    height: `${(box.height / page.y) * 100}%`,
  });
}

function onPointerUp(event) {
  if (!drag || event.pointerId !== drag.pointerId) return;
  const { element, id, moved, mode } = drag;
  const point = pdfPointOf(event);
  const edit = findEdit(id);
  const box = point && edit && moved && event.type === 'pointerup' ? draggedBox(edit, point) : null;
  drag = null;
  if (element.hasPointerCapture(event.pointerId)) element.releasePointerCapture(event.pointerId);
  element.classList.remove('dragging');
  if (!box) {
    // A click, or a drag the platform took away: the edit stays, selected and drawn where it is.
    selectEdit(id);
    return;
  }
  const before = snapshotOf(edit);
  const after = { ...before, ...box };
  const text = BOX_LABELS[edit.kind][mode];
  putEdit(id, after, { select: true });
  commandHistory.push(boxCommand(text, id, before, snapshotOf(after)));
  scheduleSnapshot(text);
  setStatus(`${text} · guarda una copia`);
}

// The field tool: the box being dragged out ({ start, pointerId }).
let fieldDrag = null;

function onStagePointerDown(event) {
  if (session.activeTool !== 'field' || event.button !== 0) return;
  const start = pdfPointOf(event);
  if (!start) return;
  event.preventDefault();
  elements.stage.setPointerCapture(event.pointerId);
  fieldDrag = { start, page: session.currentPage, pointerId: event.pointerId };
}

function onStagePointerMove(event) {
  if (!fieldDrag || event.pointerId !== fieldDrag.pointerId) return;
  const point = pdfPointOf(event);
  if (!point) return;
  const { start } = fieldDrag;
  showDraftBox({
    page: fieldDrag.page,
    x: Math.min(start.x, point.x),
    y: Math.min(start.y, point.y),
    width: Math.abs(point.x - start.x),
    height: Math.abs(point.y - start.y),
  });
}

async function onStagePointerUp(event) {
  if (!fieldDrag || event.pointerId !== fieldDrag.pointerId) return;
  const { start, page } = fieldDrag;
  fieldDrag = null;
  if (elements.stage.hasPointerCapture(event.pointerId)) elements.stage.releasePointerCapture(event.pointerId);
  const end = pdfPointOf(event) ?? start;
  if (event.type !== 'pointerup') {
    showDraftBox(null);
    return;
  }
  const pageSize = session.pageSize;
  const documentOnShow = session.pdfDocument;
  const taken = await takenFieldNames();
  const answer = await askNewField({ taken, suggested: uniqueFieldName('Campo 1', taken) });
  showDraftBox(null);
  if (!answer || session.pdfDocument !== documentOnShow) return;
  const box = fieldBox(start, end, answer.fieldType, pageSize);
  addAnnotation({
    id: newId(),
    kind: 'field',
    page,
    ...box,
    fieldType: answer.fieldType,
    name: cleanFieldName(answer.name),
  });
  setStatus(`Campo «${cleanFieldName(answer.name)}» añadido · guarda una copia para que otros lo rellenen`);
}

export function bindPlacing() {
  const overlay = elements.layer;
  // Before the text boxes' own drag (commands/typing.js), which ignores these boxes.
  overlay.addEventListener('pointerdown', onPointerDown, true);
  overlay.addEventListener('pointermove', onPointerMove);
  overlay.addEventListener('pointerup', onPointerUp);
  overlay.addEventListener('pointercancel', onPointerUp);
  const stage = elements.stage;
  stage.addEventListener('pointerdown', onStagePointerDown);
  stage.addEventListener('pointermove', onStagePointerMove);
  stage.addEventListener('pointerup', onStagePointerUp);
  stage.addEventListener('pointercancel', onStagePointerUp);
}
