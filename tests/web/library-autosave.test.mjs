// Snapshots of the session into the store (in-memory IndexedDB): the 700 ms debounce, the binding
// of a snapshot to the document it was taken for, the stored identity across openings, what a
// page that goes away leaves behind, and deletion of the document on show.
import 'fake-indexeddb/auto';
import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, mock, test } from 'node:test';
import { IDBFactory } from 'fake-indexeddb';
import { addEdit, clearEdits, replaceEdits } from '../../web/editor/document/edits.js';
import { identityOrder, orderFromStored, rotatePages, movePages } from '../../web/editor/core/page-order.js';
import { session, setPageOrder } from '../../web/editor/document/session.js';
import {
  beginRestoring,
  endRestoring,
  flushPendingSnapshot,
  forgetStoredDocument,
  giveNewIdentity,
  hasUnwrittenSnapshots,
  isOnShow,
  newDocumentIdentity,
  recordLeftSnapshots,
  reportSnapshotsTo,
  saveBeforeLeaving,
  saveSnapshot,
  scheduleSnapshot,
  settleWrites,
  storedIdentity,
  storedStateInPlace,
  workingDocumentReplaced,
  workingDocumentReplacing,
  writeOnPage,
  writeSnapshotsWith,
} from '../../web/editor/library/autosave.js';
import {
  deleteDocument,
  getDocument,
  listDocuments,
  listRevisions,
  putDocument,
} from '../../web/editor/library/store.js';

const persistCalls = [];
globalThis.navigator ??= {};
Object.defineProperty(globalThis.navigator, 'storage', {
  configurable: true,
  value: {
    persist: () => {
      persistCalls.push(1);
      return Promise.reject(new Error('refused'));
    },
  },
});

const reports = { saved: 0, failed: 0, ids: [] };
reportSnapshotsTo({
  saved: () => {
    reports.saved += 1;
  },
  failed: () => {
    reports.failed += 1;
  },
  identityChanged: (id) => reports.ids.push(id),
});

let fileCounter = 0;
// A "file" of its own bytes, recognisable in the store by its first byte.
function file(pages = 1) {
  fileCounter += 1;
  return { bytes: new Uint8Array([fileCounter, 0x25, 0x50, 0x44, 0x46]), pages };
}

// What openDocumentBytes does to the session once a document has loaded.
function replaceWorkingDocument({ bytes, pages }, name, identity) {
  workingDocumentReplacing();
  session.pdfDocument = { numPages: pages };
  session.pageOrder = identityOrder(pages);
  session.documentBytes = bytes.slice();
  session.documentName = name;
  clearEdits();
  session.currentPage = 0;
  workingDocumentReplaced(identity);
}

function edit(text) {
  addEdit({ id: `e-${text}`, kind: 'text', page: 0, x: 10, y: 10, text, size: 12, color: '#111111' });
}

async function storedState() {
  const documents = await listDocuments();
  const result = {};
  for (const record of documents) {
    const revisions = await listRevisions(record.id);
    result[record.name] = {
      id: record.id,
      file: record.bytes[0],
      texts: JSON.parse(record.annotations).map((a) => a.text),
      revisions: revisions.map(
        (r) =>
          `${r.label}:${r.bytes[0]}:${JSON.parse(r.annotations)
            .map((a) => a.text)
            .join('+')}`,
      ),
    };
  }
  return result;
}

beforeEach(() => {
  // Failed writes are reported to the console; the tests look at what was stored instead.
  mock.method(console, 'error', () => {});
  globalThis.indexedDB = new IDBFactory();
  mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 1_000_000 });
  Object.assign(session, {
    documentBytes: null,
    pdfDocument: null,
    documentName: 'documento.pdf',
    storedDocumentId: null,
    currentPage: 0,
    restoring: false,
  });
  clearEdits();
  Object.assign(reports, { saved: 0, failed: 0, ids: [] });
  fileCounter = 0;
});

afterEach(async () => {
  await flushPendingSnapshot();
  await settleWrites();
  mock.timers.reset();
  mock.restoreAll();
});

// Opens a file from disk as the editor does: its own stored document with "Documento importado".
async function importFile(name, pages = 1) {
  replaceWorkingDocument(file(pages), name, newDocumentIdentity());
  giveNewIdentity();
  await saveSnapshot('Documento importado');
  mock.timers.tick(10);
  return session.storedDocumentId;
}

