// The PDF writer as the page uses it. Every build takes its own copy of the working bytes and the
// edits as they are when it starts, and leaves the session unchanged.
//
// The writing itself runs in a worker of its own, so that the page keeps answering however long
// a large document takes; where no worker can be started, the same code runs on the page's thread
// with the writer's default batching, which yields to the page between batches of objects.
import { createWorkerClient } from '../core/worker-client.js';
import { session } from '../document/session.js';
// A chunk of the page's own build (vite.config.js), so the worker and the page's thread share
// one copy of the writer.
import writerWorkerUrl from 'folvo-worker:./writer-worker.js';

const writer = createWorkerClient({
  start: () => new Worker(writerWorkerUrl, { type: 'module', name: 'writer' }),
  name: 'writer',
});

// The writer's module, loaded on first use so that opening and reading documents never wait for it.
export function loadWriter() {
  return import('./flatten.js');
}

async function writeOnPage(request) {
  const { writeDocument } = await loadWriter();
  return writeDocument(request);
}

function writerAnswer(data, resolve, reject) {
  if (data.ok) {
    resolve({ bytes: data.bytes, count: data.count });
  } else {
    const error = new Error(data.message);
    if (data.stack) error.stack = data.stack;
    reject(error);
  }
  return true;
}

// Paints the edits into a copy of the working bytes, applies the page operation and writes the
// document out. `operation` is "save", "append" (with `other`, the bytes to append, left
// untouched) or "delete" (with `index`). Gives { bytes, count } as writeDocument does.
export function writeWorkingDocument({ operation = 'save', other, index } = {}) {
  const source = session.documentBytes;
  if (!source) return Promise.reject(new Error('No hay un documento abierto'));
  const edits = structuredClone(session.annotations);
  // Each call makes fresh copies: a request handed to the worker gives its buffers away.
  const request = () => ({ operation, bytes: source.slice(), edits, other: other?.slice(), index });
  return writer.request({
    send: (worker, id) => {
      const message = { id, ...request() };
      worker.postMessage(message, [message.bytes.buffer, ...(message.other ? [message.other.buffer] : [])]);
    },
    answer: writerAnswer,
    // A worker that never answered could not start here at all: the page's thread takes over,
    // for the requests it had too.
    failed: (unavailable, why, resolve, reject) => {
      if (unavailable) writeOnPage(request()).then(resolve, reject);
      else reject(new Error(`The writer worker failed: ${why}`));
    },
    onPage: () => writeOnPage(request()),
  });
}

// The working document with every effective edit painted in, as the writer's document in memory
// (not yet written out), built on the page's thread. Fails with "No hay un documento abierto"
// without working bytes; the writer's failures reach the caller unchanged.
export async function buildEditedDocument() {
  const bytes = session.documentBytes;
  if (!bytes) throw new Error('No hay un documento abierto');
  const edits = structuredClone(session.annotations);
  const { flattenEdits } = await loadWriter();
  return flattenEdits(bytes, edits);
}
