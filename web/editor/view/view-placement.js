// Where the workspace scrolls to once a render of the page on show is complete. By default the
// view starts at the top of the page, centred sideways (a page wider than the workspace shows its
// middle); a navigation or zoom that wants another place asks for it just before its render.
import { elements } from './elements.js';

let pending = null;

function placeAtTop() {
  const workspace = elements.workspace;
  workspace.scrollTo({
    top: 0,
    left: Math.max(0, (elements.documentView.scrollWidth - workspace.clientWidth) / 2),
    behavior: 'instant',
  });
}

// `place` runs once, after the next render that completes (a later request replaces it).
export function requestPlacement(place) {
  pending = place;
}

// Called by the render once the page and its layers are in place.
export function placeView() {
  const place = pending ?? placeAtTop;
  pending = null;
  place();
}
