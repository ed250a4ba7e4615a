// The page list: one row per page, but only the rows near the visible part exist as thumbnail
// buttons, so a document of 100,000 pages costs what one of 100 does. Each thumbnail is drawn
// when its button comes near the view, and the last few drawn are kept for when they come back.
// The list is one Tab stop (the current page's button); the arrow keys, Home and End move the
// focus inside it. It follows the page on show and the order of the pages.
//
// Pages are selected here (core/page-selection.js): a click, Ctrl+click, Shift+click, and
// Shift with the arrow keys; the selection is kept by position through the virtual list's
// scrolling and shown on every row that exists (aria-selected). A drag of a row (and the other
// selected rows with it) shows an insertion marker between rows, scrolls the list near its
// edges, and hands the drop to whoever listens (`onPagesDropped`); the page order commands do
// the move.
import { bus } from '../core/event-bus.js';
import { pixelRatio } from '../core/geometry.js';
import { rovingTarget, scrollToReveal, trackHeight, visibleRows } from '../core/page-list-window.js';
import { clampSelection, clickSelection, emptySelection, keySelection, selectAll } from '../core/page-selection.js';
import { thumbnailLabel } from '../core/texts.js';
import { pageCount, session, shownEntry } from '../document/session.js';
import { elements } from './elements.js';
import { goToPage } from './navigation.js';
import { pageDrawn, shownPage } from './render.js';

const THUMBNAIL_WIDTH = 112;
// Drawn thumbnails kept for rows that leave the window and come back.
const KEPT_THUMBNAILS = 48;

// The list of the document on show: { pdfDocument, count, track, rowHeight, gap, itemHeight,
// buttons (row → button), roving (the row that is the Tab stop), observer, drawn (drawing key →
// canvas), queue }.
let list = null;
let bound = false;
// The selected rows (core/page-selection.js), and who is told of a drop of rows.
let selection = emptySelection();
let dropListener = null;
// A drag of rows under way: { pointerId, from, startY, dragging, gap, marker, frame, lastY }.
let drag = null;
// A click that ends a drag is no click.
let swallowClick = false;

// A drawn thumbnail shows the engine's page with its turn: rows showing the same (a duplicate,
// a moved page) share the drawing.
function drawingKey(index) {
  const entry = shownEntry(index);
  return entry ? `${entry.page}/${entry.rotation}` : `${index}/0`;
}

export async function renderThumbnail(pageIndex, canvas) {
  const pdfDocument = session.pdfDocument;
  if (!pdfDocument) return;
  const key = drawingKey(pageIndex);
  try {
    const { page, rotation } = await shownPage(pdfDocument, pageIndex);
    const unscaled = page.getViewport({ scale: 1, rotation });
    const viewport = page.getViewport({ scale: THUMBNAIL_WIDTH / unscaled.width, rotation });
    const ratio = pixelRatio(window.devicePixelRatio, 1.5);
    canvas.width = Math.floor(viewport.width * ratio);
    canvas.height = Math.floor(viewport.height * ratio);
    canvas.style.aspectRatio = `${viewport.width} / ${viewport.height}`;
    const context = canvas.getContext('2d');
    if (!context) return;
    const parameters = { canvasContext: context, viewport };
    if (ratio !== 1) parameters.transform = [ratio, 0, 0, ratio, 0, 0];
    await page.render(parameters).promise;
    if (list?.pdfDocument === pdfDocument) keepDrawn(key, canvas);
  } catch {
    // The placeholder (or a partly drawn thumbnail) stays.
  }
}

// The page on show is drawn already, at a larger size: its thumbnail is a reduced copy of that
// drawing instead of a second drawing by the engine (which, for a scan, would decode its image
// again at full size).
function thumbnailFromShownPage(index) {
  if (!list || list.pdfDocument !== session.pdfDocument || list.drawn.has(drawingKey(index))) return;
  const source = elements.canvas;
  if (!source.width || !source.height) return;
  const ratio = pixelRatio(window.devicePixelRatio, 1.5);
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(THUMBNAIL_WIDTH * ratio));
  canvas.height = Math.max(1, Math.round((THUMBNAIL_WIDTH * ratio * source.height) / source.width));
  canvas.style.aspectRatio = `${source.width} / ${source.height}`;
  const context = canvas.getContext('2d');
  if (!context) return;
  context.imageSmoothingQuality = 'high';
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
  keepDrawn(drawingKey(index), canvas);
  const button = list.buttons.get(index);
  if (button) {
    list.observer.unobserve(button);
    button.querySelector('canvas').replaceWith(canvas);
  }
}