describe('the snapshot debounce', () => {
  test('three changes less than 700 ms apart give one revision, 700 ms after the last, with its label', async () => {
    await importFile('a.pdf');
    const labels = ['Resaltado añadido', 'Texto modificado', 'Color de texto modificado'];
    for (const [index, label] of labels.entries()) {
      edit(`t${index}`);
      scheduleSnapshot(label);
      mock.timers.tick(699);
    }
    await settleWrites();
    assert.deepEqual((await storedState())['a.pdf'].revisions, ['Documento importado:1:']);
    mock.timers.tick(1);
    await settleWrites();
    const state = (await storedState())['a.pdf'];
    assert.deepEqual(state.revisions, ['Color de texto modificado:1:t0+t1+t2', 'Documento importado:1:']);
    assert.deepEqual(state.texts, ['t0', 't1', 't2']);
    const record = await getDocument(state.id);
    assert.equal(record.updatedAt, 1_000_000 + 10 + 3 * 699 + 1);
    mock.timers.tick(5000);
    await settleWrites();
    assert.equal((await storedState())['a.pdf'].revisions.length, 2);
  });

  test('changes 700 ms apart give one revision each', async () => {
    await importFile('a.pdf');
    for (const label of ['Trazo añadido', 'Cambio deshecho']) {
      scheduleSnapshot(label);
      mock.timers.tick(700);
      await settleWrites();
    }
    assert.deepEqual(
      (await storedState())['a.pdf'].revisions.map((r) => r.split(':')[0]),
      ['Cambio deshecho', 'Trazo añadido', 'Documento importado'],
    );
  });

  test('an immediate snapshot neither cancels nor waits for the pending one', async () => {
    await importFile('a.pdf');
    scheduleSnapshot('Texto modificado');
    await saveSnapshot('Página 1 eliminada');
    assert.equal(hasUnwrittenSnapshots(), true);
    mock.timers.tick(700);
    await settleWrites();
    assert.deepEqual(
      (await storedState())['a.pdf'].revisions.map((r) => r.split(':')[0]),
      ['Texto modificado', 'Página 1 eliminada', 'Documento importado'],
    );
  });

  test('flushing writes the pending snapshot at once, and resolves when it is written', async () => {
    await importFile('a.pdf');
    edit('x');
    scheduleSnapshot('Texto añadido');
    await flushPendingSnapshot();
    assert.equal(hasUnwrittenSnapshots(), false);
    assert.deepEqual((await storedState())['a.pdf'].revisions, ['Texto añadido:1:x', 'Documento importado:1:']);
    mock.timers.tick(2000);
    await settleWrites();
    assert.equal((await storedState())['a.pdf'].revisions.length, 2);
  });

  test('without a document nothing is recorded', async () => {
    scheduleSnapshot('Texto añadido');
    mock.timers.tick(700);
    await saveSnapshot('Página 1 eliminada');
    await settleWrites();
    assert.deepEqual(await listDocuments(), []);
  });
});

describe('the page order is stored with the snapshot', () => {
  test('an arrangement is stored beside the bytes, and the document\u2019s own order is not', async () => {
    await importFile('a.pdf', 3);
    setPageOrder(movePages(rotatePages(identityOrder(3), [1], 90).order, [2], 0).order);
    await saveSnapshot('Páginas reordenadas');
    const [document] = await listDocuments();
    const [latest, first] = await listRevisions(document.id);
    assert.equal(first.pageOrder, undefined);
    assert.equal(first.pages, undefined);
    const stored = orderFromStored(latest.pageOrder, 3).map(({ page, rotation }) => `${page}/${rotation}`);
    assert.deepEqual(stored, ['2/0', '0/0', '1/90']);
    assert.deepEqual(document.pageOrder, latest.pageOrder);
    assert.equal(document.pages, 3);
    // The bytes are the file's own: the order is applied when the record is reopened.
    assert.equal(latest.bytes[0], document.bytes[0]);
  });
});

