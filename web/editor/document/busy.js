// Long operations (opening, saving, page operations) mark the editor busy; they nest (an append
// reopens the document, which is busy on its own), and the document actions stay off until the
// outermost one ends.
import { bus } from '../core/event-bus.js';

let depth = 0;

export function isBusy() {
  return depth > 0;
}

// `text`: what the status line says meanwhile.
export function beginBusy(text) {
  depth += 1;
  bus.dispatch('busychanged', { busy: true, text });
}

export function endBusy() {
  depth = Math.max(0, depth - 1);
  bus.dispatch('busychanged', { busy: depth > 0 });
}
