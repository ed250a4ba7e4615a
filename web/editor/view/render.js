// Drawing the page on show: one render at a time on the main canvas, superseded renders give up.
// The neighbours of the page on show are drawn ahead into canvases of their own, after it and
// never alongside it, and kept in a small cache, so that turning to one of them only copies its
// drawing and reads its text runs.
import { bus } from '../core/event-bus.js';
import { canvasRatio, fitScale, layerTransform, normaliseRotation, pixelRatio } from '../core/geometry.js';
import {
  createPageCache,
  drawingSettings,
  neighboursToPrefetch,
  pageCacheKey,
  positionInOrder,
  settingsOfKey,
} from '../core/page-cache.js';
import { imageLeftOut } from '../document/pdf-engine.js';
import { pageCount, session, setShownPageGeometry, shownEntry } from '../document/session.js';
import { elements } from './elements.js';
import { invertKeepingImages, nightReading } from './night-reading.js';
import { drawAnnotations } from './overlay.js';
import { drawTextTargets, loadTextTargets } from './text-targets.js';
import { placeView } from './view-placement.js';

const CANCELLED = 'RenderingCancelledException';
const ANNOTATIONS_WITHOUT_FIELDS = 2;

// Every render of the page on show gets a number; a newer one (or anything that makes it useless)
// supersedes it, and it gives up at its next step.
let renderGeneration = 0;
let currentRenderTask = null;

export async function cancelRender() {
  const task = currentRenderTask;
  if (!task) return;
  currentRenderTask = null;
  task.cancel();
  try {
    await task.promise;
  } catch (error) {
    if (error?.name !== CANCELLED) console.warn('No se pudo cancelar el render anterior', error);
  }
}

// The two overlay layers span the page in its unrotated orientation; on a rotated page they are
// turned with it, so edits stay in the page's own coordinates and line up with what is shown.
function placeLayers(viewport, rotation) {
  const turned = rotation === 90 || rotation === 270;
  const width = turned ? viewport.height : viewport.width;
  const height = turned ? viewport.width : viewport.height;
  for (const layer of [elements.textLayer, elements.layer, ...elements.stage.querySelectorAll('[data-page-layer]')]) {
    if (rotation === 0) {
      layer.style.removeProperty('width');
      layer.style.removeProperty('height');
      layer.style.removeProperty('transform');
      layer.style.removeProperty('transform-origin');
    } else {
      layer.style.width = `${width}px`;
      layer.style.height = `${height}px`;
      layer.style.transformOrigin = '0 0';
      layer.style.transform = layerTransform(rotation, width, height);
    }
  }
}

export function clearCanvas() {
  const canvas = elements.canvas;
  canvas.getContext('2d')?.clearRect(0, 0, canvas.width, canvas.height);
  forgetShown();
}

function forgetShown() {
  if (shownDrawing) releaseDrawing(shownDrawing);
  shownDrawing = null;
  shownKey = null;
}

// --- The render-state overlay -------------------------------------------------------------------

// The overlay covers the part of the page that is in view, so its label sits in the middle of
// what the user sees, also on a page much taller than the workspace.
function fitOverlayToView() {
  const overlay = elements.renderState;
  if (overlay.hidden) return;
  const stage = elements.stage.getBoundingClientRect();
  const view = elements.workspace.getBoundingClientRect();
  const top = Math.max(stage.top, view.top);
  const bottom = Math.min(stage.bottom, view.bottom);
  if (bottom - top < 48) {
    overlay.style.removeProperty('top');
    overlay.style.removeProperty('height');
    overlay.style.removeProperty('bottom');
    return;
  }
  overlay.style.top = `${top - stage.top}px`;
  overlay.style.height = `${bottom - top}px`;
  overlay.style.bottom = 'auto';
}

let overlayFollowsScroll = false;

function showOverlay() {
  elements.renderState.hidden = false;
  fitOverlayToView();
  if (!overlayFollowsScroll) {
    overlayFollowsScroll = true;
    elements.workspace.addEventListener('scroll', fitOverlayToView, { passive: true });
  }
}

function hideOverlay() {
  elements.renderState.hidden = true;
}

// --- Drawings kept ahead ------------------------------------------------------------------------

function releaseDrawing(drawing) {
  // A canvas's memory goes with its buffer; the element itself may linger until collected.
  drawing.canvas.width = 0;
  drawing.canvas.height = 0;
}

