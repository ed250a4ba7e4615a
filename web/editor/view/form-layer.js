// The form fields of the page on show, as the engine's own form layer draws them: real inputs,
// text areas, check boxes, radio buttons and lists over the page (the canvas leaves the widgets
// out), holding the values of the engine document's storage. The fields take clicks in the select
// tool only; elsewhere the editing tools keep every click. The layer says which page its fields
// belong to in `data-page` once they are in place, and how many there are in `data-fields`; it
// announces `formlayerdrawn` then.
import { bus } from '../core/event-bus.js';
import { engineModule } from '../document/pdf-engine.js';
import { session } from '../document/session.js';
import { elements } from './elements.js';
import { shownPage } from './render.js';

// The engine's number for widget annotations (form fields).
const WIDGET_ANNOTATION = 20;
// A page with more fields than this shows the first ones only (a hostile page may carry millions).
const MAX_FIELDS_PER_PAGE = 3000;

let outer = null;
let drawn = 0;
let engineLayer = null;

// Links are the link layer's; a field's own actions go nowhere from here (no scripts run).
const inertLinks = {
  externalLinkEnabled: false,
  isInPresentationMode: false,
  eventBus: { dispatch() {}, on() {}, off() {}, _on() {}, _off() {} },
  addLinkAttributes(link) {
    link.href = '#';
  },
  getDestinationHash: () => '#',
  getAnchorUrl: () => '#',
  goToDestination: async () => {},
  goToPage() {},
  executeNamedAction() {},
  executeSetOCGState() {},
  navigateTo() {},
  setHash() {},
};

export function formLayer() {
  if (!outer) {
    outer = document.createElement('div');
    outer.className = 'pdf-form-layer';
    outer.id = 'pdfFormLayer';
    // Turned with the page like the other layers that span it (render.js).
    outer.dataset.pageLayer = '';
    elements.layer.before(outer);
  }
  return outer;
}

function clear() {
  drawn += 1;
  engineLayer?.destroy?.();
  engineLayer = null;
  const target = formLayer();
  target.replaceChildren();
  delete target.dataset.page;
  target.dataset.fields = '0';
}

async function drawFields(pageIndex) {
  const run = ++drawn;
  const pdfDocument = session.pdfDocument;
  if (!pdfDocument) return;
  const { AnnotationLayer } = await engineModule();
  const { page, rotation } = await shownPage(pdfDocument, pageIndex);
  const annotations = await page.getAnnotations({ intent: 'display' });
  if (run !== drawn || session.pdfDocument !== pdfDocument) return;
  const widgets = annotations
    .filter((annotation) => annotation?.annotationType === WIDGET_ANNOTATION && Array.isArray(annotation.rect))
    .slice(0, MAX_FIELDS_PER_PAGE);
  // The page's scale as shown: the stage's width over the page's width at its rotation.
  const stageWidth = parseFloat(elements.stage.style.width) || elements.stage.clientWidth;
  const scale = stageWidth / (page.getViewport({ scale: 1, rotation }).width || 1);
  // The layer spans the page unturned; render.js turns it with the page.
  const viewport = page.getViewport({ scale, rotation: 0 });
  const div = document.createElement('div');
  div.className = 'pdf-form-fields';
  div.style.setProperty('--scale-factor', String(scale));
  div.style.setProperty('--total-scale-factor', String(scale));
  div.style.setProperty('--scale-round-x', '1px');
  div.style.setProperty('--scale-round-y', '1px');
  const layer = new AnnotationLayer({
    div,
    page,
    viewport,
    linkService: inertLinks,
    annotationStorage: pdfDocument.annotationStorage,
    accessibilityManager: null,
    annotationCanvasMap: null,
    annotationEditorUIManager: null,
    structTreeLayer: null,
    commentManager: null,
  });
  if (widgets.length > 0) {
    await layer.render({
      viewport: viewport.clone({ dontFlip: true }),
      div,
      annotations: widgets,
      page,
      linkService: inertLinks,
      annotationStorage: pdfDocument.annotationStorage,
      renderForms: true,
      enableScripting: false,
      hasJSActions: false,
      enableAnnotationEditing: false,
    });
  }
  if (run !== drawn || session.pdfDocument !== pdfDocument) {
    layer.destroy?.();
    return;
  }
  engineLayer = layer;
  const target = formLayer();
  target.replaceChildren(div);
  const fields = div.querySelectorAll('input, textarea, select').length;
  target.dataset.fields = String(fields);
  target.dataset.page = String(pageIndex);
  bus.dispatch('formlayerdrawn', { page: pageIndex, fields });
}

function redraw() {
  if (!session.pdfDocument) return;
  drawFields(session.currentPage).catch((error) => {
    // A damaged field never keeps the page from showing: the page goes without fields.
    console.warn('Form fields not drawn', error);
    clear();
    bus.dispatch('formlayerdrawn', { page: session.currentPage, fields: 0 });
  });
}

export function bindFormLayer() {
  formLayer();
  bus.on('pagerendered', redraw);
  bus.on('formvalueschanged', redraw);
  bus.on('documentclosed', clear);
  bus.on('pagechanging', clear);
}
