// The enabled state of every action and control, derived from the editor's state alone: the
// controls (ui/controls.js) and the action table (commands/actions.js) both ask it, so a button
// and its key can never disagree.
import { atMaxZoom, atMinZoom } from './geometry.js';

// The page order actions that need an open document and nothing else under way.
export const PAGE_ORDER_ACTIONS = [
  'rotate-left',
  'rotate-right',
  'duplicate-pages',
  'insert-blank-before',
  'insert-blank-after',
  'insert-pdf',
  'extract-pages',
];

// `state`: { busy, open, pageCount, currentPage, zoom, canUndo, canRedo, storedDocumentId,
// selected, clipboard }. Gives, per action id (and for the page field), whether it is disabled.
export function controlStates(state) {
  const { busy, open, pageCount, currentPage, zoom, canUndo, canRedo, storedDocumentId, selected, clipboard } = state;
  return {
    open: busy,
    save: busy || !open,
    'save-flattened': busy || !open,
    'save-annotations': busy || !open,
    signature: busy || !open,
    append: busy || !open,
    protect: busy || !open,
    'delete-page': busy || !open || pageCount <= 1,
    // Arranging the pages of the page list's selection (or the page on show).
    ...Object.fromEntries(PAGE_ORDER_ACTIONS.map((id) => [id, busy || !open])),
    'remove-pages': busy || !open || pageCount <= 1,
    history: busy || !open || !storedDocumentId,
    library: false,
    'previous-page': !open || currentPage === 0,
    'next-page': !open || currentPage >= pageCount - 1,
    'zoom-out': !open || atMinZoom(zoom),
    'zoom-in': !open || atMaxZoom(zoom),
    'zoom-fit': !open,
    'zoom-width': !open,
    'zoom-page': !open,
    'move-page': !open,
    pageInput: !open,
    // A step of the history may reopen the document: none while another operation is under way.
    undo: busy || !canUndo,
    redo: busy || !canRedo,
    copy: !selected,
    paste: !clipboard,
    delete: !selected,
    tool: false,
    'wide-view': false,
    fullscreen: false,
    'night-reading': false,
    print: busy || !open,
  };
}
