// Arranging the pages: move (drag and drop in the page list, Alt+Up/Down, cut and paste),
// rotate, duplicate and remove the selected pages, and extract them to a copy. These change
// only the order over the loaded document (core/page-order.js), never its bytes: the list, the
// page on show and the edits follow at once, without a reopening, and the writer applies the
// order whenever it writes (a snapshot stores the order beside the bytes). Inserting pages (a
// blank page, another PDF) changes the bytes and lives with the other page operations
// (pages.js).
//
// Each arrangement is one step of the command history: undo and redo put the order, the edits,
// the page on show and the selection back as they were.
import {
  BLANK_INSERTED_LABEL,
  LAST_PAGE_TEXT,
  MOVED_LABEL,
  NOTHING_TO_MOVE_TEXT,
  NOTHING_TO_PASTE_TEXT,
  cutText,
  duplicatedLabel,
  extractedCopyName,
  extractedLabel,
  removedLabel,
  rotatedLabel,
} from '../core/page-texts.js';
import {
  ROTATION_STEP,
  duplicatePages,
  editsFollowingPages,
  extractPages,
  followPosition,
  movePages,
  movePagesByOne,
  removePages,
  rotatePages,
} from '../core/page-order.js';
import { pagesToActOn, selectionAfter } from '../core/page-selection.js';
import { saveFailureText } from '../core/texts.js';
import { beginBusy, endBusy, isBusy } from '../document/busy.js';
import { PDF_FILTER, isDesktopShell, loadBridge } from '../document/desktop-bridge.js';
import { newId, replaceEdits } from '../document/edits.js';
import { commandHistory } from '../document/history.js';
import { session, setPageOrder } from '../document/session.js';
import { saveSnapshot } from '../library/autosave.js';
import { parseAnnotations } from '../library/formats.js';
import { writeWorkingDocument } from '../output/writer.js';
import { closeMenu } from '../ui/menu.js';
import { setStatus, showToast } from '../ui/status.js';
import { elements } from '../view/elements.js';
import { goToPage } from '../view/navigation.js';
import {
  focusRow,
  focusedPage,
  markFileDrop,
  onPagesDropped,
  pageListHasFocus,
  pageSelection,
  selectAllPages,
  setPageSelection,
} from '../view/page-list.js';
import { chooseAndInsertDocument, insertBlankPage, insertDocumentBytes } from './pages.js';

// The keys of the entries cut with Ctrl+X, waiting for Ctrl+V.
let cutKeys = null;

function canArrange() {
  return Boolean(session.pdfDocument && session.documentBytes && !session.bytesPending && !isBusy());
}

// The pages an operation acts on: the selection, or the page on show.
function chosenPages() {
  return pagesToActOn(pageSelection(), session.currentPage);
}

// The state an arrangement changes, as undo and redo put it back.
function arrangementNow() {
  return {
    order: session.pageOrder,
    annotations: JSON.stringify(session.annotations),
    page: session.currentPage,
    selection: pageSelection(),
  };
}

async function putArrangement(state) {
  const listFocused = pageListHasFocus();
  replaceEdits(parseAnnotations(state.annotations));
  setPageOrder(state.order);
  setPageSelection(state.selection);
  await goToPage(state.page);
  if (listFocused) focusRow(state.selection.focus ?? state.page);
}

// Puts the result of a page order operation in place and records it as one step.
async function arrange(label, result, { page } = {}) {
  const before = arrangementNow();
  const after = {
    order: result.order,
    annotations: JSON.stringify(editsFollowingPages(session.annotations, result.from, newId)),
    page: page ?? followPosition(result.from, session.currentPage),
    selection: selectionAfter(before.selection, result.from, result.selected ?? null),
  };
  await putArrangement(after);
  commandHistory.push({ label, run: () => putArrangement(after), undo: () => putArrangement(before) });
  setStatus(label);
  await saveSnapshot(label);
}

// The selection moved as one block to the gap before position `gap` (as the list counts them
// before the move).
export async function movePagesTo(pages, gap) {
  if (!canArrange() || pages.length === 0) return;
  const result = movePages(session.pageOrder, pages, gap);
  if (result.from.every((origin, index) => origin === index)) {
    setStatus(NOTHING_TO_MOVE_TEXT);
    return;
  }
  await arrange(MOVED_LABEL, result, { page: result.selected[0] });
}

