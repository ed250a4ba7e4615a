// The page's text as a selectable layer (the engine's text layer) over the page on show, in the
// select tool only: drag to select, double-click a word, triple-click a line, and a copy gives the
// selected text in reading order. Edits above it keep their clicks; in the other tools the layer
// takes none. The layer lies over the unrotated page and turns with it like the other layers.
import { bus } from '../core/event-bus.js';
import { readingLines, readingOrderText } from '../core/text-order.js';
import { MAX_TEXT_ITEMS } from '../document/pdf-engine.js';
import { session, shownEntry } from '../document/session.js';
import { elements, requireElement } from './elements.js';

let layer = null;
let textLayer = null;
let generation = 0;

function selectLayer() {
  layer ??= requireElement('#textSelectLayer');
  return layer;
}

function cancelLayer() {
  generation += 1;
  textLayer?.cancel();
  textLayer = null;
  selectLayer().replaceChildren();
  delete selectLayer().dataset.page;
}

// The selection when it lies in the layer and holds text, else null.
export function textSelection() {
  const selection = document.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (!selectLayer().contains(range.commonAncestorContainer)) return null;
  return selection.toString().trim() === '' ? null : range;
}

export function hasTextSelection() {
  return textSelection() !== null;
}

export function clearTextSelection() {
  if (hasTextSelection()) document.getSelection().removeAllRanges();
}

// The page's text content, at most as many items as the text runs read (a hostile page can
// carry hundreds of thousands), with the styles the layer needs. Read through the stream's
// reader: WebKit's streams cannot be iterated.
async function limitedTextContent(page) {
  const reader = page.streamTextContent({ includeMarkedContent: false }).getReader();
  const content = { items: [], styles: {}, lang: null };
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return content;
    Object.assign(content.styles, value.styles);
    content.lang ??= value.lang ?? null;
    for (const item of value.items) {
      if (content.items.length >= MAX_TEXT_ITEMS) {
        reader.cancel().catch(() => {});
        return content;
      }
      content.items.push(item);
    }
  }
}

// Lays the engine's text layer out for the page on show.
async function drawTextLayer() {
  const pdfDocument = session.pdfDocument;
  const pageIndex = session.currentPage;
  cancelLayer();
  const mine = generation;
  if (!pdfDocument) return;
  const [engine, page] = await Promise.all([
    import('pdfjs-dist/build/pdf.mjs'),
    pdfDocument.getPage((shownEntry(pageIndex)?.page ?? pageIndex) + 1),
  ]);
  if (mine !== generation) return;
  const target = selectLayer();
  // The layer spans the unrotated page, at the size the page is drawn.
  const turned = session.pageRotation === 90 || session.pageRotation === 270;
  const shownWidth = turned ? elements.stage.clientHeight : elements.stage.clientWidth;
  const unscaled = page.getViewport({ scale: 1, rotation: 0 });
  const viewport = page.getViewport({ scale: shownWidth / unscaled.width, rotation: 0 });
  target.style.setProperty('--total-scale-factor', String(viewport.scale));
  const content = await limitedTextContent(page);
  if (mine !== generation) return;
  // The engine sizes the layer with CSS of its own stylesheet; the layer keeps the size the render
  // gave it (the page's, or the unrotated page's on a turned page).
  const size = [target.style.width, target.style.height];
  const made = new engine.TextLayer({ textContentSource: content, container: target, viewport });
  [target.style.width, target.style.height] = size;
  textLayer = made;
  try {
    await made.render();
  } catch (error) {
    if (mine === generation) console.warn('Text layer not drawn', error);
    return;
  }
  if (mine !== generation) return;
  putInReadingOrder(target, unscaled.height);
  target.dataset.page = String(pageIndex);
}

// The runs follow the content's order, which need not be the reading order: a drag from the top
// of a paragraph to its end would then select other runs than those between. They are put in
// reading order (lines from the top, left to right), a line break after each line. Positions are
// read from the runs' own styles (percentages of the page, the font height in page units), so
// nothing is laid out meanwhile.
function putInReadingOrder(target, pageHeight) {
  const runs = [...target.querySelectorAll(':scope > span')].map((span) => ({
    span,
    left: parseFloat(span.style.left) || 0,
    top: parseFloat(span.style.top) || 0,
    height: ((parseFloat(span.style.getPropertyValue('--font-height')) || 0) / pageHeight) * 100,
  }));
  const made = document.createDocumentFragment();
  for (const line of readingLines(runs)) {
    for (const run of line) made.append(run.span);
    const br = document.createElement('br');
    br.setAttribute('role', 'presentation');
    made.append(br);
  }
  target.replaceChildren(made);
}

function startDrawing() {
  drawTextLayer().catch((error) => console.error(error));
}

// The selected pieces of text, each with its box on screen, for a copy in reading order.
function selectedPieces(range) {
  const pieces = [];
  for (const span of selectLayer().querySelectorAll('span')) {
    if (!range.intersectsNode(span) || span.children.length) continue;
    const text = span.textContent ?? '';
    let from = 0;
    let to = text.length;
    if (span.contains(range.startContainer)) from = range.startContainer === span ? 0 : range.startOffset;
    if (span.contains(range.endContainer)) to = range.endContainer === span ? text.length : range.endOffset;
    const part = text.slice(from, to);
    if (part === '') continue;
    const box = span.getBoundingClientRect();
    pieces.push({ text: part, left: box.left, top: box.top, width: box.width, height: box.height });
  }
  return pieces;
}

function onCopy(event) {
  const range = textSelection();
  if (!range || !event.clipboardData) return;
  const text = readingOrderText(selectedPieces(range));
  if (!text) return;
  event.clipboardData.setData('text/plain', text);
  event.preventDefault();
}

// Where an element of the layer lies from the layer's top, before any turn of the layer (runs may
// sit inside marked-content spans).
function topInLayer(element, layer) {
  let top = 0;
  for (let node = element; node && node !== layer; node = node.offsetParent) top += node.offsetTop;
  return top;
}

// A triple click selects the line under the pointer: the runs whose middle lies within its height.
// Heights are taken in the layer's own space, the unrotated page's: on a turned page the lines
// run up or across the screen, and the boxes on screen would take in every line.
function onMouseDown(event) {
  const target = selectLayer();
  if (session.activeTool !== 'select') return;
  if (event.detail >= 3 && event.target instanceof HTMLSpanElement && target.contains(event.target)) {
    event.preventDefault();
    const clickedTop = topInLayer(event.target, target);
    const clickedBottom = clickedTop + event.target.offsetHeight;
    const line = [...target.querySelectorAll('span')].filter((span) => {
      if (!span.textContent || span.querySelector('span')) return false;
      const middle = topInLayer(span, target) + span.offsetHeight / 2;
      return middle >= clickedTop && middle <= clickedBottom;
    });
    if (line.length === 0) return;
    const range = document.createRange();
    range.setStart(line[0], 0);
    range.setEnd(line.at(-1), line.at(-1).childNodes.length);
    const selection = document.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }
}

export function bindTextSelection() {
  const target = selectLayer();
  target.addEventListener('mousedown', onMouseDown);
  document.addEventListener('copy', onCopy);
  bus.on('pagerendered', startDrawing);
  bus.on('pagechanging', cancelLayer);
  bus.on('documentopened', cancelLayer);
  bus.on('documentclosed', cancelLayer);
  // Other tools leave the text as it is: a selection made in the select tool goes.
  bus.on('toolchanged', ({ tool }) => {
    if (tool !== 'select') clearTextSelection();
  });
}
