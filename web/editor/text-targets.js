// Text runs of a page as invisible buttons over the page, and picking one for replacement.
import { drawAnnotations, newId } from './annotations.js';
import { elements } from './elements.js';
import { refreshControls, setStatus } from './feedback.js';
import { overlayBox, textTop } from './geometry.js';
import { readTextItems } from './pdf-engine.js';
import { session } from './session.js';
import { fontSizeForInspector } from './texts.js';
import { textTargetsFromItems } from './text-target-model.js';

export async function loadTextTargets(page, pageIndex) {
  const cached = session.textTargetsByPage.get(pageIndex);
  if (cached) return cached;
  const targets = textTargetsFromItems(await readTextItems(page), pageIndex, page.view);
  session.textTargetsByPage.set(pageIndex, targets);
  return targets;
}

export function positionBox(element, box) {
  element.style.left = `${box.left}%`;
  element.style.top = `${box.top}%`;
  if (box.width !== undefined) element.style.width = `${box.width}%`;
  if (box.height !== undefined) element.style.height = `${box.height}%`;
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

export function fillInspector(item) {
  const size = fontSizeForInspector(item.size);
  elements.annotationText.value = item.text;
  elements.fontSize.value = String(size);
  elements.fontSizeValue.textContent = `${size} pt`;
}

export function selectTextTarget(target) {
  let replacement = session.annotations.find(
    (item) => item.kind === 'replacement' && item.targetId === target.id);
  session.annotations = session.annotations.filter(
    (item) => item === replacement || !(item.kind === 'replacement' && item.dirty === false));
  if (!replacement) {
    replacement = {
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
    };
    session.annotations.push(replacement);
  }
  session.selectedId = replacement.id;
  fillInspector(replacement);
  drawAnnotations();
  refreshControls();
  const field = elements.annotationText;
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  setStatus('Texto seleccionado · edítalo en Propiedades');
}
