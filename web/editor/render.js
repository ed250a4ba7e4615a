// Drawing the page on show: one render at a time on the main canvas, superseded renders give up.
import { elements } from './elements.js';
import { setStatus } from './feedback.js';
import { fitScale, layerTransform, normaliseRotation, pixelRatio } from './geometry.js';
import { drawAnnotations } from './annotations.js';
import { session } from './session.js';
import { drawTextTargets, loadTextTargets } from './text-targets.js';
import { placeView } from './view-placement.js';

const CANCELLED = 'RenderingCancelledException';

export async function cancelRender() {
  const task = session.currentRenderTask;
  if (!task) return;
  session.currentRenderTask = null;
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
  for (const layer of [elements.textLayer, elements.layer]) {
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
}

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

async function drawCurrentPage() {
  if (!session.pdfDocument) return;
  const generation = ++session.renderGeneration;
  await cancelRender();
  if (!session.pdfDocument || generation !== session.renderGeneration) return;

  const pdfDocument = session.pdfDocument;
  const pageIndex = session.currentPage;
  setStatus(`Renderizando página ${pageIndex + 1}…`);
  const page = await pdfDocument.getPage(pageIndex + 1);
  if (generation !== session.renderGeneration) return;

  const unscaled = page.getViewport({ scale: 1 });
  const scale = fitScale(elements.workspace.clientWidth, unscaled.width) * session.zoom;
  const viewport = page.getViewport({ scale });
  const ratio = pixelRatio(window.devicePixelRatio, 2);
  const canvas = elements.canvas;
  const context = canvas.getContext('2d');
  if (!context || generation !== session.renderGeneration) return;

  let task = null;
  try {
    canvas.width = Math.floor(viewport.width * ratio);
    canvas.height = Math.floor(viewport.height * ratio);
    canvas.style.width = `${viewport.width}px`;
    canvas.style.height = `${viewport.height}px`;
    elements.stage.style.width = `${viewport.width}px`;
    elements.stage.style.height = `${viewport.height}px`;
    elements.renderState.hidden = false;
    const [x0, y0, x1, y1] = page.view;
    session.pageSize = { x: x1 - x0, y: y1 - y0 };
    session.pageRotation = normaliseRotation(viewport.rotation);
    placeLayers(viewport, session.pageRotation);

    const parameters = { canvasContext: context, viewport };
    if (ratio !== 1) parameters.transform = [ratio, 0, 0, ratio, 0, 0];
    task = page.render(parameters);
    session.currentRenderTask = task;
    await Promise.all([task.promise, loadTextTargets(page, pageIndex)]);
    if (generation !== session.renderGeneration) return;

    drawTextTargets();
    drawAnnotations();
    placeView();
    setStatus(`Página ${pageIndex + 1} de ${pdfDocument.numPages}`);
  } catch (error) {
    if (error?.name === CANCELLED) return;
    // When reading the text failed first, the engine may still be drawing: stop it, because it
    // refuses a second render on the same canvas.
    if (task && session.currentRenderTask === task) {
      task.cancel();
      await task.promise.catch(() => {});
    }
    throw error;
  } finally {
    if (task && session.currentRenderTask === task) session.currentRenderTask = null;
    if (generation === session.renderGeneration) elements.renderState.hidden = true;
  }
}
