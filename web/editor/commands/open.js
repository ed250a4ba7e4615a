// Opening a file from disk: the shell's open dialog, the hidden file input, a file dropped on the
// workspace (by the browser, or by the shell for a drop from another program) and the file named
// on the command line. Each is opened as a new document and enters
// the library.
import { fileNameOfPath, isPdfName } from '../core/texts.js';
import { PDF_FILTER, isDesktopShell, loadBridge, startupFile } from '../document/desktop-bridge.js';
import { SMALL_FILE_BYTES, createFileSource } from '../document/file-source.js';
import { openDocumentBytes, openingFailedBeforeBytes } from '../document/opening.js';
import { newDocumentIdentity } from '../library/autosave.js';
import { elements } from '../view/elements.js';
import { startNewStoredDocument } from './restore.js';

// Set in the window's session storage once the file named on the command line has been taken.
const STARTUP_TAKEN_KEY = 'folvopdf:startup-file-taken';

async function openNewFile(input, name, path) {
  // The file is no stored document until its opening succeeds; one that loads but cannot be
  // shown is stored under an id of its own at its first snapshot.
  if (await openDocumentBytes(input, name, path, newDocumentIdentity())) await startNewStoredDocument();
}

// A picked file for opening: a small one read whole; a large one as a source read in pieces,
// whose reads fail if the file changes meanwhile.
export async function readForOpening(bridge, path) {
  const { size, version } = await bridge.fileVersion(path);
  if (size <= SMALL_FILE_BYTES) return bridge.readFile(path);
  return createFileSource({
    size,
    readRange: (offset, length) => bridge.readFileRange(path, offset, length, version),
    waitForStart: true,
  });
}

async function openFromFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  await openNewFile(bytes, file.name, null);
}

export async function chooseAndOpenDocument() {
  try {
    if (!isDesktopShell()) {
      elements.input.click();
      return;
    }
    const bridge = await loadBridge();
    const path = await bridge.open({ multiple: false, filters: [PDF_FILTER] });
    if (typeof path !== 'string') return;
    const input = await readForOpening(bridge, path);
    await openNewFile(input, fileNameOfPath(path), path);
  } catch (error) {
    // A failed dialog or read leaves everything as it was.
    console.error(error);
  }
}

// The file named on the program's command line, taken once per window: a later load of the
// page in the same window (back from the site) shows what its address names instead.
export function takeStartupFile() {
  const path = startupFile();
  if (typeof path !== 'string') return null;
  try {
    if (sessionStorage.getItem(STARTUP_TAKEN_KEY) !== null) return null;
    sessionStorage.setItem(STARTUP_TAKEN_KEY, '1');
  } catch (error) {
    console.error(error);
  }
  return path;
}

// Opens a file that the shell has added to the file scope (named on the command line, or dropped
// on the window from another program) as the open dialog does. A name that is not a PDF's is
// refused before anything is read; a file that cannot be read (missing, no permission, not a
// local file) is told like one that does not load. A name that is not text reaches the page as a
// file URL, which is no path to suggest when saving.
export async function openStartupFile(path) {
  const name = fileNameOfPath(path);
  if (!isPdfName(name)) {
    await openNewFile(new Uint8Array(0), name, null);
    return;
  }
  let input;
  try {
    input = await readForOpening(await loadBridge(), path);
  } catch (error) {
    console.error(error);
    openingFailedBeforeBytes();
    return;
  }
  await openNewFile(input, name, path.startsWith('file:') ? null : path);
}

// A picked or dropped file of the browser's own: the hidden file inputs take the same path.
export function bindFileInput(input, open) {
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    if (file) open(file).catch((error) => console.error(error));
    // The read has started: clearing lets the same file be chosen again.
    input.value = '';
  });
}

export function bindOpening() {
  bindFileInput(elements.input, openFromFile);
  if (isDesktopShell()) {
    // The shell calls this when a file from another program is dropped on the window: the page
    // sees that drop without files, and the shell has admitted exactly the dropped one.
    Object.defineProperty(globalThis, '__FOLVO_OPEN_DROPPED_FILE__', {
      value: (path) => {
        openStartupFile(String(path)).catch((error) => console.error(error));
      },
      configurable: true,
    });
  }
  const workspace = elements.workspace;
  for (const type of ['dragenter', 'dragover']) {
    workspace.addEventListener(type, (event) => {
      event.preventDefault();
      workspace.classList.add('dragging');
    });
  }
  workspace.addEventListener('dragleave', (event) => {
    event.preventDefault();
    workspace.classList.remove('dragging');
  });
  workspace.addEventListener('drop', (event) => {
    event.preventDefault();
    workspace.classList.remove('dragging');
    const file = event.dataTransfer?.files?.[0];
    if (file) openFromFile(file).catch((error) => console.error(error));
  });
}
