// Page navigation and zoom.
import { elements } from './elements.js';
import { refreshControls } from './feedback.js';
import { clampPageIndex, pageIndexFromField, zoomIn, zoomOut } from './geometry.js';
import { renderCurrentPage } from './render.js';
import { pageCount, session } from './session.js';

export async function goToPage(index) {
  if (!session.pdfDocument) return;
  session.currentPage = clampPageIndex(index, pageCount());
  for (const item of elements.pageList.querySelectorAll('.page-item')) {
    item.classList.toggle('active', Number(item.dataset.page) === session.currentPage);
  }
  refreshControls();
  await renderCurrentPage();
}

// Navigation, zoom and resize start their render without waiting for it; a failure there only
// reaches the console (the status keeps its "rendering" text).
function start(operation) {
  operation().catch((error) => console.error(error));
}

function changeZoom(step) {
  session.zoom = step(session.zoom);
  refreshControls();
  start(renderCurrentPage);
}

export function bindNavigation() {
  elements.previous.addEventListener('click', () => start(() => goToPage(session.currentPage - 1)));
  elements.next.addEventListener('click', () => start(() => goToPage(session.currentPage + 1)));
  elements.pageInput.addEventListener('change', () => {
    const field = elements.pageInput;
    // Text that is not a number (the field reports it as bad input) keeps the page on show.
    const index = field.validity.badInput ? null : pageIndexFromField(field.value, pageCount());
    if (index === null) {
      refreshControls();
      return;
    }
    start(() => goToPage(index));
  });
  elements.zoomOut.addEventListener('click', () => changeZoom(zoomOut));
  elements.zoomIn.addEventListener('click', () => changeZoom(zoomIn));
}

export function bindResize() {
  window.addEventListener('resize', () => {
    if (session.pdfDocument) start(renderCurrentPage);
  });
}
