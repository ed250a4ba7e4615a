// Snapshots of the session into the local store, and which stored document the session writes to.
// Free of the page's elements: what the user sees of a snapshot is reported through callbacks
// (`reportSnapshotsTo`), so this module runs in Node against an in-memory IndexedDB.
//
// Rules that keep a snapshot on its own document:
// - A scheduled snapshot is bound to the working bytes on show when it was scheduled. It is
//   written only while those bytes are still the working ones; it never lands on another
//   document.
// - Before `openDocumentBytes` puts other bytes in place it calls `workingDocumentReplacing`,
//   which writes a pending snapshot at once with the state still on show (its state is taken
//   synchronously, before the bytes change). Then `workingDocumentReplaced` gives the new bytes
//   their stored identity together with the bytes: none for a file from disk (a new stored
//   document starts when its opening succeeds), the record's id for a stored document, and the
//   same identity for the document's own page operations and restored revisions.
import { bus } from '../core/event-bus.js';
import { formValuesText } from '../core/form-values.js';
import { storedOrder } from '../core/page-order.js';
import { newId } from '../document/edits.js';
import { currentFieldValues } from '../document/form-fields.js';
import { flushPendingTyping } from '../document/pending-typing.js';
import { session } from '../document/session.js';
import { copyBuffer } from './formats.js';
import { addRevision, getDocument, getLatestRevision, putDocument } from './store.js';

export const SNAPSHOT_DELAY_MS = 700;
const JOURNAL_PREFIX = 'folvopdf-unsaved-snapshot:';

// The snapshot that `scheduleSnapshot` keeps waiting: { label, bytes, timer }.
let pending = null;
// Snapshot writes under way: their promises, and what a page that goes away must still record.
const writing = new Set();
const unsaved = new Map();
// The latest document record known to be written, per id: which bytes it holds (as a token, so that
// no buffer is kept alive for this) and its time.
const written = new Map();
const byteTokens = new WeakMap();
let tokenCount = 0;

function tokenOf(bytes) {
  if (!byteTokens.has(bytes)) byteTokens.set(bytes, ++tokenCount);
  return byteTokens.get(bytes);
}

// An id for each working buffer, stored with the document record that holds those bytes
// (`bytesId`): across page loads it tells whether a stored record holds the bytes a snapshot was
// taken of. Edits leave the bytes alone, so an import and the edits after it share one id; a page
// operation or a restored revision puts new bytes, with a new id, in place.
const bytesIds = new WeakMap();

function bytesIdOf(bytes) {
  if (!bytesIds.has(bytes)) bytesIds.set(bytes, newId());
  return bytesIds.get(bytes);
}
// Nested reopenings of stored states (`restoring`), and the bytes that the current one has put
// in place before its annotations are back.
let restoringDepth = 0;
let installedBytes = null;
let persistenceAsked = false;
// Stored documents deleted from the library in this page: an opening that began while one of them
// was on show (a page operation, a restore, a reopening from the library) does not bring it back.
const forgotten = new Set();
// A new identity that no revision has been written under yet: the address names it only once its
// first revision is stored, so a crash before that does not name a document that is not there.
let unannounced = null;

let reporter = {
  saved() {},
  failed() {},
  identityChanged() {},
  // Whether a snapshot is waiting or being written may have changed (hasUnwrittenSnapshots).
  changed() {},
};

export function reportSnapshotsTo(callbacks) {
  reporter = { ...reporter, ...callbacks };
}

// --- identities ------------------------------------------------------------------------------

// The identity a file from disk brings along: none until its opening succeeded.
export function newDocumentIdentity() {
  return { kind: 'new' };
}

// The identity of a stored document: its id and creation time. `storedAt`, the time of the
// record whose bytes are being opened, tells that those bytes are the ones stored; `bytesId` is
// the id the record gives them.
export function storedIdentity(
  id = session.storedDocumentId,
  createdAt = session.storedCreatedAt,
  storedAt = undefined,
  bytesId = undefined,
) {
  return { kind: 'stored', id, createdAt, storedAt, bytesId };
}

function setIdentity(id, createdAt, { stored = true } = {}) {
  session.storedDocumentId = id;
  if (id) session.storedCreatedAt = createdAt;
  unannounced = stored ? null : id;
  if (stored) reporter.identityChanged(id);
}

