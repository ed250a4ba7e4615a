// Finding text in the whole document: each query reads the pages' text (cached per document,
// several pages asked for at once) from the page on show to the end and then from the start, shows
// the first match on or after the page on show as soon as it is known, and counts the rest.
// A new query, another document or closing the bar ends the search under way.
import { bus } from '../core/event-bus.js';
import { foldQuery, matchOrdinal, pageMatches, readingOrder, stepMatch, totalMatches } from '../core/find-text.js';
import { newId } from '../document/edits.js';
import { pageText, searchTextOf } from '../document/page-text.js';
import { pageCount, session, shownEntry } from '../document/session.js';
import { bindFindBar, closeFindBar, findBarOpen, findQuery, openFindBar, showFindState } from '../ui/find-bar.js';
import { drawFindHighlights, scrollToCurrentMatch, showFindMatches } from '../view/find-highlights.js';
import { goToPage } from '../view/navigation.js';
import { addAnnotations } from './edit.js';

// Pages whose text is asked for at once: the engine's worker answers one after another, but the
// requests keep it busy between answers.
const PAGES_IN_FLIGHT = 4;

// The search under way or finished: { pdfDocument, query, folded, order, counts, matches,
// current, read, done }. Null without one.
let search = null;
// How many times a current match has been brought into view, for tests and benchmarks.
let shownCount = 0;

function ordinalOf(state) {
  return state.current ? matchOrdinal(state.counts, state.current) : null;
}

// While pages are being read the bar is told at most every REPORT_MS.
const REPORT_MS = 120;
let reportTimer = null;

function reportSoon() {
  if (reportTimer !== null) return;
  reportTimer = setTimeout(() => {
    reportTimer = null;
    // The search under way then, which may be a newer one.
    if (search) report(search);
  }, REPORT_MS);
}

function report(state) {
  if (search !== state) return;
  showFindState({
    query: state.query,
    ordinal: state.done ? ordinalOf(state) : null,
    total: totalMatches(state.counts),
    read: state.read,
    pages: state.order.length,
    done: state.done,
  });
}

// Turns to the current match's page, marks it and brings it into view.
async function showCurrent(state) {
  const target = state.current;
  if (!target) return;
  if (target.page !== session.currentPage) await goToPage(target.page);
  else drawFindHighlights();
  if (search !== state || state.current !== target || session.currentPage !== target.page) return;
  scrollToCurrentMatch();
  shownCount += 1;
  document.documentElement.dataset.findShown = String(shownCount);
  report(state);
}

function startShowing(state) {
  showCurrent(state).catch((error) => console.error(error));
}

// Reads pages in the search's order; once every page up to one with matches has been read, that
// match is the first shown.
async function readPages(state) {
  let next = 0;
  let settledUpTo = 0;
  const settle = () => {
    while (settledUpTo < state.order.length && state.counts[state.order[settledUpTo]] !== undefined) {
      const page = state.order[settledUpTo];
      settledUpTo += 1;
      if (!state.current && state.counts[page] > 0) {
        state.current = { page, index: 0 };
        startShowing(state);
      }
    }
  };
  const reader = async () => {
    while (next < state.order.length && search === state) {
      const index = state.order[next];
      next += 1;
      // Positions are the arranged pages; the text is read (and kept) by the engine's page.
      const text = await pageText(state.pdfDocument, shownEntry(index)?.page ?? index);
      if (search !== state) return;
      const found = text.text.includes(state.folded)
        ? pageMatches(searchTextOf(text), text.items, state.folded, index, text.view)
        : [];
      state.counts[index] = found.length;
      if (found.length) state.matches.set(index, found);
      state.read += 1;
      settle();
      if (found.length && index === session.currentPage) drawFindHighlights();
      reportSoon();
    }
  };
  await Promise.all(Array.from({ length: PAGES_IN_FLIGHT }, reader));
  if (search !== state) return;
  state.done = true;
  report(state);
}

// Starts a search for `query` in the document on show (an empty query clears the marks).
export function findText(query) {
  const pdfDocument = session.pdfDocument;
  const folded = foldQuery(query);
  const pages = pdfDocument ? pageCount() : 0;
  const state = {
    pdfDocument,
    query,
    folded,
    order: folded && pdfDocument ? readingOrder(session.currentPage, pages) : [],
    counts: new Array(pages),
    matches: new Map(),
    current: null,
    read: 0,
    done: false,
  };
  search = state;
  showFindMatches({ matchesOf: (page) => state.matches.get(page), current: null });
  if (state.order.length === 0) {
    state.done = true;
    report(state);
    return Promise.resolve();
  }
  // The marks read the current match through this view of the state.
  showFindMatches({
    matchesOf: (page) => state.matches.get(page),
    get current() {
      return state.current;
    },
  });
  report(state);
  return readPages(state).catch((error) => console.error(error));
}

// Moves to the next (1) or previous (-1) match; without a search the bar opens on the last query.
function step(direction) {
  if (!findBarOpen()) openFindBar();
  const state = search;
  if (!state || state.pdfDocument !== session.pdfDocument || state.folded !== foldQuery(findQuery())) {
    findText(findQuery());
    return;
  }
  const target = stepMatch(state.counts, state.current, direction, session.currentPage);
  if (!target) return;
  state.current = target;
  startShowing(state);
}

export function findNext() {
  step(1);
}

export function findPrevious() {
  step(-1);
}

export function openFind() {
  openFindBar();
  // The query kept in the field is searched again in a document opened since.
  if (findQuery() && (!search || search.pdfDocument !== session.pdfDocument)) findText(findQuery());
}

export function closeFind() {
  search = null;
  showFindMatches(null);
  closeFindBar();
}

export function isFindOpen() {
  return findBarOpen();
}

// Marks every match of the finished search for redaction: a mark per piece of each match (its
// box on its line), all in one step of the history.
export function redactMatches() {
  const state = search;
  if (!state?.done || state.pdfDocument !== session.pdfDocument) return;
  const marks = [];
  for (const [page, found] of state.matches) {
    for (const match of found) {
      for (const box of match.boxes) {
        marks.push({ id: newId(), kind: 'redaction', page, x: box.x, y: box.y, width: box.width, height: box.height });
      }
    }
  }
  if (marks.length === 0) return;
  const count = totalMatches(state.counts);
  const label = count === 1 ? '1 coincidencia marcada para redactar' : `${count} coincidencias marcadas para redactar`;
  addAnnotations(marks, label, `${label} · al guardar se elimina lo que hay debajo`);
}

export function bindFind() {
  bindFindBar({ search: findText, next: findNext, previous: findPrevious, close: closeFind, redact: redactMatches });
  // Another document ends the search of the previous one; Enter or F3 searches the new one.
  const forget = () => {
    search = null;
    showFindState({ query: '', ordinal: null, total: 0, read: 0, pages: 0, done: true });
  };
  bus.on('documentopened', forget);
  bus.on('documentclosed', forget);
  // Pages moved, removed or duplicated: the same query is counted again over the new order (the
  // pages' text is kept, so only the matching is redone).
  bus.on('pageorderchanged', () => {
    if (search?.query && search.pdfDocument === session.pdfDocument) findText(search.query);
  });
}
