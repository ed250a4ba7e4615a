// The text of a document's pages for finding: each page's text items read once (the engine's
// text content, up to the same item limit as the text runs) and kept with their searchable text
// for as long as that engine document lives.
import { pageSearchText } from '../core/find-text.js';
import { readTextItems } from './pdf-engine.js';

// Engine document → Map(page index → Promise of { items, text, view }): the page's text items, its
// folded search text and its view box. Where each character came from is worked out only for
// pages with a match (searchTextOf), so a long document's cache stays small.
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
        return { items, text: pageSearchText(items, { sources: false }).text, view: page.view };
      } catch (error) {
        console.warn(`Text of page ${index + 1} not read`, error);
        return { items: [], text: '', view: [0, 0, 0, 0] };
      }
    })();
    pages.set(index, reading);
  }
  return reading;
}

// The full search text of a page read by pageText (with each character's source), made once.
export function searchTextOf(read) {
  read.full ??= pageSearchText(read.items);
  return read.full;
}
