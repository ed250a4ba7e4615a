// The working document and the editor's position in it. Every field has one writer: the document
// fields are put in place by the opening (opening.js) only; the edit list and its selection by
// edits.js; the stored identity by the library's autosave; the page on show, the zoom, the shown
// page's geometry and the active tool through the setters below, which announce their changes.
import { bus } from '../core/event-bus.js';

export const session = {
  documentBytes: null,
  documentPath: null,
  documentName: 'documento.pdf',
  pdfDocument: null,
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
  return session.pdfDocument ? session.pdfDocument.numPages : 0;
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

// The working document and all that belongs to it, replaced at once (no wait in between).
export function putWorkingDocument(pdfDocument, bytes, { pending, path, name }) {
  session.pdfDocument = pdfDocument;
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
