// Text runs of a page as invisible buttons over the page, and picking one for replacement.
import { positionBox } from './dom-box.js';
import { addEdit, newId, removeEdits, selectEdit } from './edits.js';
import { elements } from './elements.js';
import { setStatus } from './feedback.js';
import { overlayBox, textTop } from './geometry.js';
import { readTextItems } from './pdf-engine.js';
import { session } from './session.js';
import { targetsToShow, textTargetsFromItems } from './text-target-model.js';

export async function loadTextTargets(page, pageIndex) {
  const cached = session.textTargetsByPage.get(pageIndex);
  if (cached) return cached;
  const targets = textTargetsFromItems(await readTextItems(page), pageIndex, page.view);
  session.textTargetsByPage.set(pageIndex, targets);
  return targets;
}

// The buttons are made in slices of at most this many milliseconds, each in its own task, so a
// page with thousands of runs never holds the page thread up for long.
const SLICE_MS = 8;
// Every new layout ends the slices of the one before.
let layoutGeneration = 0;

function targetButton(target, pageSize, focusable) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'pdf-text-target';
  button.dataset.target = target.id;
  button.setAttribute('aria-label', `Editar texto: ${target.text}`);
  // Text runs are Tab stops only while the text tool can pick them.
  button.tabIndex = focusable ? 0 : -1;
  positionBox(
    button,
    overlayBox(
      {
        x: target.x,
        top: textTop(target.y, target.size),
        width: target.width,
        height: Math.max(target.height, 1.15 * target.size),
      },
      pageSize,
    ),
  );
  button.addEventListener('click', (event) => {
    if (session.activeTool !== 'text') return;
    event.stopPropagation();
    selectTextTarget(target);
  });
  return button;
}

function nextTask() {
  return new Promise((resolve) => {
    setTimeout(resolve, 0);
  });
}

// Lays out the text-run buttons of the page on show: the first slice at once, the rest in later
// tasks (in reading order, up to MAX_TEXT_TARGET_BUTTONS).
export function drawTextTargets() {
  const generation = ++layoutGeneration;
  const layer = elements.textLayer;
  layer.replaceChildren();
  const targets = targetsToShow(session.textTargetsByPage.get(session.currentPage) ?? []);
  const pageSize = session.pageSize;
  let next = 0;
  const slice = () => {
    if (generation !== layoutGeneration) return false;
    const focusable = session.activeTool === 'text';
    const started = performance.now();
    const made = document.createDocumentFragment();
    while (next < targets.length) {
      made.append(targetButton(targets[next], pageSize, focusable));
      next += 1;
      if (next % 16 === 0 && performance.now() - started > SLICE_MS) break;
    }
    layer.append(made);
    return next < targets.length;
  };
  if (!slice()) return;
  (async () => {
    do await nextTask();
    while (slice());
  })().catch((error) => console.error(error));
}

// Keeps the buttons' Tab stops in step with the tool: the stage's data-tool names it.
export function bindTextTargetFocus() {
  new MutationObserver(() => {
    const focusable = session.activeTool === 'text';
    for (const button of elements.textLayer.children) button.tabIndex = focusable ? 0 : -1;
  }).observe(elements.stage, { attributes: true, attributeFilter: ['data-tool'] });
}

// Starts or resumes the replacement of one run. The overlay, the inspector and the controls
// follow the edit list's announcements.
export function selectTextTarget(target) {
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
      dirty: false,
    });
  }
  const field = elements.annotationText;
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  setStatus('Texto seleccionado · edítalo en Propiedades');
}
