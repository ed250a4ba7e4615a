// The editor page's elements, looked up once at start-up and kept under their roles.

// Role → selector; the tests find the page's elements by these too.
export const selectors = {
  grid: '#editorGrid',
  open: '#openButton',
  append: '#appendButton',
  deletePage: '#deletePageButton',
  wideView: '#wideViewButton',
  fullscreen: '#fullscreenButton',
  nightReading: '#nightReadingButton',
  library: '#libraryButton',
  history: '#historyButton',
  menu: '#appMenu',
  libraryDialog: '#libraryDialog',
  historyDialog: '#historyDialog',
  localDocumentList: '#localDocumentList',
  revisionList: '#revisionList',
  storageEstimate: '#storageEstimate',
  historyDocumentName: '#historyDocumentName',
  emptyOpen: '#emptyOpenButton',
  resume: '#resumeButton',
  save: '#saveButton',
  input: '#fileInput',
  appendInput: '#appendFileInput',
  fileName: '#fileName',
  meta: '#documentMeta',
  pageList: '#pageList',
  pageCount: '#pageCount',
  pageTotal: '#pageTotal',
  pageInput: '#pageInput',
  previous: '#previousPage',
  next: '#nextPage',
  zoomOut: '#zoomOut',
  zoomIn: '#zoomIn',
  zoomValue: '#zoomValue',
  undo: '#undoButton',
  workspace: '#workspace',
  empty: '#emptyEditor',
  documentView: '#documentView',
  stage: '#canvasStage',
  canvas: '#pdfCanvas',
  textLayer: '#pdfTextLayer',
  layer: '#annotationLayer',
  renderState: '#renderState',
  status: '#statusText',
  annotationText: '#annotationText',
  fontSize: '#fontSize',
  fontSizeValue: '#fontSizeValue',
  color: '#inkColor',
  fontFamily: '#fontFamily',
  fontInUse: '#fontInUse',
  fontBold: '#fontBold',
  fontItalic: '#fontItalic',
  toolTitle: '#toolTitle',
  toolHelp: '#toolHelp',
  detailFile: '#detailFile',
  detailPage: '#detailPage',
  changeCount: '#changeCount',
  toast: '#toast',
};

export const elements = {};

export function requireElement(selector) {
  const element = document.querySelector(selector);
  if (!element) throw new Error(`Missing editor element: ${selector}`);
  return element;
}

// Stops at the first missing element, with its error.
export function lookUpElements() {
  for (const [role, selector] of Object.entries(selectors)) {
    elements[role] = requireElement(selector);
  }
}
