// The local document store: the page's own IndexedDB database with the stored documents and their
// revisions. Every operation opens its own connection, runs one transaction and closes the
// connection when it has completed; nothing stays open between operations and nothing is cached.
// The database is reached through `globalThis.indexedDB`, so the module runs in the page and, with
// an in-memory IndexedDB, in Node.

export const DATABASE_NAME = 'folvopdf-local';
export const DATABASE_VERSION = 1;
export const DOCUMENTS = 'documents';
export const REVISIONS = 'revisions';
export const BY_DOCUMENT = 'documentId';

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
    transaction.onerror = () => reject(transaction.error ?? new Error('IndexedDB transaction failed'));
  });
}

// Creates what a database of an older (or no) version lacks. Each index is made together with
// its store.
export function upgradeSchema(database) {
  if (!database.objectStoreNames.contains(DOCUMENTS)) {
    database.createObjectStore(DOCUMENTS, { keyPath: 'id' });
  }
  if (!database.objectStoreNames.contains(REVISIONS)) {
    const revisions = database.createObjectStore(REVISIONS, { keyPath: 'id', autoIncrement: true });
    revisions.createIndex(BY_DOCUMENT, 'documentId', { unique: false });
  }
}

export function openStore() {
  const request = globalThis.indexedDB.open(DATABASE_NAME, DATABASE_VERSION);
  request.onupgradeneeded = () => upgradeSchema(request.result);
  return awaitRequest(request);
}

// Runs `body(transaction)` in one transaction on a connection of its own and closes the connection
// afterwards, whatever happened.
async function withTransaction(storeNames, mode, body) {
  const database = await openStore();
  try {
    const transaction = database.transaction(storeNames, mode);
    const completed = awaitTransaction(transaction);
    let result;
    try {
      result = await body(transaction);
    } catch (error) {
      // The transaction fails with the request: waiting for its end keeps a rejected promise of
      // it from going unobserved.
      completed.catch(() => {});
      throw error;
    }
    await completed;
    return result;
  } finally {
    database.close();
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

export function putDocument(record) {
  return withTransaction(DOCUMENTS, 'readwrite', (transaction) => {
    transaction.objectStore(DOCUMENTS).put(record);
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

// The document and all of its revisions, in one transaction: both go or neither does.
export function deleteDocument(id) {
  return withTransaction([DOCUMENTS, REVISIONS], 'readwrite', (transaction) => {
    transaction.objectStore(DOCUMENTS).delete(id);
    const revisions = transaction.objectStore(REVISIONS);
    const cursorRequest = revisions.index(BY_DOCUMENT).openKeyCursor(IDBKeyRange.only(id));
    cursorRequest.onsuccess = () => {
      const cursor = cursorRequest.result;
      if (!cursor) return;
      revisions.delete(cursor.primaryKey);
      cursor.continue();
    };
  });
}

export function addRevision(revision) {
  return withTransaction(REVISIONS, 'readwrite', (transaction) =>
    awaitRequest(transaction.objectStore(REVISIONS).add(revision)),
  );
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
