// The page list: one row per page, but only the rows near the visible part exist as thumbnail
// buttons, so a document of 100,000 pages costs what one of 100 does. Each thumbnail is drawn
// when its button comes near the view, and the last few drawn are kept for when they come back.
// The list is one Tab stop (the current page's button); the arrow keys, Home and End move the
// focus inside it. It follows the page on show.
import { bus } from '../core/event-bus.js';
import { pixelRatio } from '../core/geometry.js';
import { rovingTarget, scrollToReveal, trackHeight, visibleRows } from '../core/page-list-window.js';
import { thumbnailLabel } from '../core/texts.js';
import { session } from '../document/session.js';
import { elements } from './elements.js';
import { goToPage } from './navigation.js';
import { pageDrawn } from './render.js';

const THUMBNAIL_WIDTH = 112;
// Drawn thumbnails kept for rows that leave the window and come back.
const KEPT_THUMBNAILS = 48;

// The list of the document on show: { pdfDocument, count, track, rowHeight, gap, itemHeight,
// buttons (row → button), roving (the row that is the Tab stop), observer, drawn (row → canvas),
// queue }.
let list = null;
let bound = false;

export async function renderThumbnail(pageIndex, canvas) {
  const pdfDocument = session.pdfDocument;
  if (!pdfDocument) return;
  try {
    const page = await pdfDocument.getPage(pageIndex + 1);
    const unscaled = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: THUMBNAIL_WIDTH / unscaled.width });
    const ratio = pixelRatio(window.devicePixelRatio, 1.5);
    canvas.width = Math.floor(viewport.width * ratio);
    canvas.height = Math.floor(viewport.height * ratio);
    canvas.style.aspectRatio = `${viewport.width} / ${viewport.height}`;
    const context = canvas.getContext('2d');
    if (!context) return;
    const parameters = { canvasContext: context, viewport };
    if (ratio !== 1) parameters.transform = [ratio, 0, 0, ratio, 0, 0];
    await page.render(parameters).promise;
    if (list?.pdfDocument === pdfDocument) keepDrawn(pageIndex, canvas);
  } catch {
    // The placeholder (or a partly drawn thumbnail) stays.
  }
}

// The page on show is drawn already, at a larger size: its thumbnail is a reduced copy of that
// drawing instead of a second drawing by the engine (which, for a scan, would decode its image
// again at full size).
function thumbnailFromShownPage(index) {
  if (!list || list.pdfDocument !== session.pdfDocument || list.drawn.has(index)) return;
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
  keepDrawn(index, canvas);
  const button = list.buttons.get(index);
  if (button) {
    list.observer.unobserve(button);
    button.querySelector('canvas').replaceWith(canvas);
  }
}

function keepDrawn(index, canvas) {
  list.drawn.delete(index);
  list.drawn.set(index, canvas);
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

function thumbnailButton(index) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'page-item';
  button.dataset.page = String(index);
  button.setAttribute('aria-label', `Ir a la página ${index + 1}`);
  button.style.top = `${index * list.rowHeight}px`;
  const kept = list.drawn.get(index);
  const canvas = kept ?? placeholder();
  const label = document.createElement('span');
  label.textContent = thumbnailLabel(index);
  button.append(canvas, label);
  button.addEventListener('click', () => {
    goToPage(index).catch((error) => console.error(error));
  });
  if (!kept) list.observer.observe(button);
  return button;
}

function decorate(button, index) {
  button.classList.toggle('active', index === session.currentPage);
  button.tabIndex = index === list.roving ? 0 : -1;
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
  if (!list || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
  const from = event.target.closest?.('.page-item');
  if (!from) return;
  const index = rovingTarget(event.key, Number(from.dataset.page), list.count);
  if (index === null) return;
  event.preventDefault();
  list.roving = index;
  reveal(index);
  updateWindow();
  list.buttons.get(index)?.focus({ preventScroll: true });
}

function onListFocus(event) {
  const button = event.target.closest?.('.page-item');
  if (!list || !button || Number(button.dataset.page) === list.roving) return;
  list.roving = Number(button.dataset.page);
  for (const [index, item] of list.buttons) decorate(item, index);
}

function bindList() {
  if (bound) return;
  bound = true;
  const pageList = elements.pageList;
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
        queue = queue.then(pageDrawn).then(() => {
          // Gone from the list, or drawn from the page on show meanwhile: nothing to do.
          if (canvas.isConnected && session.pdfDocument === pdfDocument && !list?.drawn.has(index)) {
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
    count: pdfDocument.numPages,
    track,
    rowHeight: itemHeight + gap,
    itemHeight,
    buttons: new Map(),
    roving: session.currentPage,
    revealWhenShown: false,
    observer,
    drawn: new Map(),
  };
  track.style.height = `${trackHeight(list.count, list.rowHeight, gap)}px`;
  elements.pageList.scrollTop = 0;
  updateWindow();
}

// The list follows the document and the page on show.
export function bindPageList() {
  bindList();
  bus.on('documentopened', buildThumbnails);
  bus.on('documentclosed', buildThumbnails);
  bus.on('pagechanging', followCurrentPage);
}
