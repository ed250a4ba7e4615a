// The enabled state of every control, derived from the session alone. setBusy and
// refreshControls both apply it, so the two can never disagree.
import { atMaxZoom, atMinZoom } from './geometry.js';

// `state`: { busy, open, pageCount, currentPage, zoom, editCount, storedDocumentId }.
// Gives, per element role, whether it is disabled.
export function controlStates(state) {
  const { busy, open, pageCount, currentPage, zoom, editCount, storedDocumentId } = state;
  return {
    open: busy,
    emptyOpen: busy,
    save: busy || !open,
    append: busy || !open,
    deletePage: busy || !open || pageCount <= 1,
    history: busy || !open || !storedDocumentId,
    previous: !open || currentPage === 0,
    next: !open || currentPage >= pageCount - 1,
    zoomOut: !open || atMinZoom(zoom),
    zoomIn: !open || atMaxZoom(zoom),
    pageInput: !open,
    undo: editCount === 0,
  };
}
