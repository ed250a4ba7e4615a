// The layout a browser prints: every page of a document drawn into an image, in a block that only
// print media shows (editor.css). Built page by page, with progress; a newer build or a clearing
// ends one under way.

// Pages are drawn for paper at this resolution, and no page image is larger than MAX_PAGE_PIXELS
// (a poster is drawn smaller rather than exhaust the memory).
const PRINT_DPI = 150;
const MAX_PAGE_PIXELS = 16_000_000;

let built = null;
let buildNumber = 0;

// The scale at which a page of `width` × `height` points is drawn for print.
export function printScale(width, height, dpi = PRINT_DPI, maxPixels = MAX_PAGE_PIXELS) {
  const scale = dpi / 72;
  const pixels = width * scale * height * scale;
  if (!(pixels > maxPixels)) return scale;
  return Math.sqrt(maxPixels / (width * height));
}

export function clearPrintLayout() {
  buildNumber += 1;
  if (!built) return;
  for (const url of built.urls) URL.revokeObjectURL(url);
  built.element.remove();
  built = null;
}

function canvasBlob(canvas) {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error('La página no se pudo convertir en imagen'))),
      'image/png',
    );
  });
}

// Draws every page of `pdfDocument` into the layout. `onProgress(done, total)` follows each page.
// Resolves with the number of pages laid out, or null when a newer build or a clearing ended it.
export async function buildPrintLayout(pdfDocument, { onProgress = () => {} } = {}) {
  clearPrintLayout();
  const number = buildNumber;
  const element = document.createElement('div');
  element.className = 'print-layout';
  element.id = 'printLayout';
  element.setAttribute('aria-hidden', 'true');
  const own = { element, urls: [] };
  built = own;
  document.body.append(element);
  const total = pdfDocument.numPages;
  for (let index = 0; index < total; index += 1) {
    const page = await pdfDocument.getPage(index + 1);
    if (number !== buildNumber) return null;
    const unscaled = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: printScale(unscaled.width, unscaled.height) });
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.floor(viewport.width));
    canvas.height = Math.max(1, Math.floor(viewport.height));
    const context = canvas.getContext('2d');
    if (!context) throw new Error('No se pudo preparar el lienzo de impresión');
    try {
      await page.render({ canvasContext: context, viewport, intent: 'print' }).promise;
      const blob = await canvasBlob(canvas);
      if (number !== buildNumber) return null;
      const url = URL.createObjectURL(blob);
      own.urls.push(url);
      const image = new Image();
      image.alt = '';
      image.src = url;
      await image.decode();
      if (number !== buildNumber) return null;
      element.append(image);
    } finally {
      canvas.width = 0;
      canvas.height = 0;
      page.cleanup();
    }
    onProgress(index + 1, total);
  }
  element.dataset.pages = String(total);
  return total;
}
