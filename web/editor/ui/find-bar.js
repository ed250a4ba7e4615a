// The find bar: the query field, how far the search has got ("3 de 17"), the reading progress on
// long documents, and the buttons to move through the matches and close it. What the bar asks for
// is done by the find command (commands/find.js), which tells the bar what to show.
import { findCountText } from '../core/find-text.js';
import { requireElement } from '../view/elements.js';

let parts = null;

function bar() {
  parts ??= {
    root: requireElement('#findBar'),
    field: requireElement('#findField'),
    count: requireElement('#findCount'),
    progress: requireElement('#findProgress'),
    previous: requireElement('#findPrevious'),
    next: requireElement('#findNext'),
    close: requireElement('#findClose'),
    redact: requireElement('#findRedact'),
  };
  return parts;
}

export function findBarOpen() {
  return !bar().root.hidden;
}

export function findQuery() {
  return bar().field.value;
}

// Shows the bar with the field focused and its text selected, ready to type over.
export function openFindBar() {
  const { root, field } = bar();
  root.hidden = false;
  field.focus();
  field.select();
}

export function closeFindBar() {
  const { root, field } = bar();
  const hadFocus = root.contains(document.activeElement);
  root.hidden = true;
  if (hadFocus) field.blur();
}

// `state`: { query, ordinal, total, read, pages, done }. The progress shows while a document of
// more than a few pages is still being read.
export function showFindState({ query, ordinal, total, read, pages, done }) {
  const { count, progress, previous, next, redact } = bar();
  count.textContent = findCountText({ query, ordinal, total, done });
  const reading = !done && Boolean(query) && pages > 8;
  progress.hidden = !reading;
  if (reading) {
    progress.max = pages;
    progress.value = read;
  }
  previous.disabled = total === 0;
  next.disabled = total === 0;
  // Every match is marked only once all are known.
  redact.disabled = !(done && total > 0);
  const root = document.documentElement.dataset;
  root.findTotal = String(total);
  root.findOrdinal = String(ordinal ?? 0);
  root.findDone = String(done);
}

// `handlers`: { search(query), next(), previous(), close(), redact() }.
export function bindFindBar(handlers) {
  const { field, previous, next, close, redact } = bar();
  redact.addEventListener('click', () => handlers.redact());
  field.addEventListener('input', () => handlers.search(field.value));
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      if (event.shiftKey) handlers.previous();
      else handlers.next();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      handlers.close();
    }
  });
  previous.addEventListener('click', () => handlers.previous());
  next.addEventListener('click', () => handlers.next());
  close.addEventListener('click', () => handlers.close());
}
