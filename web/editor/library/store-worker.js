// The library's store thread. Writing a snapshot of a large PDF, and reading the library back,
// copy and convert every stored byte; done here, that work never holds up the page.
// - "snapshot": writes the two records of a snapshot (document, then revision). The page sends the
//   bytes of a working document once (in pieces, joined here), under a key; later snapshots of the same bytes (edits change
//   only the annotations) name the key. The database still copies the bytes into each record.
// - "documents", "revisions": the summary records (sizes, dates, page, revision count), which is
//   all the dialogs show; the records with bytes are not read for them.
// - "document", "revision": one whole record, its bytes handed over to the page without a copy.
import {
  addRevision,
  getDocument,
  getRevision,
  listDocumentSummaries,
  listRevisionSummaries,
  putDocument,
} from './store.js';
import { joinPieces } from './formats.js';

// The latest byte buffers received, by key; older ones are forgotten (the page sends them again
// when it needs them).
const KEPT = 2;
const buffers = new Map();

function keep(key, bytes) {
  buffers.delete(key);
  buffers.set(key, bytes);
  while (buffers.size > KEPT) buffers.delete(buffers.keys().next().value);
}

function failure(error) {
  return {
    name: error?.name ?? 'Error',
    message: error?.message ?? String(error),
    transient: error?.transient === true,
  };
}

// `pieces`: the bytes of a working document as the page copied them (see copyInPieces).
async function writeSnapshot({ id, key, pieces, document, revision }) {
  if (pieces) keep(key, joinPieces(pieces));
  const stored = buffers.get(key);
  if (!stored) {
    postMessage({ id, missing: true });
    return;
  }
  let documentWritten = false;
  try {
    if (document) {
      await putDocument({ ...document, bytes: stored });
      documentWritten = true;
      postMessage({ id, documentWritten });
    }
    await addRevision({ ...revision, bytes: stored });
    postMessage({ id, done: true });
  } catch (error) {
    postMessage({ id, documentWritten, error: failure(error) });
  }
}

const reads = {
  documents: () => listDocumentSummaries(),
  revisions: ({ documentId }) => listRevisionSummaries(documentId),
  document: ({ key }) => getDocument(key),
  revision: ({ key }) => getRevision(key),
};

async function read(message) {
  try {
    const result = await reads[message.op](message);
    const transfer = result?.bytes?.buffer ? [result.bytes.buffer] : [];
    postMessage({ id: message.id, done: true, result }, transfer);
  } catch (error) {
    postMessage({ id: message.id, error: failure(error) });
  }
}

addEventListener('message', ({ data }) => {
  if (data.op === 'snapshot') writeSnapshot(data);
  else read(data);
});
