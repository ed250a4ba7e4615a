// The overlay of edits over the page on show.
import { bus } from '../core/event-bus.js';
import { overlayBox, textTop } from '../core/geometry.js';
import { editLook } from '../core/font-names.js';
import { VISUAL_SIGNATURE_TEXT } from '../core/placed-marks.js';
import { selectEdit } from '../document/edits.js';
import { session } from '../document/session.js';
import { positionBox } from './dom-box.js';
import { elements } from './elements.js';
import { applyTextLook } from './text-look.js';

const SVG = 'http://www.w3.org/2000/svg';

// The stroke being drawn (commands/tools.js), shown with the edits of its page until it is one.
let draftStroke = null;

export function showDraftStroke(stroke) {
  draftStroke = stroke;
  drawAnnotations();
}

// The box being dragged out ({ page, x, y, width, height }): a redaction mark, or a field until it
// is one.
let draftBox = null;

export function showDraftBox(box) {
  draftBox = box;
  drawAnnotations();
}

function markBox(element, item, pageSize) {
  positionBox(
    element,
    overlayBox({ x: item.x, top: item.y + item.height, width: item.width, height: item.height }, pageSize),
  );
}

// A signature's drawing in its own box (see core/placed-marks.js), stretched over the element.
export function signatureDrawing(signature) {
  if (signature?.type === 'image') {
    const image = document.createElement('img');
    image.alt = '';
    image.draggable = false;
    image.src = `data:image/${signature.image.format};base64,${signature.image.data}`;
    return image;
  }
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', `0 0 1 ${1 / (signature?.aspect || 1)}`);
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.setAttribute('aria-hidden', 'true');
  const color = signature?.color ?? '#17243d';
  if (signature?.type === 'typed') {
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', signature.path);
    path.setAttribute('fill', color);
    svg.append(path);
  } else {
    for (const stroke of signature?.strokes ?? []) {
      const line = document.createElementNS(SVG, 'polyline');
      line.setAttribute('points', stroke.map(([u, v]) => `${u},${v}`).join(' '));
      line.setAttribute('fill', 'none');
      line.setAttribute('stroke', color);
      line.setAttribute('stroke-width', String(signature.weight ?? 0.012));
      line.setAttribute('stroke-linecap', 'round');
      line.setAttribute('stroke-linejoin', 'round');
      svg.append(line);
    }
  }
  return svg;
}

// A signature or a field: its box, its drawing or name, and, while selected, a handle at its
// lower right corner that resizes it (commands/placing.js); a selected signature says what it is.
function placedBox(item, pageSize) {
  const button = document.createElement('button');
  button.type = 'button';
  button.classList.add('annotation', 'placed', item.kind);
  const selected = item.id === session.selectedId;
  if (selected) button.classList.add('selected');
  button.dataset.annotation = item.id;
  positionBox(
    button,
    overlayBox({ x: item.x, top: item.y + item.height, width: item.width, height: item.height }, pageSize),
  );
  if (item.kind === 'signature') {
    button.setAttribute('aria-label', 'Firma visual');
    button.append(signatureDrawing(item.signature));
    if (selected) {
      const note = document.createElement('span');
      note.className = 'signature-note';
      note.textContent = VISUAL_SIGNATURE_TEXT;
      button.append(note);
    }
  } else {
    button.classList.add(item.fieldType === 'checkbox' ? 'checkbox-field' : 'text-field');
    button.setAttribute('aria-label', `Campo: ${item.name}`);
    const name = document.createElement('span');
    name.className = 'field-name';
    name.textContent = item.name;
    button.append(name);
  }
  if (selected) {
    const handle = document.createElement('span');
    handle.className = 'resize-handle';
    handle.title = 'Arrastra para cambiar el tamaño';
    button.append(handle);
  }
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    selectEdit(item.id);
    bus.dispatch('notice', {
      status:
        item.kind === 'signature'
          ? VISUAL_SIGNATURE_TEXT
          : 'Campo seleccionado · arrástralo o pulsa Supr para eliminarlo',
    });
  });
  return button;
}

function draftBoxElement(box, pageSize) {
  const element = document.createElement('div');
  element.className = 'annotation-draft-box';
  positionBox(
    element,
    overlayBox({ x: box.x, top: box.y + box.height, width: box.width, height: box.height }, pageSize),
  );
  return element;
}

