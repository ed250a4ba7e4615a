// Where the workspace scrolls to once a render of the page on show is complete, and who else
// wants to know that it is. By default the
// view starts at the top of the page, centred sideways (a page wider than the workspace shows its
// middle); a navigation or zoom that wants another place asks for it just before its render.
import { elements } from './elements.js';
import { session } from './session.js';

let pending = null;
// Told of every page that has been drawn completely on the main canvas (its index).
const shownListeners = [];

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

// `listener` (page index) runs each time the page on show has been drawn completely, while the
// main canvas holds it.
export function whenPageShown(listener) {
  shownListeners.push(listener);
}

// Called by the render once the page and its layers are in place.
export function placeView() {
  const place = pending ?? placeAtTop;
  pending = null;
  place();
  for (const listener of shownListeners) {
    try {
      listener(session.currentPage);
    } catch (error) {
      console.error(error);
    }
  }
}
