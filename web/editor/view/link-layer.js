// The links of the page on show: the document's link annotations as areas over the page, in the
// select tool only (the editing tools keep every click). A link to a place in the document goes
// there; a web link is announced ("weblinkrequested"), and whoever opens it asks the user first.
// The layer says which page its links belong to in `data-page` once they are in place, and how
// many there are in `data-links`.
import { bus } from '../core/event-bus.js';
import { isPageMove, namedActionPage, rotatePagePoint } from '../core/outline.js';
import { session } from '../document/session.js';
import { goToDestination } from './destinations.js';
import { elements } from './elements.js';
import { goToPage } from './navigation.js';
import { shownPage } from './render.js';

// The engine's number for link annotations.
const LINK_ANNOTATION = 2;
// A page with more links than this shows the first ones only (a hostile page may carry millions).
const MAX_LINKS_PER_PAGE = 2000;

let layer = null;
let drawn = 0;

function linkLayer() {
  if (!layer) {
    layer = document.createElement('div');
    layer.className = 'pdf-link-layer';
    layer.id = 'pdfLinkLayer';
    elements.textLayer.after(layer);
  }
  return layer;
}

// The link's box as percentages of the page as shown.
function shownBox(rect, view, rotation) {
  const [x0, y0, x1, y1] = view;
  const width = x1 - x0 || 1;
  const height = y1 - y0 || 1;
  const corners = [
    [rect[0], rect[1]],
    [rect[2], rect[3]],
  ].map(([x, y]) => rotatePagePoint((x - x0) / width, (y1 - y) / height, rotation));
  const left = Math.max(0, Math.min(corners[0].x, corners[1].x));
  const top = Math.max(0, Math.min(corners[0].y, corners[1].y));
  const right = Math.min(1, Math.max(corners[0].x, corners[1].x));
  const bottom = Math.min(1, Math.max(corners[0].y, corners[1].y));
  if (right <= left || bottom <= top) return null;
  return { left: left * 100, top: top * 100, width: (right - left) * 100, height: (bottom - top) * 100 };
}

// A named action's page move ("NextPage", "PrevPage", "FirstPage", "LastPage").
export function followNamedAction(action) {
  const page = namedActionPage(action, session.currentPage, session.pdfDocument?.numPages ?? 0);
  if (page !== null) goToPage(page).catch((error) => console.warn('Link not followed', error));
}

function linkArea(annotation, box) {
  const area = document.createElement('a');
  area.className = 'pdf-link';
  // An area, not a real address: the page never follows it by itself.
  area.href = '#';
  Object.assign(area.style, {
    left: `${box.left}%`,
    top: `${box.top}%`,
    width: `${box.width}%`,
    height: `${box.height}%`,
  });
  const url = typeof annotation.url === 'string' ? annotation.url : null;
  const action = !url && isPageMove(annotation.action) ? annotation.action : null;
  if (url) {
    area.dataset.url = url;
    area.title = url;
    area.setAttribute('aria-label', url);
  } else {
    area.dataset.dest = typeof annotation.dest === 'string' ? annotation.dest : 'explicit';
    area.setAttribute('aria-label', 'Ir al destino del enlace');
  }
  area.addEventListener('click', (event) => {
    event.preventDefault();
    if (session.activeTool !== 'select') return;
    if (url) bus.dispatch('weblinkrequested', { url });
    else if (action) followNamedAction(action);
    else goToDestination(annotation.dest).catch((error) => console.warn('Link not followed', error));
  });
  return area;
}

async function drawLinks(pageIndex) {
  const run = ++drawn;
  const pdfDocument = session.pdfDocument;
  const target = linkLayer();
  target.replaceChildren();
  delete target.dataset.page;
  target.dataset.links = '0';
  if (!pdfDocument) return;
  let annotations = [];
  let page;
  let rotation = 0;
  try {
    ({ page, rotation } = await shownPage(pdfDocument, pageIndex));
    annotations = await page.getAnnotations({ intent: 'display' });
  } catch (error) {
    console.warn('Links of the page not read', error);
  }
  if (run !== drawn || session.pdfDocument !== pdfDocument) return;
  const links = [];
  if (page) {
    for (const annotation of annotations) {
      if (links.length >= MAX_LINKS_PER_PAGE) break;
      if (annotation?.annotationType !== LINK_ANNOTATION || !Array.isArray(annotation.rect)) continue;
      const leads = annotation.url || (annotation.dest !== undefined && annotation.dest !== null);
      if (!leads && !isPageMove(annotation.action)) continue;
      const box = shownBox(annotation.rect, page.view, rotation);
      if (box) links.push(linkArea(annotation, box));
    }
  }
  target.append(...links);
  target.dataset.links = String(links.length);
  target.dataset.page = String(pageIndex);
}

export function bindLinkLayer() {
  bus.on('pagerendered', ({ page }) => {
    drawLinks(page).catch((error) => console.warn('Links not drawn', error));
  });
  const clear = () => {
    drawn += 1;
    linkLayer().replaceChildren();
    delete linkLayer().dataset.page;
  };
  bus.on('documentclosed', clear);
  bus.on('pagechanging', clear);
}
