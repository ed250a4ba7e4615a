// The editor's frame around the document on show, or around none: the names, counts and panels
// and an empty inspector, nothing of the previous document left in them.
import { bus } from '../core/event-bus.js';
import { documentMetaText } from '../core/texts.js';
import { elements } from '../view/elements.js';
import { resetInspector } from './inspector.js';

// `shown`: { name, pages, byteLength }, or null.
function showDocumentFrame(shown) {
  elements.grid.dataset.empty = String(!shown);
  elements.empty.hidden = Boolean(shown);
  elements.documentView.hidden = !shown;
  elements.fileName.textContent = shown ? shown.name : 'Sin documento';
  elements.detailFile.textContent = shown ? shown.name : '—';
  elements.meta.textContent = shown ? documentMetaText(shown.pages, shown.byteLength) : 'Abre un PDF para comenzar';
  elements.pageCount.textContent = String(shown ? shown.pages : 0);
  elements.pageTotal.textContent = String(shown ? shown.pages : 0);
  resetInspector();
}

export function bindFrame() {
  bus.on('documentopened', showDocumentFrame);
  bus.on('documentclosed', () => showDocumentFrame(null));
  bus.on('pageorderchanged', ({ pages }) => {
    elements.pageCount.textContent = String(pages);
    elements.pageTotal.textContent = String(pages);
  });
}
