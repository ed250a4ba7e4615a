// The controls follow the editor's state: every element with a `data-action` is enabled as the
// action is (core/controls-state.js), and the page field, the zoom readout, the page detail and
// the change counter show where the editor is.
import { controlStates } from '../core/controls-state.js';
import { bus } from '../core/event-bus.js';
import { changeCount, detailPageText, zoomText } from '../core/texts.js';
import { isBusy } from '../document/busy.js';
import { commandHistory } from '../document/history.js';
import { pageCount, session } from '../document/session.js';
import { elements } from '../view/elements.js';

// Copied edits live with the commands; they tell whether there is one.
let clipboardFull = () => false;

export function editorState() {
  return {
    busy: isBusy(),
    open: Boolean(session.pdfDocument),
    pageCount: pageCount(),
    currentPage: session.currentPage,
    zoom: session.zoom,
    canUndo: commandHistory.canUndo(),
    canRedo: commandHistory.canRedo(),
    storedDocumentId: session.storedDocumentId,
    selected: session.selectedId !== null,
    clipboard: clipboardFull(),
  };
}

let shownPageNumber = null;

export function refreshControls() {
  const states = controlStates(editorState());
  for (const element of document.querySelectorAll('[data-action]')) {
    const disabled = states[element.dataset.action];
    if (disabled !== undefined) element.disabled = disabled;
  }
  elements.pageInput.disabled = states.pageInput;
  const open = Boolean(session.pdfDocument);
  // A refresh for something else (a snapshot written, the history) leaves alone a number the user
  // is typing in the page field; a new page on show, or the field without the focus, is shown.
  if (document.activeElement !== elements.pageInput || shownPageNumber !== session.currentPage) {
    elements.pageInput.value = String(session.currentPage + 1);
    shownPageNumber = session.currentPage;
  }
  elements.zoomValue.textContent = zoomText(session.zoom);
  elements.detailPage.textContent = open ? detailPageText(session.currentPage, pageCount()) : '—';
  elements.changeCount.textContent = String(changeCount(session.annotations));
}

const FOLLOWED = [
  'busychanged',
  'documentopened',
  'documentclosed',
  'pagechanging',
  'pageorderchanged',
  'scalechanging',
  'editschanged',
  'historychanged',
  'storedidentitychanged',
  'snapshotwritten',
];

export function bindControls({ hasClipboard }) {
  clipboardFull = hasClipboard;
  for (const event of FOLLOWED) bus.on(event, refreshControls);
  refreshControls();
}