export async function movePagesByStep(direction) {
  if (!canArrange()) return;
  const result = movePagesByOne(session.pageOrder, chosenPages(), direction);
  if (!result) return;
  await arrange(MOVED_LABEL, result);
}

export async function rotateChosenPages(degrees) {
  closeMenu();
  if (!canArrange()) return;
  const pages = chosenPages();
  await arrange(rotatedLabel(pages), rotatePages(session.pageOrder, pages, degrees));
}

export async function duplicateChosenPages() {
  closeMenu();
  if (!canArrange()) return;
  const pages = chosenPages();
  const result = duplicatePages(session.pageOrder, pages);
  if (result) await arrange(duplicatedLabel(pages), result);
}

export async function removeChosenPages() {
  closeMenu();
  if (!canArrange()) return;
  const pages = chosenPages();
  const result = removePages(session.pageOrder, pages);
  if (!result) {
    // Every page chosen: the document keeps at least one, and stays as it was.
    setStatus(LAST_PAGE_TEXT);
    showToast(LAST_PAGE_TEXT);
    return;
  }
  await arrange(removedLabel(pages), result, { page: result.selected[0] });
  showToast(`${removedLabel(pages)} del borrador.`);
}

export function cutChosenPages() {
  if (!canArrange()) return;
  const pages = chosenPages();
  cutKeys = new Set(pages.map((index) => session.pageOrder[index].key));
  elements.pageList.dataset.cut = String(pages.length);
  setStatus(cutText(pages));
}

// The cut pages go before the focused row, as text goes in at the caret (Home, Ctrl+V: to the
// start).
export async function pasteCutPages() {
  if (!canArrange()) return;
  const pages = [];
  session.pageOrder.forEach((entry, index) => {
    if (cutKeys?.has(entry.key)) pages.push(index);
  });
  cutKeys = null;
  delete elements.pageList.dataset.cut;
  if (pages.length === 0) {
    setStatus(NOTHING_TO_PASTE_TEXT);
    return;
  }
  await movePagesTo(pages, focusedPage());
}

function pagesInsertedAt(where) {
  const pages = chosenPages();
  return where === 'before' ? pages[0] : pages[pages.length - 1] + 1;
}

export async function insertBlankChosen(where) {
  closeMenu();
  if (!canArrange()) return;
  await insertBlankPage(pagesInsertedAt(where), BLANK_INSERTED_LABEL);
}

// Another PDF's pages, picked in the open dialog, after the chosen pages.
export async function insertDocumentAfterChosen() {
  closeMenu();
  if (!canArrange()) return;
  await chooseAndInsertDocument(pagesInsertedAt('after'));
}

// Saves the chosen pages, in list order, with their edits and turns, as a new PDF: through the
// save dialog in the shell, as a download in a browser. The working document is not changed.
export async function extractChosenPages() {
  closeMenu();
  if (!canArrange()) return;
  const pages = chosenPages();
  const { order, from } = extractPages(session.pageOrder, pages);
  const edits = editsFollowingPages(session.annotations, from, newId);
  const wanted = { order: order.map(({ page, rotation }) => ({ page, rotation })), edits };
  beginBusy('Extrayendo páginas…');
  try {
    const { bytes } = await writeWorkingDocument({ operation: 'save', ...wanted });
    let name = extractedCopyName(session.documentName);
    if (isDesktopShell()) {
      const { save, writeFile } = await loadBridge();
      const path = await save({
        defaultPath: session.documentPath ? extractedCopyName(session.documentPath) : name,
        filters: [PDF_FILTER],
      });
      if (typeof path !== 'string') return;
      await writeFile(path, bytes);
      name = path.split('/').pop() || name;
    } else {
      download(bytes, name);
    }
    const label = extractedLabel(name);
    setStatus(label);
    await saveSnapshot(label);
  } catch (error) {
    console.error(error);
    setStatus('No se pudieron extraer las páginas');
    showToast(saveFailureText(error?.reason));
  } finally {
    endBusy();
  }
}

const REVOKE_AFTER_MS = 1000;

function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
}

