// The PDF writer as the page uses it. Every build takes its own copy of the working bytes and the
// edits as they are when it starts, and leaves the session unchanged.
//
// The writing itself runs in a worker of its own, so that the page keeps answering however long
// a large document takes; where no worker can be started, the same code runs on the page's thread
// with the writer's default batching, which yields to the page between batches of objects.
import { storedOrder } from '../core/page-order.js';
import { createWorkerClient } from '../core/worker-client.js';
import { bytesWithFieldValues } from '../document/form-fields.js';
import { writerSecurity } from '../core/protection.js';
import { protectionOf } from '../document/protection-state.js';
import { session } from '../document/session.js';
import { isDesktopShell, loadBridge } from '../document/desktop-bridge.js';
// A chunk of the page's own build (vite.config.js), so the worker and the page's thread share
// one copy of the writer.
import writerWorkerUrl from 'folvo-worker:./writer-worker.js';
import { rebuildDocument } from './repair.js';

const writer = createWorkerClient({
  start: () => new Worker(writerWorkerUrl, { type: 'module', name: 'writer' }),
  name: 'writer',
});

// The writer's module, loaded on first use so that opening and reading documents never wait for it.
function loadWriter() {
  return import('./flatten.js');
}

async function writeOnPage(request) {
  const { writeDocument } = await loadWriter();
  return writeDocument(request);
}

function writerAnswer(data, resolve, reject) {
  if (data.ok) {
    resolve({ bytes: data.bytes, count: data.count, covered: data.covered ?? [], ownFont: data.ownFont ?? {} });
  } else {
    const error = new Error(data.message);
    if (data.stack) error.stack = data.stack;
    if (data.reason) Object.assign(error, { reason: data.reason, part: data.part });
    if (data.character) error.character = data.character;
    if (data.detail) error.detail = data.detail;
    reject(error);
  }
  return true;
}

// The bundled Unicode faces are served beside the page under /fonts/.
function fontBase() {
  return new URL('/fonts/', document.baseURI).href;
}

// In the shell, the installed faces the edits need (output/system-fonts.js), looked up before the
// writer starts: its worker cannot reach the shell. A lookup that fails leaves the edits to the
// standard and bundled fonts, as in a browser. The files read are kept for the next saves.
const installedFiles = new Map();
async function installedFacesFor(edits) {
  if (!isDesktopShell()) return null;
  try {
    const [bridge, { systemFontsFor }, { fontFilesFrom }, { isEffectiveEdit }] = await Promise.all([
      loadBridge(),
      import('./system-fonts.js'),
      import('./fonts.js'),
      loadWriter(),
    ]);
    return await systemFontsFor(edits, {
      bridge,
      loadFontFile: fontFilesFrom(fontBase()),
      isEffective: isEffectiveEdit,
      files: installedFiles,
    });
  } catch (error) {
    console.warn('The installed fonts could not be looked up', error);
    return null;
  }
}

