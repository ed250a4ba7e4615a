// The text of a document's pages for finding: each page's text items read once (the engine's
// text content, up to the same item limit as the text runs) and kept with their searchable text
// for as long as that engine document lives.
import { pageSearchText } from '../core/find-text.js';
import { readTextItems } from './pdf-engine.js';

// Engine document → Map(page index → Promise of { items, searchText, view }).
const readByDocument = new WeakMap();

function pagesOf(pdfDocument) {
  let pages = readByDocument.get(pdfDocument);
  if (!pages) {
    pages = new Map();
    readByDocument.set(pdfDocument, pages);
  }
  return pages;
}

// Whether page `index` has been read (or is being read) already.
export function pageTextKnown(pdfDocument, index) {
  return pagesOf(pdfDocument).has(index);
}

// The searchable text of page `index` (0-based). A page whose text cannot be read counts as a
// page without text.
export function pageText(pdfDocument, index) {
  const pages = pagesOf(pdfDocument);
  let reading = pages.get(index);
  if (!reading) {
    reading = (async () => {
      try {
        const page = await pdfDocument.getPage(index + 1);
        const items = (await readTextItems(page)).filter((item) => typeof item.str === 'string');
        return { items, searchText: pageSearchText(items), view: page.view };
      } catch (error) {
        console.warn(`Text of page ${index + 1} not read`, error);
        return { items: [], searchText: { text: '', sources: [] }, view: [0, 0, 0, 0] };
      }
    })();
    pages.set(index, reading);
  }
  return reading;
}
