// Page navigation and zoom: what the buttons and keys do (through the action table), the page
// field and Ctrl+wheel. A zoom keeps the point of the page under the pointer (or, from keys and
// buttons, under the top middle of the view) where it was; a page turned backwards at the top
// of the view shows the previous page's end, as the page keys read on from there.
import { bus } from '../core/event-bus.js';
import {
  anchorOnPage,
  clamp,
  clampPageIndex,
  fitZoom,
  pageIndexFromField,
  scrollKeepingAnchor,
  wheelPageTurn,
  wheelZoomSteps,
  zoomBySteps,
} from '../core/geometry.js';
import { startWithoutWaiting } from '../core/start.js';
import { pageCount, session, setCurrentPage, setZoom as setSessionZoom } from '../document/session.js';
import { elements } from './elements.js';
import { renderCurrentPage, shownPage } from './render.js';
import { requestPlacement } from './view-placement.js';

// A page key scrolls by the view's height less this much, so the last lines of one view are
// the first of the next; an arrow key scrolls by a line.
const SCREEN_OVERLAP_PX = 40;
const LINE_PX = 40;
// Scroll offsets within this distance of an edge count as at the edge (zoomed layouts give
// fractional offsets).
const EDGE_PX = 2;
// A place on a page that a destination names is shown this far from the view's top-left corner.
const PLACE_MARGIN_PX = 24;

export async function goToPage(index) {
  if (!session.pdfDocument) return;
  setCurrentPage(clampPageIndex(index, pageCount()));
  await renderCurrentPage();
}

// Navigation, zoom and resize start their render without waiting for it; a failure there only
// reaches the console (the status keeps its "rendering" text).
const start = startWithoutWaiting;

// The page's box in the workspace's content coordinates.
function pageBox() {
  const workspace = elements.workspace.getBoundingClientRect();
  const stage = elements.stage.getBoundingClientRect();
  return {
    left: stage.left - workspace.left - elements.workspace.clientLeft + elements.workspace.scrollLeft,
    top: stage.top - workspace.top - elements.workspace.clientTop + elements.workspace.scrollTop,
    width: stage.width,
    height: stage.height,
  };
}

function scrollOffsets() {
  return { left: elements.workspace.scrollLeft, top: elements.workspace.scrollTop };
}

function maxScroll() {
  const workspace = elements.workspace;
  return {
    left: workspace.scrollWidth - workspace.clientWidth,
    top: workspace.scrollHeight - workspace.clientHeight,
  };
}

// The anchor of a zoom from keys and buttons: the top middle of the view.
function viewTop() {
  return { x: elements.workspace.clientWidth / 2, y: 0 };
}

// Sets the zoom and renders, keeping the page point under `anchor` (a point in the workspace's
// visible box) in place.
function setZoom(zoom, anchor) {
  if (zoom === session.zoom) return;
  const onPage = anchorOnPage(anchor, scrollOffsets(), pageBox());
  setSessionZoom(zoom);
  requestPlacement(() => {
    const place = scrollKeepingAnchor(onPage, anchor, pageBox(), maxScroll());
    elements.workspace.scrollTo({ left: place.left, top: place.top, behavior: 'instant' });
  });
  start(renderCurrentPage);
}

// The room the view gives a page: the workspace less the document view's padding.
export function pageRoom() {
  const style = getComputedStyle(elements.documentView);
  const padding = (names) => names.reduce((sum, name) => sum + (parseFloat(style[name]) || 0), 0);
  return {
    width: Math.max(1, elements.workspace.clientWidth - padding(['paddingLeft', 'paddingRight'])),
    height: Math.max(1, elements.workspace.clientHeight - padding(['paddingTop', 'paddingBottom'])),
  };
}

// The zoom that fits the page on show to the view's width ("width") or whole ("page").
async function fittedZoom(kind) {
  const { page, rotation } = await shownPage(session.pdfDocument, session.currentPage);
  const { width, height } = page.getViewport({ scale: 1, rotation });
  return fitZoom(kind, pageRoom(), { width, height }, elements.workspace.clientWidth);
}

// `kind`: "in", "out", "fit" (100 %), "width" or "page".
export function zoomByKey(kind) {
  if (kind === 'fit') setZoom(1, viewTop());
  else if (kind === 'width' || kind === 'page') {
    const pdfDocument = session.pdfDocument;
    start(async () => {
      const zoom = await fittedZoom(kind);
      if (session.pdfDocument !== pdfDocument) return;
      // Fitted, the page is shown from its top, centred sideways.
      const place = placeAt({ x: null, y: 0 });
      if (zoom === session.zoom) {
        place();
        return;
      }
      setZoom(zoom, viewTop());
      requestPlacement(place);
    });
  } else setZoom(zoomBySteps(session.zoom, kind === 'in' ? 1 : -1), viewTop());
}

// A placement that brings the point `at` of the page as shown (fractions from its top-left
// corner) near the view's top-left corner; a null coordinate keeps the default (centred
// sideways, the page's top).
function placeAt(at) {
  return () => {
    const workspace = elements.workspace;
    const page = pageBox();
    const max = maxScroll();
    const left =
      at.x === null
        ? Math.max(0, (elements.documentView.scrollWidth - workspace.clientWidth) / 2)
        : clamp(page.left + at.x * page.width - PLACE_MARGIN_PX, 0, Math.max(0, max.left));
    const top = at.y === null ? 0 : clamp(page.top + at.y * page.height - PLACE_MARGIN_PX, 0, Math.max(0, max.top));
    workspace.scrollTo({ left, top, behavior: 'instant' });
  };
}