// Where the page a drawing shows stands in the list now, the place nearest the page on show when
// it stands twice.
function positionOfDrawing(key, near = session.currentPage) {
  return positionInOrder(key, session.pageOrder, near);
}

const cache = createPageCache({ release: releaseDrawing, positionOf: (key) => positionOfDrawing(key) });

// Engine documents get a number each for the cache keys.
const documentNumbers = new WeakMap();
let lastDocumentNumber = 0;

function documentNumber(pdfDocument) {
  if (!documentNumbers.has(pdfDocument)) documentNumbers.set(pdfDocument, ++lastDocumentNumber);
  return documentNumbers.get(pdfDocument);
}

// What the main canvas holds in full, as a cache key (null while it is being drawn or cleared),
// and, when it came from the cache, the drawing it was copied from.
let shownKey = null;
let shownDrawing = null;
// The drawing ahead that is under way: { key, promise, task, stopped }.
let prefetching = null;
let prefetchRun = 0;

// Drops every drawing kept ahead (an opening, or whatever else makes them useless).
export function dropPageCache() {
  stopPrefetch();
  cache.clear();
}

function stopPrefetch() {
  prefetchRun += 1;
  const job = prefetching;
  prefetching = null;
  if (!job) return;
  job.stopped = true;
  job.task?.cancel();
}

// A drawing ahead of exactly `key` that is under way is taken over (its promise is returned)
// instead of being stopped and drawn again; any other stops at once, as the page asked for
// comes first.
function takeOverPrefetch(key) {
  const job = prefetching;
  if (job && job.key === key && !job.stopped) {
    prefetchRun += 1;
    prefetching = null;
    return job.promise;
  }
  stopPrefetch();
  return null;
}

function entryAt(index) {
  return shownEntry(index) ?? { page: index, rotation: 0 };
}

// The key of the drawing of position `index`: the document's page there and its turn.
function drawingKey(settings, index) {
  const entry = entryAt(index);
  return pageCacheKey(settings, entry.page, entry.rotation);
}

// The engine's page shown at position `index` of the page order, and the rotation it is shown
// with (its own and the turn the user gave it).
export async function shownPage(pdfDocument, index) {
  const entry = entryAt(index);
  const page = await pdfDocument.getPage(entry.page + 1);
  return { page, rotation: normaliseRotation(page.rotate + entry.rotation) };
}

function drawingViewport({ page, rotation }, params) {
  const unscaled = page.getViewport({ scale: 1, rotation });
  return page.getViewport({ scale: fitScale(params.width, unscaled.width) * params.zoom, rotation });
}

function renderParameters(context, viewport, ratio, night) {
  // The engine's ENABLE_FORMS: the form fields are left out of the drawing, as the form layer
  // (form-layer.js) shows them as real fields over it.
  const parameters = { canvasContext: context, viewport, annotationMode: ANNOTATIONS_WITHOUT_FIELDS };
  if (ratio !== 1) parameters.transform = [ratio, 0, 0, ratio, 0, 0];
  // Night reading needs to know where the images are (the engine records them once per page).
  if (night) parameters.recordImages = true;
  return parameters;
}

async function drawAhead(job, pdfDocument, params, pageIndex) {
  const shown = await shownPage(pdfDocument, pageIndex);
  const { page } = shown;
  if (job.stopped) return;
  const viewport = drawingViewport(shown, params);
  const ratio = canvasRatio(params.ratio, viewport.width, viewport.height);
  const canvas = document.createElement('canvas');
  canvas.width = Math.floor(viewport.width * ratio);
  canvas.height = Math.floor(viewport.height * ratio);
  const context = canvas.getContext('2d');
  if (!context) return;
  const drawing = { canvas };
  try {
    job.task = page.render(renderParameters(context, viewport, ratio, params.night));
    await job.task.promise;
    if (params.night) invertKeepingImages(canvas, page.imageCoordinates);
  } catch (error) {
    releaseDrawing(drawing);
    if (error?.name !== CANCELLED) console.warn('Page not drawn ahead', error);
    return;
  }
  if (job.stopped) {
    releaseDrawing(drawing);
    return;
  }
  if (session.pdfDocument === pdfDocument) cache.put(job.key, drawing, session.currentPage);
  else releaseDrawing(drawing);
}