describe('a snapshot stays with its document', () => {
  test('opening another file writes the pending change of the document on show first, under its own id', async () => {
    const a = await importFile('a.pdf');
    edit('on a');
    scheduleSnapshot('Texto modificado');
    mock.timers.tick(300);
    replaceWorkingDocument(file(), 'b.pdf', newDocumentIdentity());
    assert.equal(session.storedDocumentId, null);
    mock.timers.tick(2000);
    await settleWrites();
    const state = await storedState();
    assert.deepEqual(Object.keys(state), ['a.pdf']);
    assert.deepEqual(state['a.pdf'], {
      id: a,
      file: 1,
      texts: ['on a'],
      revisions: ['Texto modificado:1:on a', 'Documento importado:1:'],
    });
  });

  test('a file that loads but cannot be shown never lands on the stored document that was open before', async () => {
    const a = await importFile('a.pdf');
    // The opening put its bytes in place, then its first render failed: no import snapshot.
    replaceWorkingDocument(file(3), 'broken.pdf', newDocumentIdentity());
    assert.deepEqual(reports.ids.slice(-1), [null]);
    edit('on broken');
    scheduleSnapshot('Texto añadido');
    mock.timers.tick(700);
    await settleWrites();
    const state = await storedState();
    assert.deepEqual(state['a.pdf'], { id: a, file: 1, texts: [], revisions: ['Documento importado:1:'] });
    assert.notEqual(state['broken.pdf'].id, a);
    assert.deepEqual(state['broken.pdf'].revisions, ['Texto añadido:2:on broken']);
    assert.equal(session.storedDocumentId, state['broken.pdf'].id);
  });

  test('a page operation keeps the identity: the change before it and the operation are both recorded', async () => {
    const a = await importFile('a.pdf', 3);
    edit('before');
    scheduleSnapshot('Texto añadido');
    const rebuilt = file(2);
    replaceWorkingDocument(rebuilt, 'a.pdf', undefined);
    mock.timers.tick(10);
    await saveSnapshot('Página 2 eliminada');
    mock.timers.tick(700);
    await settleWrites();
    const state = (await storedState())['a.pdf'];
    assert.equal(state.id, a);
    assert.equal(state.file, rebuilt.bytes[0]);
    assert.deepEqual(state.revisions, [
      `Página 2 eliminada:${rebuilt.bytes[0]}:`,
      'Texto añadido:1:before',
      'Documento importado:1:',
    ]);
  });

  test('a page operation that started on one document keeps that identity when another opened meanwhile', async () => {
    const a = await importFile('a.pdf', 3);
    const identity = storedIdentity();
    const b = await importFile('b.pdf');
    const rebuilt = file(2);
    replaceWorkingDocument(rebuilt, 'a.pdf', identity);
    await saveSnapshot('Página 1 eliminada');
    const state = await storedState();
    assert.deepEqual([state['a.pdf'].id, state['a.pdf'].file], [a, rebuilt.bytes[0]]);
    assert.deepEqual(state['b.pdf'].revisions, [`Documento importado:${state['b.pdf'].file}:`]);
    assert.equal(state['b.pdf'].id, b);
  });

  test('bytes replaced without telling the library drop the pending snapshot', async () => {
    await importFile('a.pdf');
    scheduleSnapshot('Texto añadido');
    session.documentBytes = file().bytes;
    mock.timers.tick(700);
    await settleWrites();
    assert.deepEqual((await storedState())['a.pdf'].revisions, ['Documento importado:1:']);
  });

  test('reopening a stored record writes under its id; a record that did not load leaves the identity alone', async () => {
    const a = await importFile('a.pdf');
    const record = await getDocument(a);
    const b = await importFile('b.pdf');
    // A reopening whose bytes the engine refuses never reaches the replacement.
    beginRestoring();
    const refused = storedIdentity(a, record.createdAt, record.updatedAt);
    endRestoring();
    assert.equal(isOnShow(refused), false);
    assert.equal(session.storedDocumentId, b);

    const identity = storedIdentity(a, record.createdAt, record.updatedAt);
    beginRestoring();
    replaceWorkingDocument({ bytes: record.bytes, pages: 1 }, 'a.pdf', identity);
    replaceEdits([{ id: 'r', kind: 'text', text: 'kept' }]);
    await saveSnapshot('dropped while restoring');
    endRestoring();
    assert.equal(isOnShow(identity), true);
    assert.equal(session.storedDocumentId, a);
    assert.equal(session.storedCreatedAt, record.createdAt);
    edit('after');
    scheduleSnapshot('Texto añadido');
    mock.timers.tick(700);
    await settleWrites();
    const state = await storedState();
    assert.deepEqual(state['a.pdf'].revisions, ['Texto añadido:1:kept+after', 'Documento importado:1:']);
    assert.deepEqual(state['b.pdf'].revisions, ['Documento importado:2:']);
  });

  test('a change that comes due while a stored state is reopened waits, and is written before the bytes change', async () => {
    const a = await importFile('a.pdf');
    edit('pending');
    scheduleSnapshot('Texto modificado');
    beginRestoring();
    mock.timers.tick(2000);
    await settleWrites();
    assert.equal((await storedState())['a.pdf'].revisions.length, 1);
    // The reopening fails: the change is written after it.
    endRestoring();
    mock.timers.tick(700);
    await settleWrites();
    assert.deepEqual((await storedState())['a.pdf'].revisions, [
      'Texto modificado:1:pending',
      'Documento importado:1:',
    ]);
    assert.equal(session.storedDocumentId, a);

    // A change made while a stored state is being put in place is overwritten by it and dropped.
    const b = file();
    beginRestoring();
    replaceWorkingDocument(b, 'a.pdf', storedIdentity());
    edit('lost in the reopening');
    scheduleSnapshot('Texto añadido');
    await flushPendingSnapshot();
    replaceEdits([]);
    storedStateInPlace();
    endRestoring();
    mock.timers.tick(2000);
    await settleWrites();
    assert.equal((await storedState())['a.pdf'].revisions.length, 2);
  });

  test('persistent storage is asked for once, and a refusal changes nothing', async () => {
    await importFile('a.pdf');
    await importFile('b.pdf');
    assert.equal(persistCalls.length, 1);
    assert.equal(reports.failed, 0);
  });
});

