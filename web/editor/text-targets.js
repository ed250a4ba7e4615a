// Text runs of a page as invisible buttons over the page, and picking one for replacement.
import { positionBox } from './dom-box.js';
import { addEdit, newId, removeEdits, selectEdit } from './edits.js';
import { elements } from './elements.js';
import { setStatus } from './feedback.js';
import { overlayBox, textTop } from './geometry.js';
import { readTextItems } from './pdf-engine.js';
import { session } from './session.js';
import { textTargetsFromItems } from './text-target-model.js';

export async function loadTextTargets(page, pageIndex) {
  const cached = session.textTargetsByPage.get(pageIndex);
  if (cached) return cached;
  const targets = textTargetsFromItems(await readTextItems(page), pageIndex, page.view);
  session.textTargetsByPage.set(pageIndex, targets);
  return targets;
}

export function drawTextTargets() {
  const layer = elements.textLayer;
  layer.replaceChildren();
  const targets = session.textTargetsByPage.get(session.currentPage) ?? [];
  for (const target of targets) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'pdf-text-target';
    button.dataset.target = target.id;
    button.setAttribute('aria-label', `Editar texto: ${target.text}`);
    positionBox(button, overlayBox({
      x: target.x,
      top: textTop(target.y, target.size),
      width: target.width,
      height: Math.max(target.height, 1.15 * target.size),
    }, session.pageSize));
    button.addEventListener('click', (event) => {
      if (session.activeTool !== 'text') return;
      event.stopPropagation();
      selectTextTarget(target);
    });
    layer.append(button);
  }
}

// Starts or resumes the replacement of one run. The overlay, the inspector and the controls
// follow the edit list's announcements.
export function selectTextTarget(target) {
  let replacement = session.annotations.find(
    (item) => item.kind === 'replacement' && item.targetId === target.id);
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
      dirty: false,
    });
  }
  const field = elements.annotationText;
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  setStatus('Texto seleccionado · edítalo en Propiedades');
}
