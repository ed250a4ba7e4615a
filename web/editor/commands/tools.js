// The active tool and what it does on the stage: toolbar state, help text, cursor, pointer
// positions in page coordinates, highlights, freehand strokes and clicks beside the text.
import { highlightBox } from '../core/edit-rules.js';
import { bus } from '../core/event-bus.js';
import { pointerToPdf } from '../core/geometry.js';
import { dragBox, runAt, runMark } from '../core/redaction.js';
import { strokeAt, strokeHitTolerance } from '../core/stroke-hit.js';
import { addEdit, newId, removeEdits, selectEdit } from '../document/edits.js';
import { session, setActiveTool } from '../document/session.js';
import { setStatus, showToast } from '../ui/status.js';
import { elements } from '../view/elements.js';
import { showDraftBox, showDraftStroke } from '../view/overlay.js';
import { runColorOf, runFontOf, textTargetsOf } from '../view/text-targets.js';
import { addAnnotation, setRunColor } from './edit.js';
import { startTextBox } from './typing.js';

export const toolInfo = {
  select: {
    title: 'Seleccionar',
    help: 'Selecciona una anotación para revisarla o eliminarla con la tecla Supr.',
    cursor: 'default',
  },
  text: {
    title: 'Editar texto',
    help: 'Haz clic sobre un texto para escribir encima (doble clic: una palabra) o en un espacio libre para añadir texto nuevo.',
    cursor: 'text',
  },
  highlight: {
    title: 'Resaltar',
    help: 'Haz clic sobre el documento para colocar un resaltado. Puedes eliminarlo con Supr.',
    cursor: 'crosshair',
  },
  draw: {
    title: 'Dibujar',
    help: 'Mantén pulsado y arrastra sobre la página para crear un trazo libre.',
    cursor: 'crosshair',
  },
  redact: {
    title: 'Redactar',
    help: 'Arrastra sobre la página para marcar una zona, o haz clic en un texto para marcar su línea. Al guardar, lo que haya debajo se elimina para siempre y la zona queda en negro.',
    cursor: 'crosshair',
  },
  field: {
    title: 'Campo de formulario',
    help: 'Arrastra sobre la página el recuadro de un campo de texto o una casilla y dale un nombre.',
    cursor: 'crosshair',
  },
};

const SCANNED_PAGE_HELP =
  'Esta página es una imagen o no contiene texto seleccionable. Puedes añadir texto nuevo; editar el manuscrito requiere OCR.';

export function setTool(tool) {
  const info = toolInfo[tool];
  if (!info) return;
  setActiveTool(tool);
  elements.stage.dataset.tool = tool;
  for (const button of document.querySelectorAll('[data-tool]')) {
    if (button === elements.stage) continue;
    const active = button.dataset.tool === tool;
    button.classList.toggle('active', active);
    button.setAttribute('aria-pressed', String(active));
  }
  elements.toolTitle.textContent = info.title;
  elements.toolHelp.textContent = info.help;
  if (tool === 'text' && session.pdfDocument) {
    const targets = textTargetsOf(session.currentPage);
    if (!targets || targets.length === 0) {
      elements.toolHelp.textContent = SCANNED_PAGE_HELP;
      showToast('Esta página no contiene texto seleccionable; parece una imagen escaneada.');
    }
  }
  elements.stage.style.cursor = info.cursor;
  // Clearing the selection redraws the overlay.
  selectEdit(null);
}

// The shown page's box on screen; with a quarter-turned page its unrotated width runs upright.
function stageBox() {
  const rect = elements.stage.getBoundingClientRect();
  const turned = session.pageRotation === 90 || session.pageRotation === 270;
  return {
    box: { left: rect.left, top: rect.top, width: rect.width, height: rect.height },
    shown: turned ? { width: rect.height, height: rect.width } : { width: rect.width, height: rect.height },
  };
}

// A pointer position in PDF units of the page on show, or null without a document or outside it.
export function toPdfPoint(event) {
  if (!session.pdfDocument) return null;
  const { box } = stageBox();
  return pointerToPdf(event.clientX, event.clientY, box, session.pageSize, session.pageRotation);
}

// The click that follows the release ending a stroke must not clear the stroke's selection.
let strokeJustEnded = false;
// The stroke being drawn, until the pointer is released.
let draftStroke = null;

// The page's selectable text lies over the page itself: a click there is a click on the page.
function onSelectableText(target) {
  return target instanceof Element && target.closest('#textSelectLayer') !== null;
}

function onStageClick(event) {
  const tool = session.activeTool;
  if (strokeJustEnded) {
    strokeJustEnded = false;
    if (tool === 'draw') return;
  }
  if (tool === 'select' && selectStrokeAt(event)) return;
  if (tool === 'select' || tool === 'draw' || tool === 'field') {
    if (event.target === elements.canvas || event.target === elements.stage || onSelectableText(event.target)) {
      selectEdit(null);
    }
    return;
  }
  const point = toPdfPoint(event);
  if (!point) return;
  if (tool === 'text') {
    // Away from every run a new text box starts (commands/typing.js), unless the click ends one.
    if (startTextBox(point)) return;
    // A click beside the text drops the run picked but never changed.
    const selectedId = session.selectedId;
    const dropped = removeEdits(
      (item) => item.id === selectedId && item.kind === 'replacement' && item.dirty === false,
    );
    if (dropped.length === 0) selectEdit(null);
    setStatus('Haz clic directamente sobre el texto que quieras editar');
  } else if (tool === 'highlight') {
    const box = highlightBox(point, stageBox().shown, session.pageSize);
    addAnnotation({
      id: newId(),
      kind: 'highlight',
      page: session.currentPage,
      x: box.x,
      y: box.y,
      width: box.width,
      height: box.height,
      color: '#ffd23f',
    });
  }
}