function annotationButton(item, pageSize, layerHeight) {
  const button = document.createElement('button');
  button.type = 'button';
  button.classList.add('annotation', item.kind);
  if (item.id === session.selectedId) button.classList.add('selected');
  button.dataset.annotation = item.id;
  button.setAttribute(
    'aria-label',
    item.kind === 'highlight' ? 'Resaltado' : item.kind === 'redaction' ? 'Zona de redacción' : `Texto: ${item.text}`,
  );
  if (item.kind === 'redaction') {
    // An outlined box until the copy is saved: what it covers stays readable while editing.
    markBox(button, item, pageSize);
  } else if (item.kind === 'highlight') {
    positionBox(
      button,
      overlayBox(
        {
          x: item.x,
          top: item.y + item.height,
          width: item.width,
          height: item.height,
        },
        pageSize,
      ),
    );
    // A highlight of selected text: a box per line within its own box, and only they take clicks.
    if (Array.isArray(item.rects) && item.rects.length) {
      button.classList.add('lines');
      const own = { x: item.width || 1, y: item.height || 1 };
      for (const box of item.rects) {
        const line = document.createElement('span');
        line.className = 'highlight-line';
        positionBox(
          line,
          overlayBox(
            { x: box.x - item.x, top: box.y + box.height - item.y, width: box.width, height: box.height },
            own,
          ),
        );
        button.append(line);
      }
    }
  } else {
    button.textContent = item.text;
    button.style.setProperty('--annotation-color', item.color);
    button.style.fontSize = `${(item.size / pageSize.y) * layerHeight}px`;
    positionBox(button, overlayBox({ x: item.x, top: textTop(item.y, item.size) }, pageSize));
    showLook(button, item);
    applyTextLook(button, item, pageSize, layerHeight);
    if (item.kind === 'replacement') {
      if (item.dirty === false) button.classList.add('pending');
      button.style.width = `${(item.width / pageSize.x) * 100}%`;
      button.style.minHeight = `${(Math.max(item.height, 1.15 * item.size) / pageSize.y) * 100}%`;
    }
  }
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    // The overlay and the inspector follow the selection's announcement.
    selectEdit(item.id);
    bus.dispatch('notice', { status: 'Anotación seleccionada · pulsa Supr para eliminar' });
  });
  return button;
}

const CSS_FAMILIES = { sans: 'sans-serif', serif: 'serif', mono: 'monospace' };

// Text whose record names a font or a style shows in that family and style; older records keep
// the overlay's own font.
function showLook(button, item) {
  if (!['fontName', 'family', 'bold', 'italic'].some((field) => item[field] !== undefined)) return;
  const look = editLook(item);
  button.style.fontFamily = CSS_FAMILIES[look.family];
  button.style.fontWeight = look.bold ? '700' : '400';
  button.style.fontStyle = look.italic ? 'italic' : 'normal';
}

function strokeDrawing(strokes, pageSize) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'annotation-strokes');
  svg.setAttribute('viewBox', `0 0 ${pageSize.x} ${pageSize.y}`);
  svg.setAttribute('preserveAspectRatio', 'none');
  for (const stroke of strokes) {
    const line = document.createElementNS(SVG, 'polyline');
    line.setAttribute('points', stroke.points.map((p) => `${p.x},${pageSize.y - p.y}`).join(' '));
    line.setAttribute('fill', 'none');
    line.setAttribute('stroke', stroke.color);
    line.setAttribute('stroke-width', '2');
    line.setAttribute('stroke-linecap', 'round');
    line.setAttribute('stroke-linejoin', 'round');
    if (stroke.id === session.selectedId) line.classList.add('selected');
    svg.append(line);
  }
  return svg;
}

export function drawAnnotations() {
  const layer = elements.layer;
  layer.replaceChildren();
  const pageSize = session.pageSize;
  // The layer's own (unrotated) height: the rendered height of the page's view box.
  const layerHeight = layer.clientHeight;
  const onPage = session.annotations.filter((item) => item.page === session.currentPage);
  const strokes = onPage.filter((item) => item.kind === 'stroke');
  if (draftStroke && draftStroke.page === session.currentPage) strokes.push(draftStroke);
  for (const item of onPage) {
    if (item.kind === 'signature' || item.kind === 'field') layer.append(placedBox(item, pageSize));
    else if (['highlight', 'text', 'replacement', 'redaction'].includes(item.kind)) {
      layer.append(annotationButton(item, pageSize, layerHeight));
    }
  }
  if (strokes.length) layer.append(strokeDrawing(strokes, pageSize));
  if (draftBox && draftBox.page === session.currentPage) {
    if (session.activeTool === 'redact') {
      const draft = document.createElement('div');
      draft.className = 'annotation redaction draft';
      markBox(draft, draftBox, pageSize);
      layer.append(draft);
    } else {
      layer.append(draftBoxElement(draftBox, pageSize));
    }
  }
}

// The overlay follows the edit list, and is emptied with the document.
export function bindOverlay() {
  bus.on('editschanged', drawAnnotations);
  bus.on('documentopened', drawAnnotations);
  bus.on('documentclosed', drawAnnotations);
}
