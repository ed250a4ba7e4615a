// The status line and the toast (one at a time). Commands report through setStatus and showToast;
// the lower layers announce on the bus, and the status line tells what they announce.
import { bus } from '../core/event-bus.js';
import { IMAGE_LEFT_OUT_TEXT, readingProgressText } from '../core/texts.js';
import { elements } from '../view/elements.js';

const TOAST_MS = 2600;
let toastTimer = null;

export function setStatus(text) {
  elements.status.textContent = text;
}

export function showToast(text) {
  clearTimeout(toastTimer);
  elements.toast.textContent = text;
  elements.toast.hidden = false;
  toastTimer = setTimeout(() => {
    elements.toast.hidden = true;
    toastTimer = null;
  }, TOAST_MS);
}

export function bindStatusLine() {
  bus.on('notice', ({ status, toast }) => {
    if (status) setStatus(status);
    if (toast) showToast(toast);
  });
  bus.on('busychanged', ({ busy, text }) => {
    if (busy && text) setStatus(text);
  });
  bus.on('readingprogress', ({ read, size }) => setStatus(readingProgressText(read, size)));
  bus.on('pagerendering', ({ page }) => setStatus(`Renderizando página ${page + 1}…`));
  bus.on('pagerendered', ({ page, pages, imageLeftOut }) => {
    setStatus(`Página ${page + 1} de ${pages}`);
    if (imageLeftOut) showToast(IMAGE_LEFT_OUT_TEXT);
  });
}