function writeOnce({
  operation,
  source,
  edits,
  systemFonts,
  other,
  index,
  order,
  blank,
  flattenFields,
  marksAsAnnotations,
  password,
  otherPassword,
  security,
  redaction,
}) {
  // Each call makes fresh copies: a request handed to the worker gives its buffers away.
  const request = () => ({
    operation,
    bytes: source.slice(),
    edits,
    other: other?.slice(),
    index,
    order,
    blank,
    fontBase: fontBase(),
    systemFonts,
    flattenFields,
    marksAsAnnotations,
    password,
    otherPassword,
    security,
    redaction,
  });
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

// Which retyped runs a save would draw in their own embedded font: the writer's thread reads the
// working document once (per token) and keeps it, so the bytes travel only when it has not got
// them.
const documentTokens = new WeakMap();
let tokenCount = 0;
let sentToken = null;

async function ownFontNamesOnPage(request) {
  const { ownFontNames } = await loadWriter();
  return (await ownFontNames(request)).ownFont;
}

// Gives { edit id → the font's base name } for the replacements among `edits` (records of the
// session) that a save would draw in their run's own font.
export async function ownFontNamesFor(edits) {
  const bytes = session.documentBytes;
  if (!bytes || edits.length === 0) return {};
  if (!documentTokens.has(bytes)) documentTokens.set(bytes, ++tokenCount);
  const token = documentTokens.get(bytes);
  const engineDocument = session.pdfDocument;
  const base = {
    operation: 'ownfonts',
    token,
    edits: structuredClone(edits),
    order: storedOrder(session.pageOrder, engineDocument?.numPages ?? 0),
    password: protectionOf(engineDocument).password,
  };
  const ask = (withBytes) =>
    writer.request({
      send: (worker, id) => {
        const message = { id, ...base, bytes: withBytes ? bytes.slice() : null };
        sentToken = token;
        worker.postMessage(message, message.bytes ? [message.bytes.buffer] : []);
      },
      answer: (data, resolve, reject) => {
        if (data.ok) resolve(data.ownFont ?? {});
        else if (data.needsBytes) resolve(null);
        else reject(new Error(data.message));
        return true;
      },
      failed: (unavailable, why, resolve, reject) => {
        if (unavailable) ownFontNamesOnPage({ ...base, bytes }).then(resolve, reject);
        else reject(new Error(`The writer worker failed: ${why}`));
      },
      onPage: () => ownFontNamesOnPage({ ...base, bytes }),
    });
  return (await ask(sentToken !== token)) ?? (await ask(true)) ?? {};
}

// What the writer could not read and a rebuild may fix.
const REPAIRABLE = new Set(['structure']);

// Puts the pages in the order the page list shows, paints the edits into a copy of the working
// bytes, applies the page operation and writes the document out. `operation` is "save", "append"
// (with `other`, the bytes to append, left untouched), "delete" (with `index`) or "insert" (at
// `index`: `other`'s pages, or one blank page with `blank`). `order` and `edits` stand for the
// session's own (an extract writes a part of the pages with their edits). Gives { bytes, count }
// as writeDocument does.
//
// Bytes the writer cannot read (the working document's or the other's) are rebuilt once
// (repair.js) and the write is tried again with them. A failure carries `reason` when it is known
// (see WriteFailure in flatten.js and RepairFailure in repair.js); "characters" names the
// `character` that no font could draw.
//
// The form's values are written in first, by the engine (form-fields.js), so the copy carries
// them as live fields with their appearances; `flattenFields` then makes them part of the pages.
//
// An encrypted working document is opened with the password it was opened with (held in memory
// only, document/protection-state.js); `otherPassword` opens an encrypted `other`. `protection`:
// "keep" (the default) writes with the document's own protection, "remove" writes without any,
// or a protection { userPassword, ownerPassword, permissions } to write with. `redaction`:
// { removeMetadata, removeAttachments } for a copy whose redaction marks are applied (they are
// applied whenever there are any; these take the metadata and attached files out too).
export async function writeWorkingDocument({
  operation = 'save',
  other,
  otherPassword,
  index,
  blank = false,
  order,
  edits,
  flattenFields = false,
  marksAsAnnotations = false,
  protection = 'keep',
  redaction,
} = {}) {
  if (!session.documentBytes) throw new Error('No hay un documento abierto');
  const source = await bytesWithFieldValues();
  const engineDocument = session.pdfDocument;
  const { password, kept } = protectionOf(engineDocument);
  const chosen = protection === 'keep' ? kept : protection === 'remove' ? null : protection;
  const job = {
    password,
    otherPassword,
    security: chosen ? writerSecurity(chosen) : undefined,
    operation,
    source,
    edits: structuredClone(edits ?? session.annotations),
    other,
    index,
    blank,
    flattenFields,
    redaction,
    marksAsAnnotations,
    order: order ?? storedOrder(session.pageOrder, engineDocument?.numPages ?? 0),
  };
  job.systemFonts = await installedFacesFor(job.edits);
  const rebuilt = new Set();
  for (;;) {
    try {
      return await writeOnce(job);
    } catch (error) {
      const part = error?.part;
      if (!REPAIRABLE.has(error?.reason) || rebuilt.has(part) || !engineDocument) throw error;
      rebuilt.add(part);
      console.warn(`The writer could not read the ${part} (${error.message}); rebuilding it`);
      try {
        if (part === 'other') job.other = await rebuildDocument(job.other, { host: engineDocument });
        else job.source = await rebuildDocument(job.source, { engineDocument });
      } catch (failure) {
        // The rebuild's failure is told as that part's.
        failure.part ??= part;
        throw failure;
      }
    }
  }
}