describe('when a snapshot cannot be written', () => {
  test('the failure is reported once; the document record may hold the state without its revision', async () => {
    const a = await importFile('a.pdf');
    const { prototype } = globalThis.IDBObjectStore;
    const add = prototype.add;
    prototype.add = () => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    };
    try {
      edit('no room');
      await saveSnapshot('Texto añadido');
    } finally {
      prototype.add = add;
    }
    assert.deepEqual([reports.failed, session.storedDocumentId, session.annotations.length], [1, a, 1]);
    const state = (await storedState())['a.pdf'];
    assert.deepEqual([state.texts, state.revisions], [['no room'], ['Documento importado:1:']]);
  });
});

describe('leaving the page', () => {
  // Local storage as the page has it.
  function memoryStorage() {
    const items = new Map();
    return {
      get length() {
        return items.size;
      },
      key: (index) => [...items.keys()][index] ?? null,
      getItem: (key) => items.get(key) ?? null,
      setItem: (key, value) => items.set(key, String(value)),
      removeItem: (key) => items.delete(key),
    };
  }

  // The page goes away before IndexedDB answers: every write started meanwhile is lost.
  function withDatabaseGone(body) {
    const factory = globalThis.indexedDB;
    const open = factory.open;
    factory.open = () => {
      const request = { error: new DOMException('The page went away.', 'AbortError') };
      setImmediate(() => request.onerror());
      return request;
    };
    try {
      return body();
    } finally {
      factory.open = open;
    }
  }

  test('a pending change and a write under way are kept and recorded at the next start, once', async () => {
    const a = await importFile('a.pdf');
    const storage = memoryStorage();
    edit('one');
    withDatabaseGone(() => {
      saveSnapshot('Texto añadido');
      edit('two');
      scheduleSnapshot('Texto modificado');
      mock.timers.tick(100);
      saveBeforeLeaving(storage);
    });
    assert.equal(storage.length, 2);
    assert.deepEqual((await storedState())['a.pdf'].revisions, ['Documento importado:1:']);
    await recordLeftSnapshots(storage);
    assert.equal(storage.length, 0);
    const state = (await storedState())['a.pdf'];
    assert.equal(state.id, a);
    assert.deepEqual(state.texts, ['one', 'two']);
    assert.deepEqual(state.revisions, ['Texto modificado:1:one+two', 'Texto añadido:1:one', 'Documento importado:1:']);
  });

  test('a snapshot whose document record made it but whose revision did not gets its revision at the next start', async () => {
    await importFile('a.pdf');
    const storage = memoryStorage();
    const { prototype } = globalThis.IDBObjectStore;
    const add = prototype.add;
    prototype.add = () => {
      throw new DOMException('The page went away.', 'AbortError');
    };
    try {
      edit('half');
      scheduleSnapshot('Texto añadido');
      saveBeforeLeaving(storage);
      await settleWrites();
    } finally {
      prototype.add = add;
    }
    let state = (await storedState())['a.pdf'];
    assert.deepEqual([state.texts, state.revisions], [['half'], ['Documento importado:1:']]);
    const updatedAt = (await getDocument(state.id)).updatedAt;
    await recordLeftSnapshots(storage);
    state = (await storedState())['a.pdf'];
    assert.deepEqual(state.revisions, ['Texto añadido:1:half', 'Documento importado:1:']);
    assert.equal((await getDocument(state.id)).updatedAt, updatedAt);
    await recordLeftSnapshots(storage);
    assert.equal((await storedState())['a.pdf'].revisions.length, 2);
  });

  // The page's writer as a page that goes away leaves it: each snapshot write, in order, is
  // "lost" (nothing reaches the store), "document" (its document record does, and the page never
  // hears of it) or "whole". The writes that never end are ended once the page is gone.
  async function leaving(plan, body) {
    const unfinished = [];
    let gone = false;
    const wentAway = () => new DOMException('The page went away.', 'AbortError');
    writeSnapshotsWith(async (document, revision, bytes, onDocumentWritten) => {
      const step = plan.shift() ?? 'lost';
      if (step === 'whole') return writeOnPage(document, revision, bytes, onDocumentWritten);
      if (step === 'document') await putDocument({ ...document, bytes: bytes.slice() });
      if (gone) throw wentAway();
      return new Promise((_, fail) => unfinished.push(fail));
    });
    try {
      await body();
    } finally {
      writeSnapshotsWith(writeOnPage);
      gone = true;
      for (const fail of unfinished) fail(wentAway());
      await settleWrites();
    }
  }

  test('an edit made while the file just opened is still being stored comes back at the next start, on its page', async () => {
    const storage = memoryStorage();
    await leaving(['document', 'lost'], async () => {
      replaceWorkingDocument(file(5), 'a.pdf', newDocumentIdentity());
      giveNewIdentity();
      // The file's first snapshot is being written when the user turns to page 3 and edits it.
      saveSnapshot('Documento importado');
      session.currentPage = 2;
      edit('tres');
      scheduleSnapshot('Texto añadido');
      mock.timers.tick(100);
      saveBeforeLeaving(storage);
    });
    let record = await getDocument(session.storedDocumentId);
    assert.deepEqual([record.page, JSON.parse(record.annotations).length], [0, 0]);
    await recordLeftSnapshots(storage);
    const state = (await storedState())['a.pdf'];
    record = await getDocument(state.id);
    assert.deepEqual([record.page, state.texts], [2, ['tres']]);
    assert.deepEqual(state.revisions, ['Texto añadido:1:tres', 'Documento importado:1:']);
  });

  test('a kept snapshot is never recorded onto other bytes than its own', async () => {
    const a = await importFile('a.pdf', 3);
    const storage = memoryStorage();
    await leaving(['lost', 'document'], async () => {
      // An edit's snapshot is lost; the page operation after it writes its document record with
      // the new bytes, and the page goes before its revision.
      edit('sobre 1');
      saveSnapshot('Texto añadido');
      mock.timers.tick(10);
      replaceWorkingDocument(file(2), 'a.pdf', undefined);
      saveSnapshot('Página 3 eliminada');
      saveBeforeLeaving(storage);
    });
    assert.equal(storage.length, 2);
    await recordLeftSnapshots(storage);
    const state = (await storedState())['a.pdf'];
    assert.equal(state.id, a);
    // The edit was made on the bytes of file 1: stored over file 2's, it would land on other pages.
    assert.deepEqual(state.revisions, ['Página 3 eliminada:2:', 'Documento importado:1:']);
    assert.deepEqual([state.file, state.texts], [2, []]);
  });

  test('kept snapshots are left alone when their writes completed after all, or the document was deleted', async () => {
    const a = await importFile('a.pdf');
    const storage = memoryStorage();
    edit('done');
    scheduleSnapshot('Texto añadido');
    saveBeforeLeaving(storage);
    await settleWrites();
    assert.equal(storage.length, 1);
    await recordLeftSnapshots(storage);
    assert.equal((await storedState())['a.pdf'].revisions.length, 2);

    edit('deleted');
    scheduleSnapshot('Texto añadido');
    withDatabaseGone(() => saveBeforeLeaving(storage));
    await deleteDocument(a);
    await recordLeftSnapshots(storage);
    assert.deepEqual(await listDocuments(), []);
    assert.equal(storage.length, 0);
  });
});