// A finished thumbnail says so (data-drawn), for whoever waits for the list to be drawn.
function keepDrawn(key, canvas) {
  canvas.dataset.drawn = '';
  list.drawn.delete(key);
  list.drawn.set(key, canvas);
  if (list.drawn.size > KEPT_THUMBNAILS) list.drawn.delete(list.drawn.keys().next().value);
}

function placeholder() {
  const canvas = document.createElement('canvas');
  canvas.width = 100;
  canvas.height = 132;
  const context = canvas.getContext('2d');
  if (context) {
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
  }
  return canvas;
}

// A copy of a kept drawing, for a second row that shows it (an element has one place).
function copyOfDrawing(source) {
  const canvas = document.createElement('canvas');
  canvas.width = source.width;
  canvas.height = source.height;
  canvas.style.aspectRatio = source.style.aspectRatio;
  canvas.getContext('2d')?.drawImage(source, 0, 0);
  return canvas;
}

function thumbnailButton(index) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'page-item';
  button.dataset.page = String(index);
  // Which page of the loaded document the row shows, and its turn (for tests and tools).
  button.dataset.shows = drawingKey(index);
  button.setAttribute('role', 'option');
  button.setAttribute('aria-label', `Ir a la página ${index + 1}`);
  button.style.top = `${index * list.rowHeight}px`;
  const kept = list.drawn.get(drawingKey(index));
  const canvas = kept ? (kept.isConnected ? copyOfDrawing(kept) : kept) : placeholder();
  const label = document.createElement('span');
  label.textContent = thumbnailLabel(index);
  button.append(canvas, label);
  button.addEventListener('click', (event) => onItemClick(event, index));
  if (!kept) list.observer.observe(button);
  return button;
}

function decorate(button, index) {
  button.classList.toggle('active', index === session.currentPage);
  const selected = selection.selected.includes(index);
  button.classList.toggle('selected', selected);
  button.setAttribute('aria-selected', String(selected));
  button.tabIndex = index === list.roving ? 0 : -1;
}

function decorateAll() {
  if (!list) return;
  for (const [index, item] of list.buttons) decorate(item, index);
}

// --- Selection ----------------------------------------------------------------------------------

// The selection: { selected (rows, ascending), anchor, focus }.
export function pageSelection() {
  return selection;
}

// Puts a selection in place (after an operation); `focus` rows are revealed and focused when the
// list has the focus.
export function setPageSelection(state) {
  selection = list ? clampSelection(state, list.count) : emptySelection();
  decorateAll();
  announceSelection();
}

export function selectAllPages() {
  if (!list) return;
  selection = selectAll(list.count, list.roving);
  decorateAll();
  announceSelection();
}

// For tests and tools, the list names its order and selection on its element while they are short
// (the rows near the view are all that exist).
const NAMED_ROWS = 500;

function announceSelection() {
  const { selected } = selection;
  if (selected.length <= NAMED_ROWS) elements.pageList.dataset.selected = selected.join(' ');
  else delete elements.pageList.dataset.selected;
}

function nameOrder() {
  if (list && list.count <= NAMED_ROWS) {
    elements.pageList.dataset.order = Array.from({ length: list.count }, (_, index) => drawingKey(index)).join(' ');
  } else delete elements.pageList.dataset.order;
}

function onItemClick(event, index) {
  if (swallowClick) {
    swallowClick = false;
    return;
  }
  const ctrl = event.ctrlKey || event.metaKey;
  selection = clickSelection(selection, index, { ctrl, shift: event.shiftKey });
  decorateAll();
  announceSelection();
  if (!ctrl && !event.shiftKey) goToPage(index).catch((error) => console.error(error));
}

// Whether the focus is inside the list (its keys are the list's then).
export function pageListHasFocus() {
  return Boolean(
    list && document.activeElement?.closest?.('.page-item') && list.track.contains(document.activeElement),
  );
}

// The row that has the focus in the list, or the Tab stop.
export function focusedPage() {
  const focused = document.activeElement?.closest?.('.page-item');
  return focused && list?.track.contains(focused) ? Number(focused.dataset.page) : (list?.roving ?? 0);
}

function listOffset() {
  return Number.parseFloat(getComputedStyle(elements.pageList).paddingTop) || 0;
}

