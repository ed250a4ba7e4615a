// The window's keyboard shortcuts: each key resolves to an action of the table (actions.js).
import { keyAction } from '../core/edit-rules.js';
import { session } from '../document/session.js';
import { elements } from '../view/elements.js';
import { pageIsWide } from '../view/navigation.js';
import { hasTextSelection } from '../view/text-selection.js';
import { runAction } from './actions.js';
import { hasClipboard } from './edit.js';
import { isFindOpen } from './find.js';

function targetKind(target) {
  if (target instanceof HTMLInputElement) return 'input';
  if (target instanceof HTMLTextAreaElement) return 'textarea';
  if (target instanceof HTMLSelectElement) return 'select';
  if (target instanceof HTMLButtonElement || target instanceof HTMLAnchorElement) return 'button';
  return 'other';
}

// A modal dialog is open (the library's, the history's or any other the editor shows).
function modalOpen() {
  return Boolean(document.querySelector('dialog:modal'));
}

// The action of each decided key, with what it needs to know.
const KEY_ACTIONS = {
  open: () => ['open'],
  save: () => ['save'],
  print: () => ['print'],
  undo: () => ['undo'],
  redo: () => ['redo'],
  paste: () => ['paste'],
  delete: () => ['delete'],
  zoom: ({ zoom }) => [`zoom-${zoom}`],
  page: ({ move }) => ['move-page', { move }],
  tool: ({ tool }) => ['tool', { tool }],
  find: ({ find }) => [find],
};

export function onKeyDown(event) {
  // A key that a control used already (the page list's and the menu's arrows) is done.
  if (event.defaultPrevented) return;
  const modal = modalOpen();
  const decided = keyAction({
    key: event.key,
    code: event.code,
    ctrl: event.ctrlKey,
    meta: event.metaKey,
    shift: event.shiftKey,
    alt: event.altKey,
    target: targetKind(event.target),
    selected: session.selectedId !== null,
    clipboard: hasClipboard(),
    modal,
    // The menu open: the page behind it keeps still.
    overlay: modal || elements.menu.matches(':popover-open'),
    wide: pageIsWide(),
    findOpen: isFindOpen(),
    textSelected: hasTextSelection(),
  });
  if (!decided) return;
  if (decided.action === 'copy') {
    // A selection whose edit is gone copies nothing and leaves the key to the page.
    if (runAction('copy')) event.preventDefault();
    return;
  }
  if (decided.preventDefault) event.preventDefault();
  const [id, args] = KEY_ACTIONS[decided.action](decided);
  // As a click on the action's button would: nothing while it is disabled.
  runAction(id, args);
}

export function bindKeyboard() {
  window.addEventListener('keydown', onKeyDown);
}