describe('deleting the document on show', () => {
  test('drops its pending change; the next change stores it afresh under a new id', async () => {
    const a = await importFile('a.pdf');
    edit('before');
    scheduleSnapshot('Texto añadido');
    await forgetStoredDocument(a, deleteDocument);
    assert.equal(session.storedDocumentId, null);
    assert.equal(reports.ids.at(-1), null);
    mock.timers.tick(1000);
    await settleWrites();
    assert.deepEqual(await listDocuments(), []);
    edit('after');
    scheduleSnapshot('Trazo añadido');
    mock.timers.tick(700);
    await settleWrites();
    const state = (await storedState())['a.pdf'];
    assert.notEqual(state.id, a);
    assert.deepEqual(state.revisions, ['Trazo añadido:1:before+after']);
  });

  test('a write under way ends before the deletion, so it cannot bring the document back', async () => {
    const a = await importFile('a.pdf');
    saveSnapshot('Texto añadido');
    await forgetStoredDocument(a, deleteDocument);
    await settleWrites();
    assert.deepEqual(await listDocuments(), []);
    assert.deepEqual(await listRevisions(a), []);
  });

  test('a failed deletion keeps the identity and the pending change', async () => {
    const a = await importFile('a.pdf');
    edit('kept');
    scheduleSnapshot('Texto añadido');
    await assert.rejects(
      forgetStoredDocument(a, () => Promise.reject(new Error('locked'))),
      /locked/,
    );
    assert.equal(session.storedDocumentId, a);
    mock.timers.tick(700);
    await settleWrites();
    assert.deepEqual((await storedState())['a.pdf'].revisions, ['Texto añadido:1:kept', 'Documento importado:1:']);
  });
});