// Creates the buttons of the rows near the visible part (plus the Tab stop and the focused
// row, wherever they are) and removes the others. Buttons that stay are never moved, so the
// focused one keeps its focus.
function updateWindow() {
  if (!list) return;
  const pageList = elements.pageList;
  const { first, end } = visibleRows({
    scrollTop: pageList.scrollTop,
    viewHeight: pageList.clientHeight,
    rowHeight: list.rowHeight,
    count: list.count,
    offset: listOffset(),
  });
  const wanted = new Set();
  for (let index = first; index < end; index += 1) wanted.add(index);
  wanted.add(list.roving);
  const focused = document.activeElement?.closest?.('.page-item');
  if (focused && list.track.contains(focused)) wanted.add(Number(focused.dataset.page));

  for (const [index, button] of list.buttons) {
    if (wanted.has(index)) continue;
    list.observer.unobserve(button);
    button.remove();
    list.buttons.delete(index);
  }
  const rows = [...wanted].sort((a, b) => a - b);
  let before = list.track.firstElementChild;
  for (const index of rows) {
    let button = list.buttons.get(index);
    if (!button) {
      button = thumbnailButton(index);
      list.buttons.set(index, button);
      list.track.insertBefore(button, before);
    } else {
      before = button.nextElementSibling;
    }
    decorate(button, index);
  }
}

let windowFrame = 0;

function scheduleWindow() {
  if (windowFrame) return;
  windowFrame = requestAnimationFrame(() => {
    windowFrame = 0;
    updateWindow();
  });
}

// Scrolls the list by the shortest move that shows the whole row, if it is not shown already.
function reveal(index) {
  const pageList = elements.pageList;
  const top = scrollToReveal({
    index,
    scrollTop: pageList.scrollTop,
    viewHeight: pageList.clientHeight,
    rowHeight: list.rowHeight,
    itemHeight: list.itemHeight,
    offset: listOffset(),
  });
  if (top !== null) pageList.scrollTo({ top, behavior: 'instant' });
}

// Marks the page on show, makes it the list's Tab stop and scrolls it into view.
function followCurrentPage() {
  if (!list || list.pdfDocument !== session.pdfDocument) return;
  list.roving = session.currentPage;
  // A hidden list (wide view, narrow window) shows the page when it comes back.
  list.revealWhenShown = elements.pageList.clientHeight === 0;
  if (!list.revealWhenShown) reveal(session.currentPage);
  updateWindow();
}

function onListKey(event) {
  if (!list || event.ctrlKey || event.metaKey || event.altKey) return;
  const from = event.target.closest?.('.page-item');
  if (!from) return;
  const index = rovingTarget(event.key, Number(from.dataset.page), list.count);
  if (index === null) return;
  event.preventDefault();
  if (event.shiftKey) {
    // Shift with an arrow extends the selection from its anchor (the row left, when none).
    if (selection.anchor === null) selection = clickSelection(selection, Number(from.dataset.page));
    selection = keySelection(selection, index, { shift: true });
    announceSelection();
  }
  focusRow(index);
}

// Moves the list's focus (and Tab stop) to row `index`, creating its button if need be.
export function focusRow(index) {
  if (!list) return;
  const row = Math.max(0, Math.min(list.count - 1, index));
  list.roving = row;
  reveal(row);
  updateWindow();
  list.buttons.get(row)?.focus({ preventScroll: true });
}

function onListFocus(event) {
  const button = event.target.closest?.('.page-item');
  if (!list || !button || Number(button.dataset.page) === list.roving) return;
  list.roving = Number(button.dataset.page);
  for (const [index, item] of list.buttons) decorate(item, index);
}

// --- Dragging rows --------------------------------------------------------------------------------

// A press must move this far before it is a drag (a click otherwise).
const DRAG_THRESHOLD_PX = 6;
// Within this distance of the list's top or bottom edge, a drag scrolls the list, faster nearer.
const EDGE_SCROLL_PX = 48;
const EDGE_SCROLL_MAX_STEP = 28;

export function onPagesDropped(listener) {
  dropListener = listener;
}

// The gap between rows nearest to the pointer at client height `y`: 0 before the first row,
// `count` after the last.
function gapAt(y) {
  const box = elements.pageList.getBoundingClientRect();
  const inTrack = y - box.top + elements.pageList.scrollTop - listOffset();
  return Math.max(0, Math.min(list.count, Math.round(inTrack / list.rowHeight)));
}