function drawingParams() {
  return {
    width: elements.workspace.clientWidth,
    zoom: session.zoom,
    ratio: pixelRatio(window.devicePixelRatio, 2),
    night: nightReading(),
  };
}

function settingsOf(pdfDocument, params) {
  const settings = drawingSettings({ document: documentNumber(pdfDocument), ...params });
  return params.night ? `${settings}|night` : settings;
}

// Draws the neighbours of the page on show that are not kept yet, one at a time, next first.
// The settings are taken now, once the page is in place: showing it may have changed the
// workspace's width (a scroll bar comes with a page taller than the view).
function prefetchNeighbours(pdfDocument, pageIndex) {
  const run = ++prefetchRun;
  const params = drawingParams();
  const settings = settingsOf(pdfDocument, params);
  cache.retain(settings);
  const wanted = neighboursToPrefetch(pageIndex, pageCount()).filter(
    (index) => !cache.has(drawingKey(settings, index)),
  );
  (async () => {
    for (const index of wanted) {
      if (run !== prefetchRun || session.pdfDocument !== pdfDocument) return;
      const job = { key: drawingKey(settings, index), task: null, stopped: false, promise: null };
      job.promise = drawAhead(job, pdfDocument, params, index);
      prefetching = job;
      await job.promise;
      if (prefetching === job) prefetching = null;
    }
  })().catch((error) => console.warn('Pages not drawn ahead', error));
}

// Keeps the main canvas's finished drawing before it is replaced by a neighbour's, so that
// turning back shows it at once: the drawing it was copied from, or else a copy of it.
function keepShownDrawing(settings, pageIndex) {
  const key = shownKey;
  const drawing = shownDrawing;
  shownKey = null;
  shownDrawing = null;
  const position = key && settingsOfKey(key) === settings ? positionOfDrawing(key, pageIndex) : null;
  const near = position !== null && Math.abs(position - pageIndex) === 1;
  if (!near || cache.has(key)) {
    if (drawing) releaseDrawing(drawing);
    return;
  }
  if (drawing) {
    cache.put(key, drawing, pageIndex);
    return;
  }
  const source = elements.canvas;
  const canvas = document.createElement('canvas');
  canvas.width = source.width;
  canvas.height = source.height;
  const context = canvas.getContext('2d');
  if (!context) return;
  context.drawImage(source, 0, 0);
  cache.put(key, { canvas }, pageIndex);
}

// --- The render of the page on show -------------------------------------------------------------

// The newest render of the page on show, settled or not; thumbnails wait for it.
let pageDrawing = Promise.resolve();

export function pageDrawn() {
  return pageDrawing;
}

export function renderCurrentPage() {
  const drawing = drawCurrentPage();
  pageDrawing = drawing.catch(() => {});
  return drawing;
}

