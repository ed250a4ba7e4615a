// "Resaltar selección": the text selected on the page becomes one highlight whose boxes follow
// the selected lines (one box per line), added as one step of the history.
import { pointerToPdf } from '../core/geometry.js';
import { boundingBox, lineBoxes } from '../core/text-order.js';
import { newId } from '../document/edits.js';
import { session } from '../document/session.js';
import { elements } from '../view/elements.js';
import { clearTextSelection, textSelection } from '../view/text-selection.js';
import { addAnnotation } from './edit.js';

export const HIGHLIGHT_COLOR = '#ffd23f';

// A box on screen (a client rect) in the page's units, clipped to the page; null outside it.
function pageBoxOf(rect, stage) {
  const left = Math.max(rect.left, stage.left);
  const right = Math.min(rect.right, stage.left + stage.width);
  const top = Math.max(rect.top, stage.top);
  const bottom = Math.min(rect.bottom, stage.top + stage.height);
  if (right <= left || bottom <= top) return null;
  const corners = [
    [left, top],
    [right, bottom],
  ].map(([x, y]) => pointerToPdf(x, y, stage, session.pageSize, session.pageRotation));
  if (corners.some((corner) => corner === null)) return null;
  const [a, b] = corners;
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

// The line boxes of the selection, in the page's units; empty without a selection on the page.
export function selectionLineBoxes() {
  const range = textSelection();
  if (!range || !session.pdfDocument) return [];
  const box = elements.stage.getBoundingClientRect();
  const stage = { left: box.left, top: box.top, width: box.width, height: box.height };
  const parts = [...range.getClientRects()].map((rect) => pageBoxOf(rect, stage)).filter(Boolean);
  return lineBoxes(parts);
}

export function highlightSelection() {
  const rects = selectionLineBoxes();
  if (rects.length === 0) return false;
  addAnnotation({
    id: newId(),
    kind: 'highlight',
    page: session.currentPage,
    ...boundingBox(rects),
    rects,
    color: HIGHLIGHT_COLOR,
  });
  clearTextSelection();
  return true;
}

// The control is there while text is selected on the page.
export function bindHighlightSelection() {
  const button = document.querySelector('#highlightSelectionButton');
  if (!button) return;
  const follow = () => {
    button.disabled = textSelection() === null;
  };
  document.addEventListener('selectionchange', follow);
  // The selection is read when the button is pressed, before anything can take it away.
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', () => highlightSelection());
  follow();
}