// Shows page `index` at `zoom` with the place `at` (see placeAt) near the view's top-left corner.
// Resolves once it is drawn (false when superseded).
export function showPageAt(index, zoom, at) {
  if (!session.pdfDocument) return Promise.resolve(false);
  if (zoom !== session.zoom) setSessionZoom(zoom);
  requestPlacement(placeAt(at));
  return goToPage(index);
}

export function pageIsWide() {
  return elements.workspace.scrollWidth - elements.workspace.clientWidth > EDGE_PX;
}

function turnTo(index, showEnd) {
  const target = clampPageIndex(index, pageCount());
  if (target === session.currentPage) return;
  if (showEnd) {
    requestPlacement(() => {
      const workspace = elements.workspace;
      workspace.scrollTo({
        top: workspace.scrollHeight,
        left: Math.max(0, (elements.documentView.scrollWidth - workspace.clientWidth) / 2),
        behavior: 'instant',
      });
    });
  }
  start(() => goToPage(target));
}

// Scrolls the view down (positive) or up by `distance` when it can; false at that edge.
function scrollWithin(distance) {
  const workspace = elements.workspace;
  const room = distance > 0 ? maxScroll().top - workspace.scrollTop : workspace.scrollTop;
  if (room <= EDGE_PX) return false;
  workspace.scrollBy({ top: distance, behavior: 'instant' });
  return true;
}

// A page key's move (see keyAction): scroll first while the page goes on beyond the view,
// turn the page at its edge. Each move: how far it scrolls down (negative: up) before it turns,
// given the view's height; where it turns to; and whether the page turned to shows its end.
const MOVES = {
  'screen-down': { scroll: (view) => view, to: (page) => page + 1 },
  'screen-up': { scroll: (view) => -view, to: (page) => page - 1, showEnd: true },
  'line-down': { scroll: () => LINE_PX, to: (page) => page + 1 },
  'line-up': { scroll: () => -LINE_PX, to: (page) => page - 1, showEnd: true },
  next: { to: (page) => page + 1 },
  previous: { to: (page) => page - 1 },
  first: { to: () => 0 },
  last: { to: () => pageCount() - 1 },
  'scroll-right': { sideways: LINE_PX },
  'scroll-left': { sideways: -LINE_PX },
};

export function movePage(move) {
  const how = MOVES[move];
  if (!how) return;
  if (how.sideways) {
    elements.workspace.scrollBy({ left: how.sideways, behavior: 'instant' });
    return;
  }
  const view = Math.max(LINE_PX, elements.workspace.clientHeight - SCREEN_OVERLAP_PX);
  if (how.scroll && scrollWithin(how.scroll(view))) return;
  turnTo(how.to(session.currentPage), Boolean(how.showEnd));
}

// The plain wheel over the page at its bottom goes on to the next page, and at its top back to
// the previous one's end, as the page keys do. Until the page turned to is drawn, the wheel turns
// no further (a touchpad's swipe goes on sending deltas for a while).
let turnGathered = 0;
let turning = false;

function wheelTurn(event) {
  if (!session.pdfDocument || turning || !elements.workspace.contains(event.target)) return;
  // Sideways (Shift+wheel scrolls sideways in some engines) never turns.
  if (event.shiftKey || Math.abs(event.deltaX) > Math.abs(event.deltaY)) return;
  const down = event.deltaY > 0;
  const workspace = elements.workspace;
  const atEdge = down ? workspace.scrollTop >= maxScroll().top - EDGE_PX : workspace.scrollTop <= EDGE_PX;
  const { turn, rest } = wheelPageTurn(turnGathered, event.deltaY, event.deltaMode, atEdge);
  turnGathered = rest;
  if (turn === 0) return;
  const target = clampPageIndex(session.currentPage + turn, pageCount());
  if (target === session.currentPage) return;
  event.preventDefault();
  turning = true;
  turnTo(target, turn < 0);
}

// Ctrl+wheel (and a touchpad's pinch, which comes as one) zooms around the pointer and never
// scrolls, nor zooms the whole page as a browser would.
let wheelGathered = 0;

function onWheel(event) {
  if (!event.ctrlKey) {
    wheelTurn(event);
    return;
  }
  event.preventDefault();
  if (!session.pdfDocument) return;
  const { steps, rest } = wheelZoomSteps(wheelGathered, event.deltaY, event.deltaMode);
  wheelGathered = rest;
  if (steps === 0) return;
  // Over the page the pointer is the anchor; elsewhere (the side panels) the top of the view.
  const box = elements.workspace.getBoundingClientRect();
  const anchor = elements.workspace.contains(event.target)
    ? {
        x: event.clientX - box.left - elements.workspace.clientLeft,
        y: event.clientY - box.top - elements.workspace.clientTop,
      }
    : viewTop();
  setZoom(zoomBySteps(session.zoom, steps), anchor);
}

export function previousPage() {
  start(() => goToPage(session.currentPage - 1));
}

export function nextPage() {
  start(() => goToPage(session.currentPage + 1));
}

// The page field, Ctrl+wheel and the window's size. The buttons are actions (commands/actions.js).
export function bindNavigation() {
  elements.pageInput.addEventListener('change', () => {
    const field = elements.pageInput;
    // Text that is not a number (the field reports it as bad input) keeps the page on show.
    const index = field.validity.badInput ? null : pageIndexFromField(field.value, pageCount());
    if (index === null) {
      field.value = String(session.currentPage + 1);
      return;
    }
    start(() => goToPage(index));
  });
  // Not passive: the wheel's own scrolling (and the browser's page zoom) must be stopped.
  window.addEventListener('wheel', onWheel, { passive: false });
  const turned = () => {
    turning = false;
    turnGathered = 0;
  };
  bus.on('pagerendered', turned);
  bus.on('documentopened', turned);
  bus.on('documentclosed', turned);
  window.addEventListener('resize', () => {
    if (session.pdfDocument) start(renderCurrentPage);
  });
}