function markerTop(gap) {
  return `${Math.max(0, gap * list.rowHeight - (list.rowHeight - list.itemHeight) / 2)}px`;
}

function placeMarker() {
  drag.marker.style.top = markerTop(drag.gap);
  elements.pageList.dataset.dropGap = String(drag.gap);
}

// A file dragged over the list from elsewhere: the gap it would go into at client height `y`,
// shown with the marker (null hides it). Gives the gap, or null without a list.
let fileMarker = null;

export function markFileDrop(y) {
  if (!list || y === null) {
    fileMarker?.remove();
    fileMarker = null;
    if (!drag?.dragging) delete elements.pageList.dataset.dropGap;
    return null;
  }
  const gap = gapAt(y);
  if (!fileMarker || !list.track.contains(fileMarker)) {
    fileMarker = document.createElement('div');
    fileMarker.className = 'page-drop-marker';
    fileMarker.setAttribute('aria-hidden', 'true');
    list.track.append(fileMarker);
  }
  fileMarker.style.top = markerTop(gap);
  elements.pageList.dataset.dropGap = String(gap);
  return gap;
}

function edgeScroll() {
  if (!drag?.dragging) return;
  const box = elements.pageList.getBoundingClientRect();
  const fromTop = drag.lastY - box.top;
  const fromBottom = box.bottom - drag.lastY;
  let step = 0;
  if (fromTop < EDGE_SCROLL_PX)
    step = -Math.ceil(((EDGE_SCROLL_PX - Math.max(0, fromTop)) / EDGE_SCROLL_PX) * EDGE_SCROLL_MAX_STEP);
  else if (fromBottom < EDGE_SCROLL_PX) {
    step = Math.ceil(((EDGE_SCROLL_PX - Math.max(0, fromBottom)) / EDGE_SCROLL_PX) * EDGE_SCROLL_MAX_STEP);
  }
  if (step !== 0) {
    elements.pageList.scrollTop += step;
    drag.gap = gapAt(drag.lastY);
    placeMarker();
  }
  drag.frame = requestAnimationFrame(edgeScroll);
}

function onPointerDown(event) {
  if (!list || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const item = event.target.closest?.('.page-item');
  if (!item || !list.track.contains(item)) return;
  drag = { pointerId: event.pointerId, from: Number(item.dataset.page), startY: event.clientY, dragging: false };
}

function startDragging() {
  // A row that is not selected is dragged alone.
  if (!selection.selected.includes(drag.from)) {
    selection = clickSelection(selection, drag.from);
    decorateAll();
    announceSelection();
  }
  drag.dragging = true;
  drag.marker = document.createElement('div');
  drag.marker.className = 'page-drop-marker';
  drag.marker.setAttribute('aria-hidden', 'true');
  list.track.append(drag.marker);
  elements.pageList.classList.add('dragging');
  elements.pageList.setPointerCapture?.(drag.pointerId);
  drag.frame = requestAnimationFrame(edgeScroll);
}

function onPointerMove(event) {
  if (!drag || event.pointerId !== drag.pointerId) return;
  drag.lastY = event.clientY;
  if (!drag.dragging) {
    if (Math.abs(event.clientY - drag.startY) < DRAG_THRESHOLD_PX) return;
    startDragging();
  }
  event.preventDefault();
  drag.gap = gapAt(event.clientY);
  placeMarker();
}

function endDrag(event, drop) {
  if (!drag || (event && event.pointerId !== drag.pointerId)) return;
  const ended = drag;
  drag = null;
  if (!ended.dragging) return;
  cancelAnimationFrame(ended.frame);
  ended.marker.remove();
  elements.pageList.classList.remove('dragging');
  delete elements.pageList.dataset.dropGap;
  // The click that follows the release is the drag's.
  swallowClick = true;
  setTimeout(() => {
    swallowClick = false;
  }, 0);
  if (drop && dropListener) dropListener({ pages: [...selection.selected], gap: ended.gap });
}

function bindDragging(pageList) {
  pageList.addEventListener('pointerdown', onPointerDown);
  pageList.addEventListener('pointermove', onPointerMove);
  pageList.addEventListener('pointerup', (event) => endDrag(event, true));
  pageList.addEventListener('pointercancel', (event) => endDrag(event, false));
  pageList.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && drag?.dragging) {
      event.preventDefault();
      endDrag(null, false);
    }
  });
  // Native dragging of the rows' canvases would take the pointer away.
  pageList.addEventListener('dragstart', (event) => {
    if (event.target.closest?.('.page-item')) event.preventDefault();
  });
}

