// The page's side of the library's store thread (store-worker.js): snapshot writes, the lists the
// dialogs show and the records they reopen. The working bytes travel to the worker once per
// buffer: the page copies them (its own buffer stays the session's) and hands the copy over.
// Where no worker can run, the same operations run on the page's thread.
import { writeOnPage } from './autosave.js';
import { copyBuffer, summaryOf } from './formats.js';
import { getDocument, getRevision, listDocuments, listRevisions } from './store.js';

let worker = null;
let workerAnswered = false;
let workerUnavailable = false;
let messageCount = 0;
let keyCount = 0;
// Which buffers the worker has been sent, under which key.
const keys = new WeakMap();
const waiting = new Map();

function startWorker() {
  const started = new Worker(new URL('./store-worker.js', import.meta.url), { type: 'module', name: 'library' });
  started.addEventListener('message', ({ data }) => {
    workerAnswered = true;
    const entry = waiting.get(data.id);
    if (!entry) return;
    if (data.missing) {
      waiting.delete(data.id);
      entry.resend();
      return;
    }
    if (data.documentWritten) entry.documentWritten?.();
    if (data.done) {
      waiting.delete(data.id);
      entry.resolve(data.result);
    } else if (data.error) {
      waiting.delete(data.id);
      const error = new Error(data.error.message);
      error.name = data.error.name;
      entry.reject(error);
    }
  });
  started.addEventListener('error', (event) => {
    event.preventDefault();
    console.warn('The library worker failed', event.message);
    started.terminate();
    worker = null;
    if (!workerAnswered) workerUnavailable = true;
    // What the worker had not done yet is done on the page.
    const entries = [...waiting.values()];
    waiting.clear();
    for (const entry of entries) entry.onPage().then(entry.resolve, entry.reject);
  });
  return started;
}

// Sends `message` (with `transfer`) and settles with the worker's answer; `onPage` does the same
// work on the page's thread where no worker runs. `entry` adds the message's own handlers.
function ask(message, transfer, onPage, entry = {}) {
  if (workerUnavailable || typeof Worker !== 'function') return onPage();
  return new Promise((resolve, reject) => {
    try {
      worker ??= startWorker();
    } catch (error) {
      console.warn('The library worker could not start', error);
      workerUnavailable = true;
      onPage().then(resolve, reject);
      return;
    }
    const id = ++messageCount;
    waiting.set(id, { resolve, reject, onPage, ...entry });
    worker.postMessage({ ...message, id }, transfer);
  });
}

// Same contract as autosave's writeOnPage: resolves once both records are written, calls
// `onDocumentWritten` in between, fails with the database's error.
export function writeInWorker(document, revision, bytes, onDocumentWritten) {
  let documentDone = false;
  const documentWritten = () => {
    if (documentDone) return;
    documentDone = true;
    onDocumentWritten();
  };
  const onPage = () => writeOnPage(documentDone ? null : document, revision, bytes, documentWritten);
  const send = (withBytes) => {
    let key = keys.get(bytes);
    const message = { op: 'snapshot', document: documentDone ? null : document, revision };
    const transfer = [];
    if (withBytes || key === undefined) {
      key = ++keyCount;
      keys.set(bytes, key);
      message.bytes = copyBuffer(bytes);
      transfer.push(message.bytes.buffer);
    }
    message.key = key;
    // The worker forgot these bytes: once more, with them.
    return ask(message, transfer, onPage, {
      documentWritten,
      resend: () => send(true).then(resolveLater, rejectLater),
    });
  };
  let resolveLater;
  let rejectLater;
  const later = new Promise((resolve, reject) => {
    resolveLater = resolve;
    rejectLater = reject;
  });
  return Promise.race([send(false), later]);
}

// The stored documents without their bytes (`size` instead), latest snapshot first.
export function listDocumentSummaries() {
  return ask({ op: 'documents' }, [], async () => (await listDocuments()).map(summaryOf));
}

// The revisions of a document without their bytes (`size` instead), latest first.
export function listRevisionSummaries(documentId) {
  return ask({ op: 'revisions', documentId }, [], async () => (await listRevisions(documentId)).map(summaryOf));
}

export function readDocument(id) {
  return ask({ op: 'document', key: id }, [], () => getDocument(id));
}

export function readRevision(id) {
  return ask({ op: 'revision', key: id }, [], () => getRevision(id));
}