// A new stored document: told (`identityChanged`) once its first revision is written.
export function giveNewIdentity() {
  setIdentity(newId(), Date.now(), { stored: false });
}

// Once a snapshot under `id` is written whole, a new identity is one the store holds.
function identityStored(id) {
  if (id !== unannounced || id !== session.storedDocumentId) return;
  unannounced = null;
  reporter.identityChanged(id);
}

// Called by openDocumentBytes right before it replaces the working bytes.
export function workingDocumentReplacing() {
  const due = pending;
  if (!due) return;
  takePending();
  writeIfStillOnShow(due);
}

// Called by openDocumentBytes right after it replaced the working bytes (no wait in between).
// Without an identity the bytes stay with the stored document on show (a page operation).
export function workingDocumentReplaced(identity) {
  if (identity?.kind === 'new') setIdentity(null);
  // A document deleted while its bytes were being put in place stays deleted: the bytes stay on
  // show, stored afresh by the next snapshot.
  else if (identity?.kind === 'stored' && forgotten.has(identity.id)) setIdentity(null);
  else if (identity?.kind === 'stored') setIdentity(identity.id, identity.createdAt);
  else if (session.storedDocumentId && forgotten.has(session.storedDocumentId)) setIdentity(null);
  if (identity) identity.bytes = session.documentBytes;
  if (identity?.kind === 'stored' && identity.storedAt !== undefined) {
    written.set(identity.id, { token: tokenOf(session.documentBytes), updatedAt: identity.storedAt });
    if (identity.bytesId) bytesIds.set(session.documentBytes, identity.bytesId);
  }
  if (restoringDepth > 0) installedBytes = session.documentBytes;
}

// Whether the opening that carried `identity` is the one whose bytes are on show now.
export function isOnShow(identity) {
  return Boolean(identity?.bytes) && identity.bytes === session.documentBytes;
}

export function beginRestoring() {
  restoringDepth += 1;
}

// Called once a reopening has put the stored edits back over the bytes it installed: a change
// made before that was overwritten by them, and its snapshot is dropped. A change made after it
// (during the last render) is in the session and waits until the reopening ends.
export function storedStateInPlace() {
  if (pending && pending.bytes === installedBytes && installedBytes) takePending();
}

export function endRestoring() {
  restoringDepth = Math.max(0, restoringDepth - 1);
  if (restoringDepth > 0) return;
  installedBytes = null;
}

// --- snapshots -------------------------------------------------------------------------------

function askForPersistence() {
  if (persistenceAsked) return;
  persistenceAsked = true;
  try {
    const asked = globalThis.navigator?.storage?.persist?.();
    asked?.catch?.(() => {});
  } catch {
    // Where the platform refuses, the library lives in best-effort storage.
  }
}

// Takes the session's state now, synchronously, and starts writing it: the document record, then
// a revision. Gives the write, which never fails.
function recordSnapshot(label) {
  if (!session.storedDocumentId) giveNewIdentity();
  const id = session.storedDocumentId;
  const bytes = session.documentBytes;
  const time = Date.now();
  const state = {
    id,
    name: session.documentName,
    annotations: JSON.stringify(session.annotations),
    // The pages as the list shows them, when that is not the bytes' own order: a reopening puts
    // them so again (old records have none).
    pageOrder: storedOrder(session.pageOrder, session.pdfDocument.numPages),
    // The form's values (older records have none and open with the document's own).
    fields: formValuesText(currentFieldValues()),
    page: session.currentPage,
    pages: session.pageOrder.length,
    createdAt: session.storedCreatedAt,
    updatedAt: time,
    label,
    bytesId: bytesIdOf(bytes),
    // Whether a record with these bytes is known to be written: what tells, at the next start,
    // that a stored record from before bytes had ids holds them.
    known: written.get(id)?.token === tokenOf(bytes),
  };
  askForPersistence();
  const key = Symbol(label);
  // A page that goes away before this write completes can still record it at the next start,
  // onto the stored record when that holds these bytes: also when the record is being written
  // right now by an earlier snapshot of the same bytes (the first one of a file just opened).
  unsaved.set(key, state);
  const write = writeRecords(state, bytes).finally(() => {
    writing.delete(write);
    unsaved.delete(key);
    reporter.changed();
  });
  writing.add(write);
  reporter.changed();
  return write;
}

