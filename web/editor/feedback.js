// Status line, toast, busy state and the enabled state of every control.
import { controlStates } from './controls-state.js';
import { elements } from './elements.js';
import { pageCount, session } from './session.js';
import { changeCount, detailPageText, zoomText } from './texts.js';

const TOAST_MS = 2600;

export function setStatus(text) {
  elements.status.textContent = text;
}

export function showToast(text) {
  clearTimeout(session.toastTimer);
  elements.toast.textContent = text;
  elements.toast.hidden = false;
  session.toastTimer = setTimeout(() => {
    elements.toast.hidden = true;
    session.toastTimer = null;
  }, TOAST_MS);
}

function applyControlStates() {
  const states = controlStates({
    busy: session.busyDepth > 0,
    open: Boolean(session.pdfDocument),
    pageCount: pageCount(),
    currentPage: session.currentPage,
    zoom: session.zoom,
    editCount: session.annotations.length,
    storedDocumentId: session.storedDocumentId,
  });
  for (const [role, disabled] of Object.entries(states)) elements[role].disabled = disabled;
}

// Busy operations nest (an append reopens the document, which is busy on its own): the document
// actions stay off until the outermost one ends.
export function setBusy(busy, text) {
  if (text) setStatus(text);
  session.busyDepth = busy ? session.busyDepth + 1 : Math.max(0, session.busyDepth - 1);
  applyControlStates();
}

export function refreshControls() {
  applyControlStates();
  const open = Boolean(session.pdfDocument);
  elements.pageInput.value = String(session.currentPage + 1);
  elements.zoomValue.textContent = zoomText(session.zoom);
  elements.detailPage.textContent = open ? detailPageText(session.currentPage, pageCount()) : '—';
  elements.changeCount.textContent = String(changeCount(session.annotations));
}

export function closeMenu() {
  const menu = elements.menu;
  if (typeof menu.hidePopover === 'function' && menu.matches(':popover-open')) menu.hidePopover();
}
