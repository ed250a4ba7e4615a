// The window's title names the open file ("Informe.pdf — FolvoPDF"), as desktop programs do; the
// desktop shell gives its window the page's title.
import { bus } from '../core/event-bus.js';

const EMPTY_TITLE = 'FolvoPDF — Editor local';

export function windowTitle(name) {
  return name ? `${name} — FolvoPDF` : EMPTY_TITLE;
}

export function bindWindowTitle() {
  bus.on('documentopened', ({ name }) => {
    document.title = windowTitle(name);
  });
  bus.on('documentclosed', () => {
    document.title = EMPTY_TITLE;
  });
}
