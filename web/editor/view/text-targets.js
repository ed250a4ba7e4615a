// Text runs of a page as invisible buttons over the page. A click on one with the text tool is
// announced as `textrunpicked` ({ target }); the tools make the edit.
import { bus } from '../core/event-bus.js';
import { overlayBox, textTop } from '../core/geometry.js';
import { targetsToShow, textTargetsFromItems } from '../core/text-target-model.js';
import { runColor } from '../core/run-colors.js';
import { readShownTextColors, readTextItems } from '../document/pdf-engine.js';
import { session } from '../document/session.js';
import { positionBox } from './dom-box.js';
import { elements } from './elements.js';

// The text runs read so far of the document on show, per position in the page list, and the
// engine's text items they came from, per page of the document (a new arrangement of the pages
// gives the positions other pages, whose items need not be read again).
const targetsByPage = new Map();
const itemsByPage = new Map();
// The engine's page each position's runs were read from, for their fonts.
const enginePages = new Map();

export function textTargetsOf(pageIndex) {
  return targetsByPage.get(pageIndex);
}

export async function loadTextTargets(page, pageIndex) {
  const cached = targetsByPage.get(pageIndex);
  if (cached) return cached;
  const pdfDocument = session.pdfDocument;
  const own = page.pageNumber - 1;
  const items = itemsByPage.get(own) ?? (await readTextItems(page));
  const targets = textTargetsFromItems(items, pageIndex, page.view);
  // Runs read from a document that is no longer on show are not kept for the next one.
  if (session.pdfDocument === pdfDocument) {
    itemsByPage.set(own, items);
    targetsByPage.set(pageIndex, targets);
    enginePages.set(pageIndex, page);
  }
  return targets;
}

// The run's own font as the engine describes it once it has loaded it for drawing the page:
// { fontName, fontHints: { bold, italic, monospace, serif } }, or null.
export function runFontOf(target) {
  const page = enginePages.get(target.page);
  if (!page || !target.fontId || !page.commonObjs.has(target.fontId)) return null;
  const font = page.commonObjs.get(target.fontId);
  if (!font || font.isType3Font) return null;
  return {
    fontName: typeof font.name === 'string' ? font.name : '',
    fontHints: {
      bold: Boolean(font.bold || font.black),
      italic: Boolean(font.italic),
      monospace: Boolean(font.isMonospace),
      serif: Boolean(font.isSerifFont),
    },
  };
}

// The fill colour the run was drawn in ("#rrggbb"), or null when it cannot be told.
const colorsByPage = new WeakMap();
export async function runColorOf(target) {
  const page = enginePages.get(target.page);
  if (!page) return null;
  let shows = colorsByPage.get(page);
  if (!shows) {
    shows = readShownTextColors(page);
    colorsByPage.set(page, shows);
  }
  try {
    return runColor(await shows, target.text);
  } catch (error) {
    console.warn('The colours of the page were not read', error);
    return null;
  }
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
    bus.dispatch('textrunpicked', { target });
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
  const targets = targetsToShow(targetsByPage.get(session.currentPage) ?? []);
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

// The buttons' Tab stops follow the tool; the runs of the previous document go with it.
export function bindTextTargets() {
  bus.on('toolchanged', ({ tool }) => {
    for (const button of elements.textLayer.children) button.tabIndex = tool === 'text' ? 0 : -1;
  });
  const forget = () => {
    targetsByPage.clear();
    itemsByPage.clear();
    enginePages.clear();
    drawTextTargets();
  };
  bus.on('documentopened', forget);
  bus.on('documentclosed', forget);
  // The positions show other pages now; the page on show is drawn again by whoever arranged them.
  bus.on('pageorderchanged', () => {
    targetsByPage.clear();
    enginePages.clear();
  });
}
