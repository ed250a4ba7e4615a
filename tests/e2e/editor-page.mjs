// The editor page as tests see it: its element selectors (the page's own), its machine-readable
// state (data attributes on the root element, kept by the page from its event bus), and the
// ways tests open a document and wait for what they started.
//
// Waiting on state, never on a status text or a delay: read the counter of what is about to
// happen (`opening`, `rendered`, `snapshots`) before acting, act, then wait until the counter has
// gone past it and the page is ready again. A state the previous action left behind can then
// never pass for the outcome of this one. The Spanish texts are part of the product: tests check
// them once the state says the action has ended.
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { By } from 'selenium-webdriver';
import { selectors } from '../../web/editor/view/elements.js';
import { inPage, waitFor } from './harness.mjs';

export { selectors };

// How an opening ended (`outcome`).
export const SHOWN = 'shown';
export const FAILED = 'failed';
export const REFUSED = 'refused';
export const ABANDONED = 'abandoned';

// Reads the root element's state and what tests commonly check beside it, in one script (one
// moment of the page). Counters are numbers, flags booleans; `outcome` and `document` are text
// (null when absent). `toast` is null while the toast is hidden; `doc` is the address's `doc`.
function readPageState(s) {
  const data = document.documentElement.dataset;
  const count = (value) => (value === undefined || value === '' ? null : Number(value));
  const flag = (value) => value === 'true';
  const $ = (selector) => document.querySelector(selector);
  const toast = $(s.toast);
  return {
    started: flag(data.started),
    opening: count(data.opening),
    opened: count(data.opened),
    outcome: data.outcome ?? null,
    busy: flag(data.busy),
    ready: flag(data.ready),
    pages: count(data.pages),
    page: count(data.page),
    rendered: count(data.rendered),
    renderedPage: count(data.renderedPage),
    edits: count(data.edits),
    undo: count(data.undo),
    redo: count(data.redo),
    document: data.document ?? null,
    snapshots: count(data.snapshots),
    snapshotPending: flag(data.snapshotPending),
    saves: count(data.saves),
    saveOutcome: data.saveOutcome ?? null,
    saveReason: data.saveReason || null,
    prints: count(data.prints),
    printOutcome: data.printOutcome ?? null,
    status: $(s.status)?.textContent ?? null,
    fileName: $(s.fileName)?.textContent ?? null,
    pageCount: $(s.pageCount)?.textContent ?? null,
    pageField: $(s.pageInput)?.value ?? null,
    toast: toast && !toast.hidden ? toast.textContent : null,
    doc: new URL(location.href).searchParams.get('doc'),
  };
}

export function readState(driver) {
  return driver.executeScript(`return (${readPageState})(arguments[0]);`, selectors);
}

// Waits until `predicate(state)` holds; gives that state. The error names `what` and the last
// state read, which usually tells why.
export async function waitForState(
  driver,
  predicate,
  { what = 'the page state', timeoutMs = 30000, stepMs = 50 } = {},
) {
  let last = null;
  try {
    return await waitFor(
      async () => {
        last = await readState(driver);
        return predicate(last) && last;
      },
      { what, timeoutMs, stepMs },
    );
  } catch (error) {
    error.message += `; last state: ${JSON.stringify(last)}`;
    throw error;
  }
}

// After a load of the page: its script has bound its handlers.
export function waitForStart(driver, options = {}) {
  return waitForState(driver, (s) => s.started, { what: 'the page script to start', ...options });
}

// After a load of the page: its start-up work (the file named on the command line, the stored
// document the address names) has ended and nothing is under way.
export function waitForReady(driver, options = {}) {
  return waitForState(driver, (s) => s.started && s.ready, { what: 'the page to be ready', ...options });
}

// Runs `act` (which starts one or more openings) and waits until an opening begun after it has
// ended and the page is ready (so the latest opening has ended too). A document shown by it is
// waited for until its page on show has been drawn, as "Documento listo" tells the user: a first
// page slower than the opening's own wait is drawn after the opening has ended. `drawn: false`
// waits for the opening alone. Gives { outcome, state }: the outcome of the opening that ended
// last.
export async function afterOpening(driver, act, { what = 'the opening', timeoutMs = 60000, drawn = true } = {}) {
  const before = await readState(driver);
  await act();
  let state = await waitForState(driver, (s) => s.opened !== null && s.opened > (before.opening ?? 0) && s.ready, {
    what,
    timeoutMs,
  });
  if (drawn && state.outcome === SHOWN) {
    state = await waitForState(
      driver,
      (s) => s.rendered > (before.rendered ?? 0) && s.renderedPage === s.page && s.ready,
      { what: `${what}: its page drawn`, timeoutMs },
    );
  }
  return { outcome: state.outcome, state };
}

// Starts recording every status text and every toast shown from now on (a toast hides itself
// after a while, and one status can follow another within a render, so reading them later could
// miss them). Each toast shown is recorded, even one with the same text as the last.
export function recordTexts(driver) {
  return driver.executeScript(
    `
    window.__statusTexts = [];
    window.__toastTexts = [];
    window.__textRecorder?.disconnect();
    const status = document.querySelector(arguments[0]);
    const toast = document.querySelector(arguments[1]);
    window.__textRecorder = new MutationObserver((records) => {
      if (window.__statusTexts.at(-1) !== status.textContent) window.__statusTexts.push(status.textContent);
      if (records.some((record) => toast.contains(record.target)) && !toast.hidden) {
        window.__toastTexts.push(toast.textContent);
      }
    });
    window.__textRecorder.observe(status, { childList: true, characterData: true, subtree: true });
    window.__textRecorder.observe(toast, { attributes: true, childList: true, characterData: true, subtree: true });`,
    selectors.status,
    selectors.toast,
  );
}