// Writes the two records on the page's thread: the document record (skipped when `document` is
// null), then the revision, each with a copy of the bytes of its own. `onDocumentWritten` runs
// between the two.
export async function writeOnPage(document, revision, bytes, onDocumentWritten) {
  if (document) {
    await putDocument({ ...document, bytes: copyBuffer(bytes) });
    onDocumentWritten();
  }
  await addRevision({ ...revision, bytes: copyBuffer(bytes) });
}

// How snapshots reach the store; the page hands the writing to a worker (snapshot-writer.js).
let writeRecordsWith = writeOnPage;

export function writeSnapshotsWith(writer) {
  writeRecordsWith = writer;
}

// A record holds a page order only when the pages are not in the bytes' own order.
function withOrder(state) {
  return {
    ...(state.pageOrder ? { pageOrder: state.pageOrder } : {}),
    ...(state.fields ? { fields: state.fields } : {}),
  };
}

// The revision record of a snapshot's state, without its bytes.
function revisionOf(state) {
  return {
    documentId: state.id,
    label: state.label,
    bytes: null,
    annotations: state.annotations,
    ...withOrder(state),
    page: state.page,
    createdAt: state.updatedAt,
  };
}

async function writeRecords(state, bytes) {
  const document = {
    id: state.id,
    name: state.name,
    bytes: null,
    annotations: state.annotations,
    ...withOrder(state),
    page: state.page,
    pages: state.pages,
    createdAt: state.createdAt,
    updatedAt: state.updatedAt,
    bytesId: state.bytesId,
  };
  const revision = revisionOf(state);
  try {
    await writeRecordsWith(document, revision, bytes, () => {
      const known = written.get(state.id);
      if (!known || known.updatedAt <= state.updatedAt)
        written.set(state.id, { token: tokenOf(bytes), updatedAt: state.updatedAt });
    });
    identityStored(state.id);
    reporter.saved();
  } catch (error) {
    console.error(error);
    reporter.failed(error);
  }
}

export function saveSnapshot(label) {
  if (!session.documentBytes || !session.pdfDocument || restoringDepth > 0 || session.bytesPending) {
    return Promise.resolve();
  }
  return recordSnapshot(label);
}

function takePending() {
  const due = pending;
  if (due) clearTimeout(due.timer);
  pending = null;
  if (due) reporter.changed();
  return due;
}

// A pending snapshot is written only onto the document it was scheduled for, and never while a
// stored state is half put in place.
function writeIfStillOnShow(due) {
  if (!session.pdfDocument || !session.documentBytes || due.bytes !== session.documentBytes) return Promise.resolve();
  // A file still being read has nothing whole to store yet (a change waits, see snapshotDue).
  if (session.bytesPending) return Promise.resolve();
  // Before the reopening has put its edits back the session is half one state, half the other.
  if (restoringDepth > 0 && due.bytes === installedBytes) {
    pending = due;
    due.timer = setTimeout(snapshotDue, SNAPSHOT_DELAY_MS);
    reporter.changed();
    return Promise.resolve();
  }
  return recordSnapshot(due.label);
}

function snapshotDue() {
  // Keys typed on the page are part of the state to store.
  flushPendingTyping();
  const due = pending;
  if (!due) return;
  // While a stored state is being reopened, the change waits: it is written before the bytes are
  // replaced, or after the reopening when that failed.
  // A change made while a large file is still being read waits for its last piece.
  if (restoringDepth > 0 || session.bytesPending) {
    due.timer = setTimeout(snapshotDue, SNAPSHOT_DELAY_MS);
    return;
  }
  pending = null;
  writeIfStillOnShow(due);
  reporter.changed();
}

export function scheduleSnapshot(label) {
  takePending();
  pending = { label, bytes: session.documentBytes, timer: setTimeout(snapshotDue, SNAPSHOT_DELAY_MS) };
  reporter.changed();
}

// Whether a snapshot is waiting or being written.
export function hasUnwrittenSnapshots() {
  return pending !== null || writing.size > 0;
}