describe('races with the library', () => {
  // How each kind of opening that can be under way while the document is deleted names its
  // identity: captured when it began, or left to the document on show.
  const openings = [
    { name: 'a page operation', identity: () => storedIdentity() },
    { name: 'a restored revision', identity: () => storedIdentity() },
    { name: 'a reopening from the library', identity: () => storedIdentity(session.storedDocumentId, 5, 6) },
    { name: 'an undone page operation', identity: () => undefined },
  ];
  for (const { name, identity } of openings) {
    test(`${name} that ends after the document was deleted does not bring it back`, async () => {
      const a = await importFile('a.pdf');
      const began = identity();
      await forgetStoredDocument(a, deleteDocument);
      replaceWorkingDocument(file(), 'a.pdf', began);
      assert.equal(session.storedDocumentId, null);
      await saveSnapshot('Página 1 eliminada');
      const stored = await storedState();
      assert.notEqual(stored['a.pdf'].id, a);
      assert.deepEqual(stored['a.pdf'].revisions, ['Página 1 eliminada:2:']);
      assert.equal(await getDocument(a), undefined);
    });
  }

  test('an edit made after a reopening put its edits back (during its last render) is stored once it ends', async () => {
    await importFile('a.pdf');
    beginRestoring();
    replaceWorkingDocument(file(), 'a.pdf', storedIdentity());
    edit('overwritten');
    scheduleSnapshot('Texto añadido');
    replaceEdits([]);
    storedStateInPlace();
    edit('during the render');
    scheduleSnapshot('Texto modificado');
    mock.timers.tick(2000);
    await settleWrites();
    assert.equal((await storedState())['a.pdf'].revisions.length, 1);
    assert.ok(hasUnwrittenSnapshots());
    endRestoring();
    mock.timers.tick(700);
    await settleWrites();
    assert.deepEqual((await storedState())['a.pdf'].revisions, [
      'Texto modificado:2:during the render',
      'Documento importado:1:',
    ]);
  });

  test('a new document is named (address, history) only once its first revision is written', async () => {
    let release;
    let failNext = true;
    writeSnapshotsWith(async (...args) => {
      await new Promise((resolve) => {
        release = resolve;
      });
      if (failNext) {
        failNext = false;
        throw new DOMException('No room.', 'QuotaExceededError');
      }
      return writeOnPage(...args);
    });
    try {
      replaceWorkingDocument(file(), 'a.pdf', newDocumentIdentity());
      giveNewIdentity();
      const id = session.storedDocumentId;
      let write = saveSnapshot('Documento importado');
      assert.deepEqual(reports.ids, [null]);
      release();
      await write;
      // The first write failed: still nothing to name.
      assert.deepEqual([reports.ids, reports.failed], [[null], 1]);
      edit('x');
      write = saveSnapshot('Texto añadido');
      assert.deepEqual(reports.ids, [null]);
      release();
      await write;
      assert.deepEqual(reports.ids, [null, id]);
      assert.deepEqual((await storedState())['a.pdf'].revisions, ['Texto añadido:1:x']);
    } finally {
      writeSnapshotsWith(writeOnPage);
    }
  });
});
