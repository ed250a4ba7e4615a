// The bare comparison page of bench/open.mjs: the editor's PDF engine set-up (same PDF.js, same
// options, same worker arrangement) and nothing else. A file chosen in the input is loaded and its
// first page drawn at the CSS width given as ?width=, with the editor's pixel-ratio rule; the
// times are left in window.benchResult (milliseconds from the input's change event).
import { loadDocument, prepareEngineWorker } from '../../web/editor/document/pdf-engine.js';

// ?jpeg=engine: JPEG images stay with the engine's own decoder (the editor's path before it
// decoded them through createImageBitmap), for the comparison.
const search = new URLSearchParams(location.search);
prepareEngineWorker({ bitmapJpeg: search.get('jpeg') !== 'engine' });
const cssWidth = Number(search.get('width')) || 792;
const input = document.querySelector('#fileInput');
const canvas = document.querySelector('#pdfCanvas');

input.addEventListener('change', async () => {
  const started = performance.now();
  window.benchResult = null;
  try {
    const bytes = new Uint8Array(await input.files[0].arrayBuffer());
    const pdfDocument = await loadDocument(bytes);
    const loaded = performance.now();
    // Other benches read the loaded document further (bench/find.mjs extracts its text).
    window.benchDocument = pdfDocument;
    const page = await pdfDocument.getPage(1);
    const viewport = page.getViewport({ scale: cssWidth / page.getViewport({ scale: 1 }).width });
    const ratio = Math.min(window.devicePixelRatio || 1, 2);
    canvas.width = Math.floor(viewport.width * ratio);
    canvas.height = Math.floor(viewport.height * ratio);
    canvas.style.width = `${viewport.width}px`;
    canvas.style.height = `${viewport.height}px`;
    const parameters = { canvasContext: canvas.getContext('2d'), viewport };
    if (ratio !== 1) parameters.transform = [ratio, 0, 0, ratio, 0, 0];
    await page.render(parameters).promise;
    window.benchResult = {
      loadedMs: loaded - started,
      drawnMs: performance.now() - started,
      width: canvas.width,
      height: canvas.height,
    };
  } catch (error) {
    window.benchResult = { error: String(error) };
  }
});
document.documentElement.dataset.ready = 'true';
