// The matches of a search on the page on show: every one marked, the current one apart, in a
// layer of their own over the page (it turns with the page like the other layers and never takes
// a click).
import { bus } from '../core/event-bus.js';
import { overlayBox } from '../core/geometry.js';
import { session } from '../document/session.js';
import { positionBox } from './dom-box.js';
import { elements, requireElement } from './elements.js';

// What is shown: { matchesOf(page) → [{ page, index, boxes }], current: { page, index } | null },
// or null without a search.
let shown = null;
let layer = null;

function findLayer() {
  layer ??= requireElement('#findLayer');
  return layer;
}

export function drawFindHighlights() {
  const target = findLayer();
  target.replaceChildren();
  if (!shown || !session.pdfDocument) return;
  const page = session.currentPage;
  const pageSize = session.pageSize;
  const made = document.createDocumentFragment();
  for (const match of shown.matchesOf(page) ?? []) {
    const current = shown.current?.page === page && shown.current.index === match.index;
    for (const box of match.boxes) {
      const mark = document.createElement('div');
      mark.className = current ? 'find-match current' : 'find-match';
      mark.dataset.match = String(match.index);
      positionBox(
        mark,
        overlayBox({ x: box.x, top: box.y + box.height, width: box.width, height: box.height }, pageSize),
      );
      made.append(mark);
    }
  }
  target.append(made);
}

// Shows the matches of a search (null: none) and draws those of the page on show.
export function showFindMatches(next) {
  shown = next;
  drawFindHighlights();
}

// Brings the current match into view within the page on show (the page is turned already).
export function scrollToCurrentMatch() {
  const mark = findLayer().querySelector('.find-match.current');
  if (!mark) return;
  const view = elements.workspace.getBoundingClientRect();
  const box = mark.getBoundingClientRect();
  const margin = Math.min(80, view.height / 4);
  if (
    box.top >= view.top + margin &&
    box.bottom <= view.bottom - margin &&
    box.left >= view.left &&
    box.right <= view.right
  )
    return;
  mark.scrollIntoView({ block: 'center', inline: 'nearest', behavior: 'instant' });
}

// The marks follow the page on show and go with the document.
export function bindFindHighlights() {
  bus.on('pagerendered', drawFindHighlights);
  bus.on('documentopened', () => showFindMatches(null));
  bus.on('documentclosed', () => showFindMatches(null));
}
