// The local document store: the page's own IndexedDB database with the stored documents and their
// revisions. Every operation opens its own connection, runs one transaction and closes the
// connection when it has completed; nothing stays open between operations and nothing is cached.
// The database is reached through `globalThis.indexedDB`, so the module runs in the page and, with
// an in-memory IndexedDB, in Node.
import { withSignature } from '../core/placed-marks.js';

export const DATABASE_NAME = 'folvopdf-local';
export const DATABASE_VERSION = 3;
export const DOCUMENTS = 'documents';
export const REVISIONS = 'revisions';
// Beside each record with bytes, a small one with what the dialogs show (version 2 on): the
// dialogs read these and never go through the bytes.
export const DOCUMENT_SUMMARIES = 'documentSummaries';
export const REVISION_SUMMARIES = 'revisionSummaries';
export const BY_DOCUMENT = 'documentId';
// The visual signatures the user keeps (version 3 on): a few small records, never uploaded.
export const SIGNATURES = 'signatures';

// Settles once: with the request's result, or with its error.
export function awaitRequest(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });
}

// Settles once: with nothing on completion, with the transaction's error on abort or error.
export function awaitTransaction(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB transaction aborted'));
    // A failed request's error reaches the transaction before the transaction has one of its own.
    transaction.onerror = (event) =>
      reject(event?.target?.error ?? transaction.error ?? new Error('IndexedDB transaction failed'));
  });
}

// The summary of a stored document: everything of it but its bytes and edits, with the bytes'
// length and the number of its revisions.
export function documentSummaryOf(record, revisionCount) {
  return {
    id: record.id,
    name: record.name,
    size: record.bytes?.byteLength ?? 0,
    page: record.page,
    pages: record.pages,
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
    revisionCount,
  };
}

// The summary of a revision, under the revision's own key.
export function revisionSummaryOf(revision, id = revision.id) {
  return {
    id,
    documentId: revision.documentId,
    label: revision.label,
    size: revision.bytes?.byteLength ?? 0,
    page: revision.page,
    createdAt: revision.createdAt,
  };
}

// Walks a cursor request to its end, calling `step(cursor)` for each record; `done` after the last.
function walk(request, step, done) {
  request.onsuccess = () => {
    const cursor = request.result;
    if (!cursor) {
      done();
      return;
    }
    step(cursor);
    cursor.continue();
  };
}

// Version 1 had no summaries: they are made from the records, in the upgrade's own transaction,
// so a database that upgrades has them for every document and revision it holds.
function summarizeStoredRecords(transaction) {
  const counts = new Map();
  const revisionSummaries = transaction.objectStore(REVISION_SUMMARIES);
  const documentSummaries = transaction.objectStore(DOCUMENT_SUMMARIES);
  walk(
    transaction.objectStore(REVISIONS).openCursor(),
    (cursor) => {
      const revision = cursor.value;
      revisionSummaries.put(revisionSummaryOf(revision, cursor.primaryKey));
      counts.set(revision.documentId, (counts.get(revision.documentId) ?? 0) + 1);
    },
    () =>
      walk(
        transaction.objectStore(DOCUMENTS).openCursor(),
        (cursor) => documentSummaries.put(documentSummaryOf(cursor.value, counts.get(cursor.value.id) ?? 0)),
        () => {},
      ),
  );
}

// Creates what a database of an older (or no) version lacks. Each index is made together with
// its store.
export function upgradeSchema(database, transaction) {
  if (!database.objectStoreNames.contains(DOCUMENTS)) {
    database.createObjectStore(DOCUMENTS, { keyPath: 'id' });
  }
  if (!database.objectStoreNames.contains(REVISIONS)) {
    const revisions = database.createObjectStore(REVISIONS, { keyPath: 'id', autoIncrement: true });
    revisions.createIndex(BY_DOCUMENT, 'documentId', { unique: false });
  }
  if (!database.objectStoreNames.contains(DOCUMENT_SUMMARIES)) {
    database.createObjectStore(DOCUMENT_SUMMARIES, { keyPath: 'id' });
    const revisionSummaries = database.createObjectStore(REVISION_SUMMARIES, { keyPath: 'id' });
    revisionSummaries.createIndex(BY_DOCUMENT, 'documentId', { unique: false });
    summarizeStoredRecords(transaction);
  }
  if (!database.objectStoreNames.contains(SIGNATURES)) {
    database.createObjectStore(SIGNATURES, { keyPath: 'id' });
  }
}