// Writes the pending snapshot now, if there is one; resolves when it and every snapshot write
// already under way have completed.
export async function flushPendingSnapshot() {
  flushPendingTyping();
  const due = takePending();
  if (due) writeIfStillOnShow(due);
  await settleWrites();
}

export async function settleWrites() {
  while (writing.size > 0) await Promise.all([...writing]);
}

// --- leaving the page ------------------------------------------------------------------------

// For `pagehide`: the page may be gone before any write completes. Starts the writes at once and
// keeps, in the origin's local storage (written synchronously), what is needed to record them at
// the next start from the bytes already stored: the pending snapshot and the writes under way.
export function saveBeforeLeaving(storage = globalThis.localStorage) {
  flushPendingTyping();
  const due = takePending();
  if (due) writeIfStillOnShow(due);
  if (!storage) return;
  for (const state of unsaved.values()) {
    try {
      storage.setItem(`${JOURNAL_PREFIX}${state.id}:${state.updatedAt}`, JSON.stringify(state));
    } catch (error) {
      console.error(error);
    }
  }
}

// Whether the stored record holds the bytes the left snapshot `state` was taken of: their ids tell
// where both have one; otherwise whether the page that left knew so (a snapshot kept by an older
// page always was known).
function holdsBytesOf(stored, state) {
  if (stored.bytesId !== undefined && state.bytesId !== undefined) return stored.bytesId === state.bytesId;
  return state.known !== false;
}

// Records the snapshots kept by `saveBeforeLeaving` whose writes did not complete, oldest first,
// each onto its stored document's bytes; a document deleted meanwhile, already newer, or holding
// other bytes than the snapshot's is left alone.
export async function recordLeftSnapshots(storage = globalThis.localStorage) {
  if (!storage) return;
  const entries = [];
  for (let index = storage.length - 1; index >= 0; index -= 1) {
    const key = storage.key(index);
    if (!key?.startsWith(JOURNAL_PREFIX)) continue;
    try {
      entries.push(JSON.parse(storage.getItem(key)));
    } catch (error) {
      console.error(error);
    }
    storage.removeItem(key);
  }
  entries.sort((a, b) => a.updatedAt - b.updatedAt);
  for (const state of entries) {
    try {
      const stored = await getDocument(state.id);
      if (!stored || !holdsBytesOf(stored, state)) continue;
      // The revision is there: the whole snapshot made it. (The document record is written first.)
      const latest = await getLatestRevision(state.id);
      if (latest && latest.createdAt >= state.updatedAt) continue;
      const revision = revisionOf(state);
      // Only the document record made it, or nothing did.
      const document =
        stored.updatedAt >= state.updatedAt
          ? null
          : {
              id: state.id,
              name: stored.name,
              bytes: null,
              annotations: state.annotations,
              ...withOrder(state),
              page: state.page,
              pages: state.pages,
              createdAt: stored.createdAt,
              updatedAt: state.updatedAt,
              bytesId: stored.bytesId,
            };
      await writeOnPage(document, revision, stored.bytes, () => {});
    } catch (error) {
      console.error(error);
    }
  }
}

// Deletes the stored document through `remove(id)`. No snapshot is written onto it meanwhile:
// the writes under way end first, and a pending one for it is dropped once it is gone. When it is
// the document on show, the session keeps the document, no longer stored. Fails as `remove` does.
export async function forgetStoredDocument(id, remove) {
  const onShow = id === session.storedDocumentId;
  const due = onShow ? takePending() : null;
  try {
    await settleWrites();
    await remove(id);
  } catch (error) {
    if (due && !pending) {
      pending = due;
      due.timer = setTimeout(snapshotDue, SNAPSHOT_DELAY_MS);
    }
    throw error;
  }
  written.delete(id);
  forgotten.add(id);
  if (id === session.storedDocumentId) setIdentity(null);
}

// The page's autosave follows the opening: a pending snapshot is written before the working
// bytes change, and the new bytes take their stored identity together with them.
export function bindAutosave() {
  bus.on('documentreplacing', workingDocumentReplacing);
  bus.on('documentopened', ({ identity }) => workingDocumentReplaced(identity));
}
