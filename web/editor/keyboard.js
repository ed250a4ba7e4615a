// The window's keyboard shortcuts.
import { copySelected, deleteSelected, pasteClipboard, redoLastChange } from './edit-commands.js';
import { keyAction } from './edit-rules.js';
import { elements } from './elements.js';
import { movePage, pageIsWide, zoomByKey } from './navigation.js';
import { chooseAndOpenDocument } from './opening.js';
import { saveEditedCopy } from './save.js';
import { session } from './session.js';
import { setTool } from './tools.js';

function targetKind(target) {
  if (target instanceof HTMLInputElement) return 'input';
  if (target instanceof HTMLTextAreaElement) return 'textarea';
  if (target instanceof HTMLSelectElement) return 'select';
  if (target instanceof HTMLButtonElement || target instanceof HTMLAnchorElement) return 'button';
  return 'other';
}

// A modal dialog or the menu is open: the page behind it keeps still.
function overlayOpen() {
  return Boolean(document.querySelector('dialog:modal')) || elements.menu.matches(':popover-open');
}

function start(operation) {
  Promise.resolve()
    .then(operation)
    .catch((error) => console.error(error));
}

export function onKeyDown(event) {
  // A key that a control used already (the page list's and the menu's arrows) is done.
  if (event.defaultPrevented) return;
  const decided = keyAction({
    key: event.key,
    code: event.code,
    ctrl: event.ctrlKey,
    meta: event.metaKey,
    shift: event.shiftKey,
    alt: event.altKey,
    target: targetKind(event.target),
    selected: session.selectedId !== null,
    clipboard: session.clipboardItem !== null,
    overlay: overlayOpen(),
    wide: pageIsWide(),
  });
  if (!decided) return;
  switch (decided.action) {
    case 'copy':
      // A selection whose edit is gone copies nothing and leaves the key to the page.
      if (copySelected()) event.preventDefault();
      return;
    case 'paste':
      event.preventDefault();
      pasteClipboard();
      return;
    case 'open':
      event.preventDefault();
      start(chooseAndOpenDocument);
      return;
    case 'save':
      event.preventDefault();
      start(saveEditedCopy);
      return;
    case 'undo':
      // As a click on the button would: nothing while it is disabled.
      event.preventDefault();
      elements.undo.click();
      return;
    case 'redo':
      event.preventDefault();
      redoLastChange();
      return;
    case 'delete':
      deleteSelected();
      return;
    case 'zoom':
      event.preventDefault();
      if (session.pdfDocument) zoomByKey(decided.zoom);
      return;
    case 'page':
      event.preventDefault();
      if (session.pdfDocument) movePage(decided.move);
      return;
    case 'tool':
      setTool(decided.tool);
      return;
    default:
  }
}

export function bindKeyboard() {
  window.addEventListener('keydown', onKeyDown);
}
