// The PDF engine (PDF.js), set up for real-world files under the page's security policy:
// its worker, character maps, standard-font data, colour profiles and the JavaScript builds of
// its image decoders all come from the program's own assets; no WebAssembly, no eval.
import { GlobalWorkerOptions, getDocument } from 'pdfjs-dist/build/pdf.mjs';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

// Images beyond this many pixels are left out of the drawing instead of being decoded whole:
// a 35000 × 35000 scan would otherwise take gigabytes. 100 megapixels still covers an A3 page
// scanned at 600 dpi.
export const MAX_IMAGE_PIXELS = 100_000_000;

export function prepareEngineWorker() {
  GlobalWorkerOptions.workerSrc = workerUrl;
}

function dataUrl(folder) {
  return new URL(`/pdfjs/${folder}/`, document.baseURI).href;
}

// Loads a document from bytes that the engine may take over (pass a copy).
export function loadDocument(bytes) {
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
  }).promise;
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
