// The local document store against an in-memory IndexedDB (a fresh database per test).
import 'fake-indexeddb/auto';
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { IDBFactory } from 'fake-indexeddb';
import {
  addRevision,
  awaitRequest,
  awaitTransaction,
  deleteDocument,
  getDocument,
  getRevision,
  listDocumentSummaries,
  listDocuments,
  listRevisionSummaries,
  listRevisions,
  openStore,
  putDocument,
  RETRY_DELAYS_MS,
} from '../../web/editor/library/store.js';

const bytes = (...values) => new Uint8Array(values);

function storedDocument(id, fields = {}) {
  return {
    id,
    name: `${id}.pdf`,
    bytes: bytes(1, 2, 3),
    annotations: '[]',
    page: 0,
    pages: 1,
    createdAt: 1000,
    updatedAt: 1000,
    ...fields,
  };
}

function revision(documentId, label, createdAt, fields = {}) {
  return { documentId, label, bytes: bytes(9), annotations: '[]', page: 0, createdAt, ...fields };
}

// Counts the connections that are opened and still open: every operation must close its own.
function countConnections() {
  const factory = globalThis.indexedDB;
  const counts = { opened: 0, open: 0 };
  const open = factory.open.bind(factory);
  factory.open = (...args) => {
    const request = open(...args);
    request.addEventListener('success', () => {
      counts.opened += 1;
      counts.open += 1;
      const close = request.result.close.bind(request.result);
      request.result.close = () => {
        counts.open -= 1;
        close();
      };
    });
    return request;
  };
  return counts;
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

describe('opening the database', () => {
  test('the first use creates both stores and the revisions index; later uses run no upgrade', async () => {
    let upgrades = 0;
    const factory = globalThis.indexedDB;
    const open = factory.open.bind(factory);
    factory.open = (...args) => {
      const request = open(...args);
      request.addEventListener('upgradeneeded', () => {
        upgrades += 1;
      });
      return request;
    };
    const database = await openStore();
    assert.equal(database.name, 'folvopdf-local');
    assert.equal(database.version, 3);
    assert.deepEqual(
      [...database.objectStoreNames],
      ['documentSummaries', 'documents', 'revisionSummaries', 'revisions', 'signatures'],
    );
    const transaction = database.transaction(['documents', 'revisions']);
    const documents = transaction.objectStore('documents');
    const revisions = transaction.objectStore('revisions');
    assert.deepEqual([documents.keyPath, documents.autoIncrement, [...documents.indexNames]], ['id', false, []]);
    assert.deepEqual(
      [revisions.keyPath, revisions.autoIncrement, [...revisions.indexNames]],
      ['id', true, ['documentId']],
    );
    const index = revisions.index('documentId');
    assert.deepEqual([index.keyPath, index.unique], ['documentId', false]);
    database.close();
    (await openStore()).close();
    await putDocument(storedDocument('a'));
    assert.equal(upgrades, 1);
  });

  test('every operation closes the connection it opened, also when it fails', async () => {
    const counts = countConnections();
    await putDocument(storedDocument('a'));
    await getDocument('a');
    await listDocuments();
    const id = await addRevision(revision('a', 'x', 1));
    await getRevision(id);
    await listRevisions('a');
    await deleteDocument('a');
    await assert.rejects(putDocument({ name: 'no id' }));
    assert.deepEqual(counts, { opened: 8, open: 0 });
  });
});

describe('stored documents', () => {
  test('a record reads back field for field, with its own bytes', async () => {
    const record = storedDocument('doc-1', {
      annotations: '[{"id":"x"}]',
      page: 2,
      pages: 5,
      createdAt: 10,
      updatedAt: 20,
    });
    await putDocument(record);
    record.bytes[0] = 99;
    const read = await getDocument('doc-1');
    assert.deepEqual(Object.keys(read), [
      'id',
      'name',
      'bytes',
      'annotations',
      'page',
      'pages',
      'createdAt',
      'updatedAt',
    ]);
    assert.deepEqual({ ...read, bytes: [...read.bytes] }, { ...record, bytes: [1, 2, 3] });
    assert.ok(read.bytes instanceof Uint8Array);
  });

  test('writing an existing id replaces every field, createdAt included', async () => {
    await putDocument(storedDocument('a', { name: 'old.pdf', createdAt: 1, updatedAt: 1, pages: 3 }));
    await putDocument(storedDocument('a', { name: 'new.pdf', createdAt: 5, updatedAt: 6, pages: 1 }));
    const all = await listDocuments();
    assert.equal(all.length, 1);
    assert.deepEqual([all[0].name, all[0].createdAt, all[0].updatedAt, all[0].pages], ['new.pdf', 5, 6, 1]);
  });

  test('unknown keys give nothing, not an error', async () => {
    await putDocument(storedDocument('a'));
    assert.equal(await getDocument('b'), undefined);
    assert.equal(await getRevision(1), undefined);
    assert.equal(await getRevision(12345), undefined);
    assert.deepEqual(await listRevisions('a'), []);
    assert.deepEqual(await listDocuments().then((list) => list.map((d) => d.id)), ['a']);
  });

  test('newest updatedAt first; equal times keep ascending id', async () => {
    const times = { c: 300, a: 100, e: 300, b: 200, d: 300, f: 100 };
    for (const [id, updatedAt] of Object.entries(times)) await putDocument(storedDocument(id, { updatedAt }));
    assert.deepEqual(
      (await listDocuments()).map((d) => d.id),
      ['c', 'd', 'e', 'b', 'a', 'f'],
    );
    assert.deepEqual(await listDocuments().then((list) => list.length), 6);
  });

  test('an empty store lists nothing', async () => {
    assert.deepEqual(await listDocuments(), []);
  });
});

describe('revisions', () => {
  test('ids start at 1, grow with every revision and are not reused after deletions', async () => {
    await putDocument(storedDocument('a'));
    assert.equal(await addRevision(revision('a', 'uno', 1)), 1);
    assert.equal(await addRevision(revision('a', 'dos', 2)), 2);
    await deleteDocument('a');
    assert.equal(await addRevision(revision('b', 'tres', 3)), 3);
    const read = await getRevision(3);
    assert.deepEqual(Object.keys(read), ['documentId', 'label', 'bytes', 'annotations', 'page', 'createdAt', 'id']);
    assert.deepEqual([read.id, read.documentId, read.label], [3, 'b', 'tres']);
  });

  test("a document's revisions, newest first; equal times keep ascending id; others' left out", async () => {
    const added = [
      ['a', 'x1', 10],
      ['b', 'y1', 50],
      ['a', 'x2', 30],
      ['a', 'x3', 30],
      ['a', 'x4', 20],
      ['a', 'x5', 30],
    ];
    for (const [documentId, label, time] of added) await addRevision(revision(documentId, label, time));
    assert.deepEqual(
      (await listRevisions('a')).map((r) => `${r.id}:${r.label}`),
      ['3:x2', '4:x3', '6:x5', '5:x4', '1:x1'],
    );
    assert.deepEqual(
      (await listRevisions('b')).map((r) => r.label),
      ['y1'],
    );
  });
});

describe('deleting a document', () => {
  async function fill() {
    for (const id of ['a', 'b', 'ab']) await putDocument(storedDocument(id));
    for (const [documentId, time] of [
      ['a', 1],
      ['b', 2],
      ['a', 3],
      ['ab', 4],
      ['a', 5],
    ]) {
      await addRevision(revision(documentId, `${documentId}${time}`, time));
    }
  }

  // What the records and, the same, what their summaries still hold.
  const remaining = async () => {
    const records = {
      documents: (await listDocuments()).map((d) => d.id).sort(),
      revisions: [...(await listRevisions('a')), ...(await listRevisions('b')), ...(await listRevisions('ab'))]
        .map((r) => r.label)
        .sort(),
    };
    const summaries = {
      documents: (await listDocumentSummaries()).map((d) => d.id).sort(),
      revisions: [
        ...(await listRevisionSummaries('a')),
        ...(await listRevisionSummaries('b')),
        ...(await listRevisionSummaries('ab')),
      ]
        .map((r) => r.label)
        .sort(),
    };
    assert.deepEqual(summaries, records);
    return records;
  };

  const cases = [
    { id: 'a', documents: ['ab', 'b'], revisions: ['ab4', 'b2'] },
    { id: 'b', documents: ['a', 'ab'], revisions: ['a1', 'a3', 'a5', 'ab4'] },
    { id: 'missing', documents: ['a', 'ab', 'b'], revisions: ['a1', 'a3', 'a5', 'ab4', 'b2'] },
  ];
  for (const { id, documents, revisions } of cases) {
    test(`deleting "${id}" removes exactly its record and its revisions`, async () => {
      await fill();
      await deleteDocument(id);
      assert.deepEqual(await remaining(), { documents, revisions });
    });
  }

  test('the document and its revisions go together or not at all', async () => {
    await fill();
    // The second revision's deletion throws: the whole deletion fails and nothing is gone.
    const { prototype } = globalThis.IDBObjectStore;
    const realDelete = prototype.delete;
    let revisionDeletes = 0;
    prototype.delete = function (key) {
      if (this.name === 'revisions' && ++revisionDeletes === 2) throw new Error('disk gone');
      return realDelete.call(this, key);
    };
    try {
      await assert.rejects(deleteDocument('a'));
    } finally {
      prototype.delete = realDelete;
    }
    assert.equal(revisionDeletes, 2);
    assert.deepEqual(await remaining(), { documents: ['a', 'ab', 'b'], revisions: ['a1', 'a3', 'a5', 'ab4', 'b2'] });
  });

  test('no reader sees the document gone while its revisions are still there', async () => {
    await fill();
    const seen = [];
    const reads = [];
    const deletion = deleteDocument('a');
    for (let i = 0; i < 5; i += 1) {
      reads.push(
        Promise.all([getDocument('a'), listRevisions('a')]).then(([d, r]) => seen.push([Boolean(d), r.length])),
      );
    }
    await Promise.all([deletion, ...reads]);
    for (const [present, count] of seen)
      assert.ok(present ? count === 3 : count === 0, `document ${present}, ${count} revisions`);
  });
});

describe('the two wrappers', () => {
  // Stand-ins for a request and a transaction that fire what a test tells them to.
  function fakeRequest() {
    return { result: undefined, error: null };
  }

  test('a request settles with its result, its error, or "IndexedDB request failed"', async () => {
    const ok = fakeRequest();
    const okResult = awaitRequest(ok);
    ok.result = 42;
    ok.onsuccess();
    assert.equal(await okResult, 42);

    const failed = fakeRequest();
    const failedResult = awaitRequest(failed);
    failed.error = new Error('QuotaExceededError');
    failed.onerror();
    await assert.rejects(failedResult, /QuotaExceededError/);

    const bare = fakeRequest();
    const bareResult = awaitRequest(bare);
    bare.onerror();
    await assert.rejects(bareResult, { message: 'IndexedDB request failed' });
  });

  const transactionCases = [
    ['oncomplete', null, undefined],
    ['onabort', new Error('quota'), 'quota'],
    ['onabort', null, 'IndexedDB transaction aborted'],
    ['onerror', new Error('constraint'), 'constraint'],
    ['onerror', null, 'IndexedDB transaction failed'],
  ];
  for (const [event, error, message] of transactionCases) {
    test(`a transaction's ${event.slice(2)} ${error ? 'with' : 'without'} an error`, async () => {
      const transaction = { error };
      const settled = awaitTransaction(transaction);
      transaction[event]();
      // A second event does not change the outcome.
      transaction.onerror();
      if (message === undefined) assert.equal(await settled, undefined);
      else await assert.rejects(settled, { message });
    });
  }

  test('a failed put rejects the operation with the database error', async () => {
    await assert.rejects(putDocument({ name: 'no key' }), { name: 'DataError' });
    await assert.rejects(addRevision({ documentId: 'a', bytes: () => {} }), { name: 'DataCloneError' });
    assert.deepEqual(await listDocuments(), []);
  });
});

describe('summaries', () => {
  test('every write keeps the summaries beside the records: sizes, dates, page and revision count', async () => {
    await putDocument(storedDocument('a', { bytes: new Uint8Array(3000), page: 1, pages: 4, updatedAt: 10 }));
    await addRevision(revision('a', 'uno', 11, { bytes: new Uint8Array(2000) }));
    await addRevision(revision('a', 'dos', 12, { page: 3 }));
    // The document record is written again after its revisions: the count stays.
    await putDocument(storedDocument('a', { bytes: new Uint8Array(5000), page: 3, pages: 4, updatedAt: 12 }));
    await putDocument(storedDocument('b', { updatedAt: 20 }));
    assert.deepEqual(await listDocumentSummaries(), [
      { id: 'b', name: 'b.pdf', size: 3, page: 0, pages: 1, createdAt: 1000, updatedAt: 20, revisionCount: 0 },
      { id: 'a', name: 'a.pdf', size: 5000, page: 3, pages: 4, createdAt: 1000, updatedAt: 12, revisionCount: 2 },
    ]);
    assert.deepEqual(await listRevisionSummaries('a'), [
      { id: 2, documentId: 'a', label: 'dos', size: 1, page: 3, createdAt: 12 },
      { id: 1, documentId: 'a', label: 'uno', size: 2000, page: 0, createdAt: 11 },
    ]);
  });
});

describe('a database of version 1', () => {
  // Writes a version-1 database as the program wrote it before summaries: the two stores, the
  // index, and records of the shape the snapshots gave them.
  async function versionOneDatabase(documents, revisions) {
    const request = globalThis.indexedDB.open('folvopdf-local', 1);
    request.onupgradeneeded = () => {
      const database = request.result;
      database.createObjectStore('documents', { keyPath: 'id' });
      const store = database.createObjectStore('revisions', { keyPath: 'id', autoIncrement: true });
      store.createIndex('documentId', 'documentId', { unique: false });
    };
    const database = await awaitRequest(request);
    const transaction = database.transaction(['documents', 'revisions'], 'readwrite');
    for (const record of documents) transaction.objectStore('documents').put(record);
    for (const record of revisions) transaction.objectStore('revisions').add(record);
    await awaitTransaction(transaction);
    database.close();
  }

  test('opens, upgrades, and keeps every document and revision, now with their summaries', async () => {
    const documents = [
      storedDocument('a', { bytes: new Uint8Array(4096), pages: 3, page: 2, updatedAt: 30 }),
      storedDocument('b', { updatedAt: 40 }),
      // A document whose revisions were never written.
      storedDocument('c', { updatedAt: 20 }),
    ];
    const revisions = [
      revision('a', 'Documento importado', 10, { bytes: new Uint8Array(4096) }),
      revision('b', 'Documento importado', 35),
      revision('a', 'Texto modificado', 30, { page: 2, annotations: '[{"id":"e"}]' }),
    ];
    await versionOneDatabase(documents, revisions);
    const before = { documents: await listDocuments(), a: await listRevisions('a'), b: await listRevisions('b') };
    assert.equal((await openStore().then((db) => (db.close(), db))).version, 3);
    // Every record, bytes included, is as it was.
    const after = { documents: await listDocuments(), a: await listRevisions('a'), b: await listRevisions('b') };
    assert.deepEqual(after, before);
    assert.deepEqual(
      after.documents.map((d) => d.id),
      ['b', 'a', 'c'],
    );
    assert.deepEqual(
      (await listDocumentSummaries()).map((d) => [d.id, d.size, d.page, d.revisionCount]),
      [
        ['b', 3, 0, 1],
        ['a', 4096, 2, 2],
        ['c', 3, 0, 0],
      ],
    );
    assert.deepEqual(
      (await listRevisionSummaries('a')).map((r) => [r.id, r.label, r.size, r.page]),
      [
        [3, 'Texto modificado', 1, 2],
        [1, 'Documento importado', 4096, 0],
      ],
    );
    // And it goes on as a version-2 database: the next revision is counted and keyed after the old.
    assert.equal(await addRevision(revision('c', 'Texto añadido', 50)), 4);
    assert.equal((await listDocumentSummaries()).find((d) => d.id === 'c').revisionCount, 1);
    assert.equal((await getRevision(1)).bytes.byteLength, 4096);
  });
});

describe('writes that meet another connection', () => {
  // The first `failures` transactions fail as a write of another process makes them fail.
  function failTransactions(failures, name) {
    const factory = globalThis.indexedDB;
    const open = factory.open.bind(factory);
    let tries = 0;
    factory.open = (...args) => {
      const request = open(...args);
      request.addEventListener('success', () => {
        const database = request.result;
        const transaction = database.transaction.bind(database);
        database.transaction = (...transactionArgs) => {
          tries += 1;
          if (tries <= failures) throw new DOMException('Another connection wrote.', name);
          return transaction(...transactionArgs);
        };
      });
      return request;
    };
    return () => tries;
  }

  const cases = [
    { name: 'UnknownError', failures: 3, written: true, tries: 4 },
    { name: 'ConstraintError', failures: RETRY_DELAYS_MS.length, written: true, tries: RETRY_DELAYS_MS.length + 1 },
    { name: 'UnknownError', failures: 100, written: false, tries: RETRY_DELAYS_MS.length + 1, transient: true },
    // Not a concurrency failure: told at once, not tried again.
    { name: 'QuotaExceededError', failures: 100, written: false, tries: 1, transient: undefined },
  ];
  for (const { name, failures, written, tries, transient } of cases) {
    test(`${failures} × ${name}: ${written ? 'written after a pause' : 'reported'} (${tries} tries)`, async (t) => {
      t.mock.timers.enable({ apis: ['setTimeout'] });
      const count = failTransactions(failures, name);
      const write = addRevision(revision('a', 'x', 1));
      const outcome = write.then(
        () => 'written',
        (error) => error,
      );
      // Runs each pause out as soon as the next try waits for it.
      while (count() < tries) {
        await new Promise((resolve) => setImmediate(resolve));
        t.mock.timers.tick(RETRY_DELAYS_MS.at(-1) * 2);
      }
      const result = await outcome;
      assert.equal(count(), tries);
      if (written) {
        assert.equal(result, 'written');
        assert.deepEqual(
          (await listRevisionSummaries('a')).map((r) => r.label),
          ['x'],
        );
      } else {
        assert.equal(result.name, name);
        assert.equal(result.transient, transient);
      }
    });
  }
});

test('a transaction failed by one of its requests rejects with that request’s error', async () => {
  await addRevision(revision('a', 'uno', 1));
  const database = await openStore();
  try {
    const transaction = database.transaction('revisions', 'readwrite');
    // Nobody waits for the request: its error reaches the transaction.
    transaction.objectStore('revisions').add(revision('a', 'dos', 2, { id: 1 }));
    await assert.rejects(awaitTransaction(transaction), { name: 'ConstraintError' });
  } finally {
    database.close();
  }
});