// Resolves with whether the page was drawn and is on show (false when another render or an
// opening superseded it).
async function drawCurrentPage() {
  if (!session.pdfDocument) return false;
  const generation = ++renderGeneration;
  // What this render will draw decides which drawing ahead may go on: only one of this very page.
  const params = drawingParams();
  const settings = settingsOf(session.pdfDocument, params);
  const wantedKey = drawingKey(settings, session.currentPage);
  const drawnAhead = takeOverPrefetch(wantedKey);
  await cancelRender();
  if (!session.pdfDocument || generation !== renderGeneration) return false;

  const pdfDocument = session.pdfDocument;
  const pageIndex = session.currentPage;
  const key = wantedKey;
  performance.clearMarks('folvo:render:drawn');
  performance.clearMarks('folvo:render:text-runs');
  // Drawings under other settings (another zoom, width or document) are of no use any more.
  cache.retain(settings);
  bus.dispatch('pagerendering', { page: pageIndex });
  const shown = await shownPage(pdfDocument, pageIndex);
  const { page } = shown;
  if (generation !== renderGeneration) return false;
  if (drawnAhead) {
    // The page is still being drawn ahead: the overlay says so meanwhile, as for a render.
    showOverlay();
    await drawnAhead;
    if (generation !== renderGeneration) return false;
  }

  const viewport = drawingViewport(shown, params);
  const ratio = canvasRatio(params.ratio, viewport.width, viewport.height);
  const canvas = elements.canvas;
  const context = canvas.getContext('2d');
  if (!context || generation !== renderGeneration) return false;

  let task = null;
  let kept = null;
  const width = Math.floor(viewport.width * ratio);
  const height = Math.floor(viewport.height * ratio);
  // The main canvas may hold this very drawing already (the pages were arranged anew around the
  // page on show, or it is shown again): it stays as it is.
  const alreadyShown = shownKey === key && canvas.width === width && canvas.height === height;
  try {
    if (alreadyShown) {
      kept = shownDrawing;
      shownDrawing = null;
      shownKey = null;
    } else {
      keepShownDrawing(settings, pageIndex);
      kept = cache.take(key) ?? null;
      canvas.width = width;
      canvas.height = height;
    }
    canvas.style.width = `${viewport.width}px`;
    canvas.style.height = `${viewport.height}px`;
    elements.stage.style.width = `${viewport.width}px`;
    elements.stage.style.height = `${viewport.height}px`;
    if (!alreadyShown) showOverlay();
    const [x0, y0, x1, y1] = page.view;
    setShownPageGeometry({ x: x1 - x0, y: y1 - y0 }, normaliseRotation(viewport.rotation));
    placeLayers(viewport, session.pageRotation);

    if (alreadyShown || kept) {
      if (!alreadyShown) {
        canvas.classList.remove('drawing-at-night');
        context.drawImage(kept.canvas, 0, 0);
      }
      await loadTextTargets(page, pageIndex);
    } else {
      // At night the drawing under way is shown inverted as a whole until it is done.
      canvas.classList.toggle('drawing-at-night', params.night);
      task = page.render(renderParameters(context, viewport, ratio, params.night));
      currentRenderTask = task;
      await Promise.all([
        task.promise.then(() => {
          if (params.night) invertKeepingImages(canvas, page.imageCoordinates);
          canvas.classList.remove('drawing-at-night');
          performance.mark('folvo:render:drawn');
        }),
        loadTextTargets(page, pageIndex).then(() => performance.mark('folvo:render:text-runs')),
      ]);
    }
    if (generation !== renderGeneration) return false;

    drawTextTargets();
    drawAnnotations();
    placeView();
    // What the main canvas holds, under the settings it was drawn with (the next render, under
    // the same settings, keeps a copy of it when it turns to a neighbour).
    shownKey = key;
    shownDrawing = kept;
    kept = null;
    bus.dispatch('pagerendered', {
      page: pageIndex,
      pages: pageCount(),
      imageLeftOut: imageLeftOut(pdfDocument, shownEntry(pageIndex)?.page ?? pageIndex),
    });
    prefetchNeighbours(pdfDocument, pageIndex);
    return true;
  } catch (error) {
    if (error?.name === CANCELLED) return false;
    // When reading the text failed first, the engine may still be drawing: stop it, because it
    // refuses a second render on the same canvas.
    if (task && currentRenderTask === task) {
      task.cancel();
      await task.promise.catch(() => {});
    }
    throw error;
  } finally {
    if (task && currentRenderTask === task) currentRenderTask = null;
    if (generation === renderGeneration) canvas.classList.remove('drawing-at-night');
    // A kept drawing that did not end up on show is of no more use.
    if (kept) releaseDrawing(kept);
    if (generation === renderGeneration) hideOverlay();
  }
}

// The render follows the document: an opening stops the page being drawn, asks for its first
// page and drops the drawings of the previous document; without a document the canvas is empty.
export function bindRender() {
  bus.on('renderstopping', ({ waitUntil }) => {
    renderGeneration += 1;
    waitUntil(cancelRender());
  });
  bus.on('documentopened', () => {
    dropPageCache();
    clearCanvas();
  });
  bus.on('documentclosed', () => {
    renderGeneration += 1;
    dropPageCache();
    clearCanvas();
  });
  bus.on('renderrequested', ({ waitUntil }) => waitUntil(renderCurrentPage()));
  bus.on('nightreadingchanged', ({ on }) => {
    elements.stage.classList.toggle('night-reading', on);
    if (session.pdfDocument) renderCurrentPage().catch((error) => console.error(error));
  });
  elements.stage.classList.toggle('night-reading', nightReading());
  // Drawings are kept by the page they show and its turn: a new arrangement of the pages lets go
  // only of those the list no longer shows (removed, or turned); the page on show is drawn again
  // by whoever arranged them, from what is kept where it can.
  bus.on('pageorderchanged', () => cache.dropUnshown());
}