export function openStore() {
  const request = globalThis.indexedDB.open(DATABASE_NAME, DATABASE_VERSION);
  request.onupgradeneeded = () => upgradeSchema(request.result, request.transaction);
  return awaitRequest(request).then((database) => {
    // Another process that upgrades the database waits for no connection of ours.
    database.onversionchange = () => database.close();
    return database;
  });
}

// Failures that come from another connection writing at the same moment (another process on the
// same data directory): the same operation tried again a moment later goes through.
const TRANSIENT = new Set(['UnknownError', 'ConstraintError']);
// The pauses before each new try; a failure after the last is reported. Two windows storing at
// full speed on a busy machine can meet again and again for seconds: the tries go on for about
// twenty seconds before the write is given up.
export const RETRY_DELAYS_MS = [40, 120, 300, 700, 1500, 2500, 4000, 4000, 4000, 4000];

export function isTransientFailure(error) {
  return TRANSIENT.has(error?.name);
}

const pause = (milliseconds) =>
  new Promise((resolve) => setTimeout(resolve, milliseconds * (0.75 + Math.random() / 2)));

// Runs `body(transaction)` in one transaction on a connection of its own and closes the connection
// afterwards, whatever happened.
async function runTransaction(storeNames, mode, body) {
  const database = await openStore();
  try {
    const transaction = database.transaction(storeNames, mode);
    const completed = awaitTransaction(transaction);
    let result;
    try {
      result = await body(transaction);
    } catch (error) {
      // The transaction fails with the request: waiting for its end keeps a rejected promise of
      // it from going unobserved. A request aborted because the transaction failed for another
      // reason (a write that did not commit) gives that reason.
      const ended = await completed.then(
        () => null,
        (failure) => failure,
      );
      if (error?.name === 'AbortError' && ended && ended.name !== 'AbortError') throw ended;
      throw error;
    }
    await completed;
    return result;
  } finally {
    database.close();
  }
}

// One transaction, tried again after a pause when it failed for a transient reason. A failed
// transaction changed nothing, so trying it again cannot write anything twice. A failure that
// outlasts the tries is marked `transient`.
async function withTransaction(storeNames, mode, body) {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await runTransaction(storeNames, mode, body);
    } catch (error) {
      if (!isTransientFailure(error)) throw error;
      if (attempt >= RETRY_DELAYS_MS.length) {
        try {
          error.transient = true;
        } catch {
          // A frozen error is reported as it is.
        }
        throw error;
      }
      await pause(RETRY_DELAYS_MS[attempt]);
    }
  }
}

// Stable sort by a time field, greatest first; records with equal times keep the order in which
// they came (ascending key).
function newestFirst(records, field) {
  return records
    .map((record, index) => ({ record, index }))
    .sort((a, b) => b.record[field] - a.record[field] || a.index - b.index)
    .map(({ record }) => record);
}

// The document record and its summary, in one transaction; the summary keeps the revision count.
export function putDocument(record) {
  return withTransaction([DOCUMENTS, DOCUMENT_SUMMARIES, REVISION_SUMMARIES], 'readwrite', async (transaction) => {
    transaction.objectStore(DOCUMENTS).put(record);
    const revisionCount = await awaitRequest(
      transaction.objectStore(REVISION_SUMMARIES).index(BY_DOCUMENT).count(IDBKeyRange.only(record.id)),
    );
    transaction.objectStore(DOCUMENT_SUMMARIES).put(documentSummaryOf(record, revisionCount));
  });
}

export async function getDocument(id) {
  const record = await withTransaction(DOCUMENTS, 'readonly', (transaction) =>
    awaitRequest(transaction.objectStore(DOCUMENTS).get(id)),
  );
  return record ?? undefined;
}

export async function listDocuments() {
  const records = await withTransaction(DOCUMENTS, 'readonly', (transaction) =>
    awaitRequest(transaction.objectStore(DOCUMENTS).getAll()),
  );
  return newestFirst(records, 'updatedAt');
}

// Deletes every record of `store` whose `documentId` is `id`.
function deleteByDocument(transaction, store, id) {
  const records = transaction.objectStore(store);
  walk(
    records.index(BY_DOCUMENT).openKeyCursor(IDBKeyRange.only(id)),
    (cursor) => records.delete(cursor.primaryKey),
    () => {},
  );
}

