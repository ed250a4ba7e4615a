// The page's side of the library's store thread (store-worker.js): snapshot writes, the lists the
// dialogs show and the records they reopen. The working bytes travel to the worker once per
// buffer: the page copies them (its own buffer stays the session's), a step at a time, and hands
// the copy over.
// Where no worker can run, the same operations run on the page's thread.
import { createWorkerClient } from '../core/worker-client.js';
import { writeOnPage } from './autosave.js';
import { copyInPieces } from './formats.js';
import * as store from './store.js';

const worker = createWorkerClient({
  start: () => new Worker(new URL('./store-worker.js', import.meta.url), { type: 'module', name: 'library' }),
  name: 'library',
});
let keyCount = 0;
// Which buffers the worker has been sent, under which key (`key`), and when their copy is on its
// way (`copied`).
const keys = new WeakMap();
const noop = () => {};

// Sends `message` (with `transfer`) and settles with the worker's answer; `onPage` does the same
// work on the page's thread where no worker runs, and takes over what a failed worker left.
// `documentWritten` is told when the worker has written a snapshot's document record, `resend`
// when the worker no longer has the bytes a message named.
function ask(message, transfer, onPage, { documentWritten, resend } = {}) {
  return worker.request({
    send: (worker, id) => {
      performance.mark('zz:post0');
      worker.postMessage({ ...message, id }, transfer);
      performance.mark('zz:post1');
    },
    answer: (data, resolve, reject) => {
      if (data.missing) {
        resend();
        return true;
      }
      if (data.documentWritten) documentWritten?.();
      if (data.done) {
        resolve(data.result);
        return true;
      }
      if (data.error) {
        const error = new Error(data.error.message);
        error.name = data.error.name;
        // Another process kept the database busy through every try (store.js).
        if (data.error.transient) error.transient = true;
        reject(error);
        return true;
      }
      return false;
    },
    failed: (unavailable, why, resolve, reject) => onPage().then(resolve, reject),
    onPage,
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
  const send = async (withBytes) => {
    let sent = keys.get(bytes);
    const message = { op: 'snapshot', document: documentDone ? null : document, revision };
    const transfer = [];
    if (withBytes || sent === undefined) {
      // Copied a step at a time; a snapshot of the same bytes meanwhile waits for this one to be
      // on its way, and then names them by their key.
      const copying = copyInPieces(bytes);
      sent = { key: ++keyCount, copied: copying.then(noop, noop) };
      keys.set(bytes, sent);
      message.pieces = await copying;
      transfer.push(...message.pieces.map((piece) => piece.buffer));
    } else {
      await sent.copied;
    }
    message.key = sent.key;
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

// The summaries of the stored documents (`size` for their bytes), latest snapshot first.
export function listDocumentSummaries() {
  return ask({ op: 'documents' }, [], () => store.listDocumentSummaries());
}

// The summaries of a document's revisions (`size` for their bytes), latest first.
export function listRevisionSummaries(documentId) {
  return ask({ op: 'revisions', documentId }, [], () => store.listRevisionSummaries(documentId));
}

export function readDocument(id) {
  return ask({ op: 'document', key: id }, [], () => store.getDocument(id));
}

export function readRevision(id) {
  return ask({ op: 'revision', key: id }, [], () => store.getRevision(id));
}
