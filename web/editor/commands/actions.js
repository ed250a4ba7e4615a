// The editor's actions: one table of what the user can do, each with its id, what it does and when
// it can be done (core/controls-state.js, the one source of enabled state). Buttons name their
// action in `data-action`; the keyboard and the menu resolve to the same actions, so a key does
// nothing while its button is disabled.
import { controlStates } from '../core/controls-state.js';
import { editorState } from '../ui/controls.js';
import { closeMenu } from '../ui/menu.js';
import { elements } from '../view/elements.js';
import { toggleFullscreen, toggleNightReading, toggleWideView } from '../ui/window-modes.js';
import { movePage, nextPage, previousPage, zoomByKey } from '../view/navigation.js';
import { copySelected, deleteSelected, pasteClipboard, redoLastChange, undoLastChange } from './edit.js';
import { closeFind, findNext, findPrevious, openFind } from './find.js';
import { showHistory, showLibrary } from './library.js';
import { chooseAndOpenDocument } from './open.js';
import {
  duplicateChosenPages,
  extractChosenPages,
  insertBlankChosen,
  insertDocumentAfterChosen,
  removeChosenPages,
  rotateLeft,
  rotateRight,
} from './page-order.js';
import { chooseAndAppendDocument, deleteCurrentPage } from './pages.js';
import { printDocument } from './print.js';
import { protectWithPassword } from './protect.js';
import { saveEditedCopy } from './save.js';
import { chooseAndPlaceSignature } from './signatures.js';
import { setTool } from './tools.js';

const runs = {
  open: chooseAndOpenDocument,
  save: saveEditedCopy,
  'save-flattened': () => saveEditedCopy({ flattenFields: true }),
  // Highlights, strokes and new text kept as annotations other readers can change.
  'save-annotations': () => saveEditedCopy({ marksAsAnnotations: true }),
  signature: chooseAndPlaceSignature,
  append: chooseAndAppendDocument,
  'delete-page': deleteCurrentPage,
  // The page list's selection (or the page on show).
  'rotate-left': rotateLeft,
  'rotate-right': rotateRight,
  'duplicate-pages': duplicateChosenPages,
  'insert-blank-before': () => insertBlankChosen('before'),
  'insert-blank-after': () => insertBlankChosen('after'),
  'insert-pdf': insertDocumentAfterChosen,
  'extract-pages': extractChosenPages,
  'remove-pages': removeChosenPages,
  library: showLibrary,
  history: showHistory,
  'wide-view': toggleWideView,
  fullscreen: toggleFullscreen,
  'night-reading': toggleNightReading,
  print: printDocument,
  protect: protectWithPassword,
  undo: undoLastChange,
  redo: redoLastChange,
  'previous-page': previousPage,
  'next-page': nextPage,
  'zoom-in': () => zoomByKey('in'),
  'zoom-out': () => zoomByKey('out'),
  'zoom-fit': () => zoomByKey('fit'),
  'zoom-width': () => zoomByKey('width'),
  'zoom-page': () => zoomByKey('page'),
  // `move`: a page key's move (see keyAction).
  'move-page': ({ move }) => movePage(move),
  copy: copySelected,
  paste: pasteClipboard,
  delete: deleteSelected,
  // `tool`: "select", "text", "highlight", "draw", "redact" or "field".
  tool: ({ tool }) => setTool(tool),
  'find-open': openFind,
  'find-next': findNext,
  'find-previous': findPrevious,
  'find-close': closeFind,
};

export const actions = Object.fromEntries(
  Object.entries(runs).map(([id, run]) => [id, { id, run, enabled: (state) => !controlStates(state)[id] }]),
);

// Runs an action if it can be done now. Gives what it gave (an operation under way is not waited
// for; it reports its own failures), or undefined when it could not be done.
export function runAction(id, args = {}) {
  const action = actions[id];
  if (!action || !action.enabled(editorState())) return undefined;
  try {
    const result = action.run(args);
    if (typeof result?.then === 'function') result.catch((error) => console.error(error));
    return result;
  } catch (error) {
    console.error(error);
    return undefined;
  }
}

export function bindActionButtons() {
  for (const button of document.querySelectorAll('button[data-action]')) {
    button.addEventListener('click', () => {
      // An item of the menu closes it before its action runs, whatever the action shows next.
      if (elements.menu.contains(button)) closeMenu();
      return runAction(button.dataset.action, { ...button.dataset });
    });
  }
}
