// The working document and the editor's position in it. Every field has one writer: the document
// fields are put in place by the opening (opening.js) only; the edit list and its selection by
// edits.js; the stored identity by the library's autosave; the page on show, the zoom, the shown
// page's geometry and the active tool through the setters below, which announce their changes.
import { bus } from '../core/event-bus.js';
import { identityOrder, orderFromStored } from '../core/page-order.js';

export const session = {
  documentBytes: null,
  documentPath: null,
  documentName: 'documento.pdf',
  pdfDocument: null,
  // The pages as the page list shows them (core/page-order.js): each a page of pdfDocument with
  // a turn of its own. Put in place by the opening (the document's own order) and by the page
  // order commands.
  pageOrder: [],
  // True while a large file's bytes are still being read into documentBytes: they may be shown
  // from, but neither saved nor stored.
  bytesPending: false,
  annotations: [],
  selectedId: null,
  storedDocumentId: null,
  storedCreatedAt: Date.now(),
  currentPage: 0,
  zoom: 1,
  // The shown page's view box size in PDF units, and the clockwise rotation (0, 90, 180, 270)
  // with which it is displayed.
  pageSize: { x: 1, y: 1 },
  pageRotation: 0,
  activeTool: 'select',
};

export function pageCount() {
  return session.pdfDocument ? session.pageOrder.length : 0;
}

// The entry shown at position `index`: { page (of pdfDocument), rotation (beyond its own) }.
export function shownEntry(index) {
  return session.pageOrder[index];
}

// The first position that shows page `page` of the loaded document, or -1 when none does (it was
// removed).
export function positionOfPage(page) {
  return session.pageOrder.findIndex((entry) => entry.page === page);
}

// A new arrangement of the loaded document's pages, announced as `pageorderchanged`.
export function setPageOrder(order, detail = {}) {
  session.pageOrder = order;
  bus.dispatch('pageorderchanged', { ...detail, pages: order.length });
}

export function setCurrentPage(index) {
  session.currentPage = index;
  bus.dispatch('pagechanging', { page: index });
}

export function setZoom(zoom) {
  session.zoom = zoom;
  bus.dispatch('scalechanging', { zoom });
}

export function setShownPageGeometry(size, rotation) {
  session.pageSize = size;
  session.pageRotation = rotation;
}

export function setActiveTool(tool) {
  session.activeTool = tool;
  bus.dispatch('toolchanged', { tool });
}

// The order a stored state kept (library records, page operations' undo) over the document just
// opened from its bytes, which shows its pages in their own order until then. None: that order.
export function putStoredOrder(stored) {
  if (!session.pdfDocument || !Array.isArray(stored)) return;
  setPageOrder(orderFromStored(stored, session.pdfDocument.numPages));
}

// The working document and all that belongs to it, replaced at once (no wait in between).
export function putWorkingDocument(pdfDocument, bytes, { pending, path, name }) {
  session.pdfDocument = pdfDocument;
  session.pageOrder = identityOrder(pdfDocument ? pdfDocument.numPages : 0);
  session.documentBytes = bytes;
  session.bytesPending = pending;
  session.documentPath = path;
  session.documentName = name;
  session.currentPage = 0;
  session.zoom = 1;
}

export function markBytesComplete() {
  session.bytesPending = false;
}