// The keys of the page list while it has the focus: Supr removes the selection, Alt+Up/Down
// moves it, Ctrl+X and Ctrl+V cut and paste it, Ctrl+A selects every page. Each is the list's
// alone: the editing keys of the same names stay with the page outside it.
function onListKey(event) {
  if (!event.target.closest?.('.page-item') || document.querySelector('dialog:modal')) return;
  const ctrl = event.ctrlKey || event.metaKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  let run = null;
  if (!ctrl && !event.altKey && !event.shiftKey && key === 'Delete') run = removeChosenPages;
  else if (event.altKey && !ctrl && !event.shiftKey && key === 'ArrowUp') run = () => movePagesByStep(-1);
  else if (event.altKey && !ctrl && !event.shiftKey && key === 'ArrowDown') run = () => movePagesByStep(1);
  else if (ctrl && !event.altKey && !event.shiftKey && key === 'x') run = cutChosenPages;
  else if (ctrl && !event.altKey && !event.shiftKey && key === 'v') run = pasteCutPages;
  else if (ctrl && !event.altKey && !event.shiftKey && key === 'a') run = selectAllPages;
  if (!run) return;
  // Marked as used, so the window's keys (keyboard.js) leave it alone.
  event.preventDefault();
  if (!session.pdfDocument) return;
  Promise.resolve(run()).catch((error) => console.error(error));
}

// A file dropped onto the list goes in between the two pages it was let go between. In a browser
// the drop carries the file. In the shell the page sees the drop without files (when it sees it
// at all), and the shell hands the file over afterwards through __FOLVO_OPEN_DROPPED_FILE__ with
// the point where it was let go: over the list, the file goes in there instead of opening (the
// gap the page last saw the pointer over stands in for a point the shell did not give).
let lastFileGap = null;

function bindFileDrop() {
  const pageList = elements.pageList;
  const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files') || isDesktopShell();
  // Both taken, or the engine does not offer the drop to the list.
  for (const type of ['dragenter', 'dragover']) {
    pageList.addEventListener(type, (event) => {
      // Rows dragged inside the list use the pointer, not this.
      if (!session.pdfDocument || !carriesFiles(event)) return;
      event.preventDefault();
      lastFileGap = markFileDrop(event.clientY);
    });
  }
  pageList.addEventListener('dragleave', (event) => {
    if (pageList.contains(event.relatedTarget)) return;
    lastFileGap = markFileDrop(null);
  });
  pageList.addEventListener('drop', (event) => {
    if (!session.pdfDocument) return;
    event.preventDefault();
    const gap = markFileDrop(event.clientY);
    markFileDrop(null);
    const file = event.dataTransfer?.files?.[0];
    if (!file) {
      // The shell's file follows.
      lastFileGap = gap;
      return;
    }
    lastFileGap = null;
    file
      .arrayBuffer()
      .then((buffer) => insertDocumentBytes(new Uint8Array(buffer), file.name, gap))
      .catch((error) => console.error(error));
  });
  if (!isDesktopShell()) return;
  const opening = Object.getOwnPropertyDescriptor(globalThis, '__FOLVO_OPEN_DROPPED_FILE__')?.value;
  if (typeof opening !== 'function') return;
  Object.defineProperty(globalThis, '__FOLVO_OPEN_DROPPED_FILE__', {
    value: (path, point) => {
      const gap = point ? gapUnder(point) : lastFileGap;
      lastFileGap = null;
      if (gap === null || !session.pdfDocument) {
        opening(path);
        return;
      }
      insertDroppedPath(String(path), gap).catch((error) => console.error(error));
    },
    configurable: true,
  });
}

// The gap of the list under a point of the page, or null when the point is not over the list.
function gapUnder({ x, y }) {
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  const box = elements.pageList.getBoundingClientRect();
  if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return null;
  const gap = markFileDrop(y);
  markFileDrop(null);
  return gap;
}

async function insertDroppedPath(path, gap) {
  let bytes;
  try {
    const { readFile } = await loadBridge();
    bytes = await readFile(path);
  } catch (error) {
    console.error(error);
    showToast('No se pudo añadir ese PDF. El archivo no se pudo leer.');
    setStatus('Error al añadir el documento');
    return;
  }
  await insertDocumentBytes(bytes, path.split('/').pop() || path, gap);
}

export function bindPageOrder() {
  bindFileDrop();
  elements.pageList.addEventListener('keydown', onListKey);
  onPagesDropped(({ pages, gap }) => {
    movePagesTo(pages, gap).catch((error) => console.error(error));
  });
}

export const rotateLeft = () => rotateChosenPages(-ROTATION_STEP);
export const rotateRight = () => rotateChosenPages(ROTATION_STEP);
