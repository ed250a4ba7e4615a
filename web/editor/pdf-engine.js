// The PDF engine (PDF.js), set up for real-world files under the page's security policy:
// its worker, character maps, standard-font data, colour profiles and the JavaScript builds of
// its image decoders all come from the program's own assets; no WebAssembly, no eval.
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

// Images beyond this many pixels are left out of the drawing instead of being decoded whole:
// a 35000 × 35000 scan would otherwise take gigabytes. 100 megapixels still covers an A3 page
// scanned at 600 dpi.
export const MAX_IMAGE_PIXELS = 100_000_000;

// Images above 16 megapixels are scaled down by the engine in its worker (by 2.5 to 3.5 times on a
// side) before they reach the page, which spares the page's thread scaling huge bitmaps down
// itself: an 81-megapixel scan held it for seconds. What remains is still about as wide as the
// widest page drawn at a pixel ratio of 1 (920 CSS pixels at zoom 2).
const MAX_IMAGE_AREA_BYTES = 4 * 16 * 1024 * 1024;

// Every loaded document gets a worker of its own (releasing the document ends it, so a file that
// keeps a worker busy cannot hold up the next one). In the shell a worker starts sooner from an
// object URL than from its asset on the app scheme, but carrying the 1.2 MB worker program inside
// the page script would slow down every start of the page. So the page reads the program from its
// asset once, in the background, and later workers start from an object URL of that copy; a
// document opened before the copy is there starts its worker from the asset.
//
// The engine's own module is loaded on demand too, starting at once but apart from the page
// script, so that the editor is on screen before the engine has been compiled.
let engine = null;

function loadEngine() {
  engine ??= import('pdfjs-dist/build/pdf.mjs').then((module) => {
    module.GlobalWorkerOptions.workerSrc ||= workerUrl;
    return module;
  });
  return engine;
}

export function prepareEngineWorker() {
  loadEngine().catch((error) => console.error(error));
  fetch(workerUrl)
    .then((response) => (response.ok ? response.blob() : null))
    .then(async (program) => {
      if (!program) return;
      const { GlobalWorkerOptions } = await loadEngine();
      GlobalWorkerOptions.workerSrc = URL.createObjectURL(new Blob([program], { type: 'text/javascript' }));
    })
    .catch((error) => console.warn('Worker program not preloaded', error));
}

function dataUrl(folder) {
  return new URL(`/pdfjs/${folder}/`, document.baseURI).href;
}

// Loads a document from bytes that the engine may take over (pass a copy).
export async function loadDocument(bytes) {
  const { getDocument } = await loadEngine();
  return getDocument({
    data: bytes,
    cMapUrl: dataUrl('cmaps'),
    cMapPacked: true,
    standardFontDataUrl: dataUrl('standard_fonts'),
    iccUrl: dataUrl('iccs'),
    wasmUrl: dataUrl('wasm'),
    useWasm: false,
    isEvalSupported: false,
    enableXfa: false,
    maxImageSize: MAX_IMAGE_PIXELS,
    canvasMaxAreaInBytes: MAX_IMAGE_AREA_BYTES,
  }).promise;
}

// Ends a loaded document: its worker stops and its memory is freed. (The engine's document object
// has no way of its own to do so; its loading task has.)
export async function releaseDocument(pdfDocument) {
  await pdfDocument.loadingTask.destroy();
}

// A page's text items. Read from the engine's text stream with a reader, because this web view
// cannot iterate a stream asynchronously (which the engine's one-call text content needs).
export async function readTextItems(page) {
  const reader = page.streamTextContent().getReader();
  const items = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return items;
    for (const item of value.items) items.push(item);
  }
}