// What recordTexts has recorded so far: { statuses, toasts }, copies taken at one moment (never
// the live arrays, which a driver may read only after the page has added to them).
export function recordedTexts(driver) {
  return driver.executeScript(
    'return { statuses: [...(window.__statusTexts ?? [])], toasts: [...(window.__toastTexts ?? [])] };',
  );
}

// Drops files on the workspace as a file manager would (`paths`: files on disk).
export function dropFiles(driver, paths) {
  return inPage(
    driver,
    (list) => {
      const transfer = new DataTransfer();
      for (const { name, base64 } of list) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], name, { type: 'application/pdf' }));
      }
      const workspace = document.querySelector('#workspace');
      for (const type of ['dragenter', 'dragover', 'drop']) {
        workspace.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
    },
    paths.map((path) => ({ name: basename(path), base64: readFileSync(path).toString('base64') })),
  );
}

// Starts opening `path` without waiting: through the page's hidden file input (`input`, as the
// browser's file chooser would; both engines), dropped on the workspace (`drop`), or through the
// shell's test dialogs (`dialog`: `dialogs` is what startEditorWithDialogs gives; `button`, the
// button that shows the dialog, by default the open button).
export async function chooseDocument(driver, path, { via = 'input', dialogs = null, button = selectors.open } = {}) {
  switch (via) {
    case 'input':
      await driver.findElement(By.css(selectors.input)).sendKeys(path);
      return;
    case 'drop':
      await dropFiles(driver, [path]);
      return;
    case 'dialog':
      if (!dialogs) throw new Error('opening through the dialog needs the test dialogs');
      await dialogs.answerNext(path, button);
      return;
    default:
      throw new Error(`no way to open a document through "${via}"`);
  }
}

// Opens `path` (see chooseDocument for `via`) and waits until that opening has ended, the page is
// ready and (see afterOpening, `drawn`) a document shown has its page drawn. Gives
// { outcome, state }: "shown", "failed", "refused" or "abandoned".
export function openDocument(driver, path, { via = 'input', dialogs = null, button, timeoutMs = 60000, drawn } = {}) {
  return afterOpening(driver, () => chooseDocument(driver, path, { via, dialogs, button }), {
    what: `opening ${basename(path)} through the ${via}`,
    timeoutMs,
    drawn,
  });
}

// Runs `act` (a page turn, a zoom, a resize) and waits until a render that completed after it
// shows `page` (0-based; by default whatever page is then on show) and nothing is busy. Gives the
// state.
export async function afterRender(driver, act, { page = null, what = 'the render', timeoutMs = 30000 } = {}) {
  const before = (await readState(driver)).rendered ?? 0;
  await act();
  return waitForState(
    driver,
    (s) => s.rendered > before && s.renderedPage === (page ?? s.page) && s.page === s.renderedPage && !s.busy,
    { what, timeoutMs },
  );
}

// Runs `act` (an edit, a page operation) and waits until a snapshot of the local library written
// after it has completed and none is waiting. Gives the state.
export async function afterSnapshot(driver, act, { what = 'the snapshot', timeoutMs = 30000 } = {}) {
  const before = (await readState(driver)).snapshots ?? 0;
  await act();
  return waitForState(driver, (s) => s.snapshots > before && !s.snapshotPending, { what, timeoutMs });
}

// Runs `act` (which starts saving the edited copy) and waits until that save has ended and nothing
// is busy. Gives the state: `saveOutcome` ("saved", "failed", "cancelled") and `saveReason`.
export async function afterSave(driver, act, { what = 'the save', timeoutMs = 60000 } = {}) {
  const before = (await readState(driver)).saves ?? 0;
  await act();
  return waitForState(driver, (s) => s.saves > before && !s.busy, { what, timeoutMs });
}

// The names of the documents in the local library, read with IndexedDB directly (never creating
// the database), once the page has stored what it opened.
export function storedDocumentNames(driver) {
  return inPage(
    driver,
    () =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open('folvopdf-local');
        let absent = false;
        request.onupgradeneeded = () => {
          absent = true;
          request.transaction.abort();
        };
        request.onerror = () => (absent ? resolve([]) : reject(request.error));
        request.onsuccess = () => {
          const database = request.result;
          if (!database.objectStoreNames.contains('documents')) {
            database.close();
            resolve([]);
            return;
          }
          const all = database.transaction('documents').objectStore('documents').getAll();
          all.onsuccess = () => {
            database.close();
            resolve(all.result.map((d) => d.name).sort());
          };
          all.onerror = () => reject(all.error);
        };
      }),
  );
}

// Waits until a replacement showing `text` is drawn over the page (no longer pending).
export function waitForReplacement(driver, text, { timeoutMs } = {}) {
  return waitFor(
    () =>
      inPage(
        driver,
        (wanted) =>
          [...document.querySelectorAll('#annotationLayer .annotation.replacement')].some(
            (box) => box.textContent === wanted && !box.classList.contains('pending'),
          ),
        text,
      ),
    { what: `the replacement "${text}"`, ...(timeoutMs ? { timeoutMs } : {}) },
  );
}

// Opens the main menu and picks the item `selector`. In a window as short as the default one the
// menu scrolls, and WebKit's driver clicks only what is in view: the item is scrolled to first.
export async function chooseMenuItem(driver, selector) {
  await driver.findElement(By.css('#menuButton')).click();
  const item = await driver.findElement(By.css(selector));
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest' })", item);
  await item.click();
}

// Clicks the control `selector` after scrolling it into view: the toolbar scrolls sideways where
// the workbench is narrower than its content, and WebKit's driver clicks only what is in view.
export async function clickInView(driver, selector) {
  const control = await driver.findElement(By.css(selector));
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' })", control);
  await control.click();
}