// The document and all of its revisions, with their summaries, in one transaction: all go or
// nothing does.
export function deleteDocument(id) {
  return withTransaction([DOCUMENTS, REVISIONS, DOCUMENT_SUMMARIES, REVISION_SUMMARIES], 'readwrite', (transaction) => {
    transaction.objectStore(DOCUMENTS).delete(id);
    transaction.objectStore(DOCUMENT_SUMMARIES).delete(id);
    deleteByDocument(transaction, REVISIONS, id);
    deleteByDocument(transaction, REVISION_SUMMARIES, id);
  });
}

// The revision and its summary, in one transaction; its document's summary counts it. Gives the
// revision's key.
export function addRevision(revision) {
  return withTransaction([REVISIONS, REVISION_SUMMARIES, DOCUMENT_SUMMARIES], 'readwrite', async (transaction) => {
    const id = await awaitRequest(transaction.objectStore(REVISIONS).add(revision));
    transaction.objectStore(REVISION_SUMMARIES).put(revisionSummaryOf(revision, id));
    const summaries = transaction.objectStore(DOCUMENT_SUMMARIES);
    const summary = await awaitRequest(summaries.get(revision.documentId));
    if (summary) summaries.put({ ...summary, revisionCount: (summary.revisionCount ?? 0) + 1 });
    return id;
  });
}

export async function listRevisions(documentId) {
  const records = await withTransaction(REVISIONS, 'readonly', (transaction) =>
    awaitRequest(transaction.objectStore(REVISIONS).index(BY_DOCUMENT).getAll(IDBKeyRange.only(documentId))),
  );
  return newestFirst(records, 'createdAt');
}

export async function getRevision(id) {
  const record = await withTransaction(REVISIONS, 'readonly', (transaction) =>
    awaitRequest(transaction.objectStore(REVISIONS).get(id)),
  );
  return record ?? undefined;
}

// The revision of a document added last, or nothing: one record read, newest key first.
export async function getLatestRevision(documentId) {
  const record = await withTransaction(
    REVISIONS,
    'readonly',
    (transaction) =>
      new Promise((resolve, reject) => {
        const request = transaction
          .objectStore(REVISIONS)
          .index(BY_DOCUMENT)
          .openCursor(IDBKeyRange.only(documentId), 'prev');
        request.onsuccess = () => resolve(request.result?.value);
        request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
      }),
  );
  return record ?? undefined;
}

// The summaries of the stored documents, latest `updatedAt` first: what "Mis PDFs" shows.
export async function listDocumentSummaries() {
  const records = await withTransaction(DOCUMENT_SUMMARIES, 'readonly', (transaction) =>
    awaitRequest(transaction.objectStore(DOCUMENT_SUMMARIES).getAll()),
  );
  return newestFirst(records, 'updatedAt');
}

// The summaries of a document's revisions, latest `createdAt` first: what its history shows.
export async function listRevisionSummaries(documentId) {
  const records = await withTransaction(REVISION_SUMMARIES, 'readonly', (transaction) =>
    awaitRequest(transaction.objectStore(REVISION_SUMMARIES).index(BY_DOCUMENT).getAll(IDBKeyRange.only(documentId))),
  );
  return newestFirst(records, 'createdAt');
}

// The kept signatures, the newest first ({ id, type, aspect, …, savedAt } each).
export async function listSignatures() {
  const records = await withTransaction(SIGNATURES, 'readonly', (transaction) =>
    awaitRequest(transaction.objectStore(SIGNATURES).getAll()),
  );
  return newestFirst(records, 'savedAt');
}

// Keeps `signature` beside the others, in one transaction that reads them first: a full list or
// a record that is no signature is refused. Gives the refusal ("full" or "invalid") or null.
export function putSignature(signature) {
  return withTransaction(SIGNATURES, 'readwrite', async (transaction) => {
    const signatures = transaction.objectStore(SIGNATURES);
    const kept = newestFirst(await awaitRequest(signatures.getAll()), 'savedAt');
    const { refused } = withSignature(kept, signature);
    if (!refused) signatures.put(signature);
    return refused;
  });
}

export function deleteSignature(id) {
  return withTransaction(SIGNATURES, 'readwrite', (transaction) => {
    transaction.objectStore(SIGNATURES).delete(id);
  });
}