// Strokes are drawn as one picture that lets clicks through to the page; in the select tool a
// click on or near a stroke's line picks that stroke. Gives whether one was picked.
function selectStrokeAt(event) {
  const point = toPdfPoint(event);
  if (!point) return false;
  const strokes = session.annotations.filter((item) => item.kind === 'stroke' && item.page === session.currentPage);
  const tolerance = strokeHitTolerance(stageBox().shown.width, session.pageSize.x);
  const id = strokeAt(strokes, point, tolerance);
  if (id === null) return false;
  selectEdit(id);
  setStatus('Anotación seleccionada · pulsa Supr para eliminar');
  return true;
}

// The redaction mark being dragged: its first corner and page, until the pointer is released.
let draftMark = null;

function onRedactDown(event) {
  const point = toPdfPoint(event);
  if (!point) return;
  event.preventDefault();
  elements.stage.setPointerCapture(event.pointerId);
  draftMark = { page: session.currentPage, from: point };
  showDraftBox(null);
}

// A pointer outside the page is held to its edge.
function clampedPdfPoint(event) {
  const rect = elements.stage.getBoundingClientRect();
  const x = Math.min(rect.right, Math.max(rect.left, event.clientX));
  const y = Math.min(rect.bottom, Math.max(rect.top, event.clientY));
  return toPdfPoint({ clientX: x, clientY: y });
}

function onRedactMove(event) {
  if (!draftMark || !elements.stage.hasPointerCapture(event.pointerId)) return;
  const point = clampedPdfPoint(event);
  if (!point) return;
  const box = dragBox(draftMark.from, point, session.pageSize);
  showDraftBox(box && { ...box, page: draftMark.page });
}

function onRedactEnd(event) {
  const mark = draftMark;
  if (!mark) return;
  if (elements.stage.hasPointerCapture(event.pointerId)) elements.stage.releasePointerCapture(event.pointerId);
  draftMark = null;
  showDraftBox(null);
  const point = clampedPdfPoint(event);
  if (event.type !== 'pointerup' || !point || mark.page !== session.currentPage) return;
  // A click, not a drag, marks the text run under it.
  const run = dragBox(mark.from, point, session.pageSize) ? null : runAt(textTargetsOf(mark.page), point);
  const box = run ? runMark(run) : dragBox(mark.from, point, session.pageSize);
  if (!box) return;
  addAnnotation({ id: newId(), kind: 'redaction', page: mark.page, ...box });
  setStatus(run ? 'Texto marcado · al guardar se elimina' : 'Zona marcada · al guardar se elimina lo que hay debajo');
}

function onPointerDown(event) {
  if (session.activeTool === 'redact') {
    onRedactDown(event);
    return;
  }
  if (session.activeTool !== 'draw') return;
  const point = toPdfPoint(event);
  if (!point) return;
  // No text selection or scrolling while drawing.
  event.preventDefault();
  strokeJustEnded = false;
  elements.stage.setPointerCapture(event.pointerId);
  draftStroke = {
    id: newId(),
    kind: 'stroke',
    page: session.currentPage,
    color: elements.color.value,
    points: [point],
  };
  showDraftStroke(draftStroke);
}

function onPointerMove(event) {
  if (draftMark) {
    onRedactMove(event);
    return;
  }
  if (!draftStroke || !elements.stage.hasPointerCapture(event.pointerId)) return;
  const point = toPdfPoint(event);
  if (!point) return;
  draftStroke.points.push(point);
  showDraftStroke(draftStroke);
}

// A released pointer ends the stroke; so does one the platform cancels (a stroke of two points
// or more is kept as drawn so far).
function onPointerEnd(event) {
  if (draftMark) {
    onRedactEnd(event);
    return;
  }
  const stroke = draftStroke;
  if (!stroke) return;
  if (elements.stage.hasPointerCapture(event.pointerId)) elements.stage.releasePointerCapture(event.pointerId);
  draftStroke = null;
  const kept = stroke.points.length > 1;
  strokeJustEnded = kept && event.type === 'pointerup';
  // The stroke leaves the overlay as a draft and comes back as an edit.
  showDraftStroke(null);
  if (kept) addAnnotation(stroke);
}

// Starts or resumes the replacement of one run. A replacement picked but never changed is no
// change of the document: it comes and goes outside the history, and picking another run drops
// it. The overlay, the inspector and the controls follow the edit list's announcements.
function selectTextTarget(target) {
  let replacement = session.annotations.find((item) => item.kind === 'replacement' && item.targetId === target.id);
  removeEdits((item) => item !== replacement && item.kind === 'replacement' && item.dirty === false);
  if (replacement) {
    selectEdit(replacement.id);
  } else {
    replacement = addEdit({
      id: newId(),
      kind: 'replacement',
      targetId: target.id,
      originalText: target.text,
      page: target.page,
      x: target.x,
      y: target.y,
      width: target.width,
      height: target.height,
      text: target.text,
      size: target.size,
      color: '#111111',
      ...runFontOf(target),
      dirty: false,
    });
  }
  // The run's fill colour, once the engine has told it, goes into the first change of the text.
  const id = replacement.id;
  runColorOf(target).then((color) => {
    if (color) setRunColor(id, color);
  });
  const field = elements.annotationText;
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  setStatus('Texto seleccionado · edítalo en Propiedades');
}

export function bindStage() {
  bus.on('textrunpicked', ({ target }) => selectTextTarget(target));
  const stage = elements.stage;
  stage.addEventListener('click', onStageClick);
  stage.addEventListener('pointerdown', onPointerDown);
  stage.addEventListener('pointermove', onPointerMove);
  stage.addEventListener('pointerup', onPointerEnd);
  stage.addEventListener('pointercancel', onPointerEnd);
}
