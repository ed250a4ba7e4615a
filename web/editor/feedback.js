// Status line, toast, busy state and the enabled state of every control.
import { elements } from './elements.js';
import { pageCount, session } from './session.js';
import { changeCount, detailPageText, zoomText } from './texts.js';
import { atMaxZoom, atMinZoom } from './geometry.js';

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

export function setBusy(busy, text) {
  if (text) setStatus(text);
  const open = Boolean(session.pdfDocument);
  elements.open.disabled = busy;
  elements.emptyOpen.disabled = busy;
  elements.append.disabled = busy || !open;
  elements.deletePage.disabled = busy || !open || pageCount() <= 1;
  elements.history.disabled = busy || !open || !session.storedDocumentId;
  elements.save.disabled = busy || !open;
}

export function refreshControls() {
  const open = Boolean(session.pdfDocument);
  const count = pageCount();
  elements.save.disabled = !open;
  elements.previous.disabled = !open || session.currentPage === 0;
  elements.next.disabled = !open || session.currentPage >= count - 1;
  elements.zoomOut.disabled = !open || atMinZoom(session.zoom);
  elements.zoomIn.disabled = !open || atMaxZoom(session.zoom);
  elements.pageInput.disabled = !open;
  elements.pageInput.value = String(session.currentPage + 1);
  elements.undo.disabled = session.annotations.length === 0;
  elements.append.disabled = !open;
  elements.deletePage.disabled = !open || count <= 1;
  elements.history.disabled = !open || !session.storedDocumentId;
  elements.zoomValue.textContent = zoomText(session.zoom);
  elements.detailPage.textContent = open ? detailPageText(session.currentPage, count) : '—';
  elements.changeCount.textContent = String(changeCount(session.annotations));
}

export function closeMenu() {
  const menu = elements.menu;
  if (typeof menu.hidePopover === 'function' && menu.matches(':popover-open')) menu.hidePopover();
}