function bindList() {
  if (bound) return;
  bound = true;
  const pageList = elements.pageList;
  bindDragging(pageList);
  pageList.addEventListener('scroll', scheduleWindow, { passive: true });
  pageList.addEventListener('keydown', onListKey);
  pageList.addEventListener('focusin', onListFocus);
  bus.on('pagerendered', ({ page }) => thumbnailFromShownPage(page));
  // Shown again after wide view, or resized with the window: the window of rows changes.
  new ResizeObserver(() => {
    if (list?.revealWhenShown && pageList.clientHeight > 0) {
      list.revealWhenShown = false;
      reveal(list.roving);
    }
    scheduleWindow();
  }).observe(pageList);
}

// The height of one row: a thumbnail button and the gap below it (fixed by the stylesheet).
function measureRow(track) {
  const probe = document.createElement('button');
  probe.className = 'page-item';
  probe.style.visibility = 'hidden';
  track.append(probe);
  const style = getComputedStyle(probe);
  const itemHeight = Number.parseFloat(style.height) || 0;
  const gap = Number.parseFloat(style.marginBottom) || 0;
  probe.remove();
  return { itemHeight: itemHeight || 176, gap };
}

function buildThumbnails() {
  list?.observer.disconnect();
  list = null;
  elements.pageList.replaceChildren();
  const pdfDocument = session.pdfDocument;
  if (!pdfDocument) return;
  const track = document.createElement('div');
  track.className = 'page-list-track';
  track.setAttribute('role', 'listbox');
  track.setAttribute('aria-multiselectable', 'true');
  track.setAttribute('aria-label', 'Páginas');
  elements.pageList.append(track);
  const { itemHeight, gap } = measureRow(track);
  // Thumbnails are drawn one at a time, each after the page on show: drawn alongside it they
  // would slow its first appearance down, by half again on scanned documents.
  let queue = Promise.resolve();
  const observer = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const button = entry.target;
        const canvas = button.querySelector('canvas');
        const index = Number(button.dataset.page);
        const key = drawingKey(index);
        queue = queue.then(pageDrawn).then(() => {
          // Gone from the list, moved, or drawn from the page on show meanwhile: nothing to do.
          const still = canvas.isConnected && Number(button.dataset.page) === index && drawingKey(index) === key;
          if (still && session.pdfDocument === pdfDocument && !list?.drawn.has(key)) {
            return renderThumbnail(index, canvas);
          }
          return undefined;
        });
        observer.unobserve(button);
      }
    },
    { root: elements.pageList, rootMargin: '100px' },
  );
  list = {
    pdfDocument,
    count: pageCount(),
    track,
    rowHeight: itemHeight + gap,
    itemHeight,
    buttons: new Map(),
    roving: session.currentPage,
    revealWhenShown: false,
    observer,
    drawn: new Map(),
  };
  list.gap = gap;
  track.style.height = `${trackHeight(list.count, list.rowHeight, gap)}px`;
  elements.pageList.scrollTop = 0;
  selection = emptySelection();
  announceSelection();
  nameOrder();
  updateWindow();
}

// The pages were arranged anew over the same document: every row is made again (a row's page
// may be another), with the drawings kept for the pages they show; the scroll position stays.
function followPageOrder() {
  if (!list || list.pdfDocument !== session.pdfDocument) return;
  list.count = pageCount();
  list.track.style.height = `${trackHeight(list.count, list.rowHeight, list.gap)}px`;
  const hadFocus = pageListHasFocus();
  for (const button of list.buttons.values()) {
    list.observer.unobserve(button);
    button.remove();
  }
  list.buttons.clear();
  nameOrder();
  selection = clampSelection(selection, list.count);
  list.roving = Math.min(list.roving, list.count - 1);
  updateWindow();
  if (hadFocus) focusRow(selection.focus ?? list.roving);
}

// The list follows the document and the page on show.
export function bindPageList() {
  bindList();
  bus.on('documentopened', buildThumbnails);
  bus.on('documentclosed', buildThumbnails);
  bus.on('pagechanging', followCurrentPage);
  bus.on('pageorderchanged', followPageOrder);
}
