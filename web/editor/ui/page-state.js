// The editor's state in machine-readable form, on the root element's data attributes, for tests
// and benchmarks to wait on events instead of texts or delays:
// - data-started: "true" once the page script has bound its handlers;
// - data-opening: how many openings have begun; data-opened: the latest that ended, with its
//   data-outcome ("shown", "failed", "refused", "abandoned");
// - data-busy; data-ready: "true" once started, with the start-up work done, no opening under
//   way and nothing busy;
// - data-pages, data-page (0-based), data-rendered (renders of the page on show completed) and
//   data-rendered-page; data-arranged (new arrangements of the pages without a reopening);
// - data-edits, data-undo, data-redo (steps that can be undone and redone);
// - data-document (the stored id, or empty), data-snapshots (snapshot writes completed) and
//   data-snapshot-pending;
// - data-saves (saves of the edited copy ended), with data-save-outcome ("saved", "failed",
//   "cancelled") and data-save-reason (the writer's cause of a failure, or empty).
// - data-prints (prints ended), with data-print-outcome ("printed", "shown", "cancelled", "failed").
import { bus } from '../core/event-bus.js';
import { isBusy } from '../document/busy.js';
import { commandHistory } from '../document/history.js';
import { pageCount, session } from '../document/session.js';

const root = () => document.documentElement.dataset;

let started = false;
let startupDone = false;
let openingsBegun = 0;
let openingsEnded = 0;
let rendered = 0;
let snapshots = 0;
let saves = 0;
let prints = 0;

function showReady() {
  root().busy = String(isBusy());
  root().ready = String(started && startupDone && openingsEnded >= openingsBegun && !isBusy());
}

function showDocument() {
  root().pages = String(pageCount());
  root().page = String(session.currentPage);
  root().document = session.storedDocumentId ?? '';
}

function showEdits() {
  const { undo, redo } = commandHistory.counts();
  root().edits = String(session.annotations.length);
  root().undo = String(undo);
  root().redo = String(redo);
}

// `hasUnwrittenSnapshots()`: whether the library has a snapshot waiting or being written.
export function bindPageState({ hasUnwrittenSnapshots }) {
  const showSnapshots = () => {
    root().snapshots = String(snapshots);
    root().snapshotPending = String(hasUnwrittenSnapshots());
  };
  root().opening = '0';
  root().rendered = '0';
  bus.on('openingstarted', ({ generation }) => {
    openingsBegun = Math.max(openingsBegun, generation);
    root().opening = String(openingsBegun);
    showReady();
  });
  bus.on('openingended', ({ generation, outcome }) => {
    // An abandoned opening may end after the one that took over: the latest opening's outcome
    // stays.
    if (generation >= openingsEnded) {
      openingsEnded = generation;
      root().outcome = outcome;
      root().opened = String(generation);
    }
    showDocument();
    showReady();
  });
  bus.on('busychanged', showReady);
  let arranged = 0;
  bus.on('pageorderchanged', () => {
    arranged += 1;
    root().arranged = String(arranged);
  });
  for (const event of [
    'documentopened',
    'documentclosed',
    'pagechanging',
    'storedidentitychanged',
    'pageorderchanged',
  ]) {
    bus.on(event, showDocument);
  }
  bus.on('pagerendered', ({ page }) => {
    rendered += 1;
    root().renderedPage = String(page);
    root().rendered = String(rendered);
  });
  bus.on('printended', ({ outcome }) => {
    prints += 1;
    root().printOutcome = outcome;
    root().prints = String(prints);
  });
  bus.on('saveended', ({ outcome, reason }) => {
    saves += 1;
    root().saveOutcome = outcome;
    root().saveReason = reason ?? '';
    root().saves = String(saves);
  });
  bus.on('editschanged', showEdits);
  bus.on('historychanged', showEdits);
  bus.on('snapshotscheduled', showSnapshots);
  bus.on('snapshotfailed', showSnapshots);
  bus.on('snapshotwritten', () => {
    snapshots += 1;
    showSnapshots();
  });
  bus.on('startupended', () => {
    startupDone = true;
    showReady();
  });
  showDocument();
  showEdits();
  showSnapshots();
  started = true;
  root().started = 'true';
  showReady();
}
