// The editing session: one working document at a time and everything the editor shows of it.

export const session = {
  documentBytes: null,
  documentPath: null,
  documentName: 'documento.pdf',
  pdfDocument: null,
  currentPage: 0,
  zoom: 1,
  activeTool: 'select',
  annotations: [],
  selectedId: null,
  pageSize: { x: 1, y: 1 },
  // Clockwise rotation (0, 90, 180, 270) with which the shown page is displayed.
  pageRotation: 0,
  renderGeneration: 0,
  currentRenderTask: null,
  toastTimer: null,
  draftStroke: null,
  clipboardItem: null,
  storedDocumentId: null,
  storedCreatedAt: Date.now(),
  snapshotTimer: null,
  restoring: false,
  // True while a large file's bytes are still being read into documentBytes: they may be shown
  // from, but neither saved nor stored.
  bytesPending: false,
  // How many busy operations are under way (they nest); the document actions are off meanwhile.
  busyDepth: 0,
  textTargetsByPage: new Map(),
};

export function pageCount() {
  return session.pdfDocument ? session.pdfDocument.numPages : 0;
}
