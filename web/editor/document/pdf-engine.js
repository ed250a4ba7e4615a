// The PDF engine (PDF.js), set up for real-world files under the page's security policy:
// its worker, character maps, standard-font data, colour profiles and the JavaScript builds of
// its image decoders all come from the program's own assets; no WebAssembly, no eval.
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { shownTextColors } from '../core/run-colors.js';
import { LEFT_OUT_MESSAGE, engineWorkerProgram } from './engine-worker-program.js';

// Images beyond this many pixels are left out of the drawing instead of being decoded whole:
// a 35000 × 35000 scan would otherwise take gigabytes. 100 megapixels still covers an A3 page
// scanned at 600 dpi.
export const MAX_IMAGE_PIXELS = 100_000_000;

// Images above 16 megapixels are scaled down by the engine in its worker (by 2.5 to 3.5 times on a
// side) before they reach the page, which spares the page's thread scaling huge bitmaps down
// itself: an 81-megapixel scan held it for seconds. What remains is still about as wide as the
// widest page drawn at a pixel ratio of 1 (920 CSS pixels at zoom 2).
const MAX_IMAGE_AREA_BYTES = 4 * 16 * 1024 * 1024;

// Decoded size limits of one stream in the worker (see engine-worker-program.js). Content
// streams of real pages stay far below 32 MiB (a detailed map drawing takes a few); past it
// the engine draws what it has read. Reading 32 MiB of content takes the engine a few seconds,
// twice over (drawing and text). Image data may take four bytes a pixel up to the image size
// limit above.
export const MAX_STREAM_BYTES = 32 * 1024 * 1024;
export const MAX_IMAGE_STREAM_BYTES = 4 * MAX_IMAGE_PIXELS + 1024 * 1024;

// Every loaded document gets a worker of its own, and releasing a document ends that worker at
// once, so a file that keeps its worker busy can neither hold up the next one nor keep its
// memory. One worker is always started ahead of need (the standby): an opening takes it, so it
// never waits for a worker program to be compiled, and a new standby starts once the opening is
// done. Workers start from an object URL of the program with the editor's additions; until that
// program is read, or where workers cannot start from it, the engine starts its own worker from
// the asset.
//
// The engine's own module is loaded on demand too, starting at once but apart from the page
// script, so that the editor is on screen before the engine has been compiled.
let engine = null;
let program = null;
let standby = null;
// The worker program's options (engineWorkerProgram), as the first preparation gave them.
let programOptions = {};

function loadEngine() {
  engine ??= import('pdfjs-dist/build/pdf.mjs').then((module) => {
    module.GlobalWorkerOptions.workerSrc ||= workerUrl;
    return module;
  });
  return engine;
}

// The engine's module, for the views that use its layers (the form layer).
export function engineModule() {
  return loadEngine();
}

function loadProgram() {
  program ??= fetch(workerUrl)
    .then((response) => {
      if (!response.ok) throw new Error(`worker program: ${response.status}`);
      return response.text();
    })
    .then((source) => {
      const { text, missing } = engineWorkerProgram(
        source,
        { streamBytes: MAX_STREAM_BYTES, imageBytes: MAX_IMAGE_STREAM_BYTES },
        programOptions,
      );
      if (missing.length) console.warn('Engine worker runs without:', missing.join(', '));
      return URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
    })
    .catch((error) => {
      console.warn('Worker program not preloaded', error);
      return null;
    });
  return program;
}

// A worker that has started, or null when none could. Its `ready` settles once the engine inside
// has said it is there (or failed to).
function startWorker(url) {
  const worker = new Worker(url, { type: 'module' });
  const ready = new Promise((resolve) => {
    const settle = (ok) => {
      worker.removeEventListener('message', onMessage);
      worker.removeEventListener('error', onError);
      resolve(ok);
    };
    const onMessage = (event) => {
      if (event.data?.action === 'ready') settle(true);
    };
    const onError = () => settle(false);
    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', onError);
  });
  return { worker, ready };
}

// Starts the standby worker unless one is there already.
export function prepareStandbyWorker() {
  if (standby) return;
  const pending = loadProgram().then((url) => (url ? startWorker(url) : null));
  standby = pending;
  pending
    .catch(() => {})
    .then((started) => {
      if (!started && standby === pending) standby = null;
    });
}

// `options`: the worker program's (engine-worker-program.js), for comparisons; the editor takes
// the defaults.
export function prepareEngineWorker(options = {}) {
  if (!program) programOptions = options;
  loadEngine().catch((error) => console.error(error));
  prepareStandbyWorker();
}

// Takes the standby worker, if it started; the next one starts with prepareStandbyWorker.
async function takeStandbyWorker() {
  if (!standby) prepareStandbyWorker();
  const pending = standby;
  standby = null;
  const started = await pending.catch(() => null);
  if (!started) return null;
  if (await started.ready) return started.worker;
  started.worker.terminate();
  return null;
}

function dataUrl(folder) {
  return new URL(`/pdfjs/${folder}/`, document.baseURI).href;
}

// What the editor keeps per engine document: its worker, and the pages whose drawing left out an
// image for its size (zero-based indices).
const engineDocuments = new WeakMap();

// How long a released document's worker may take to answer the engine's own ending (which also
// tidies up the page's side: its fonts and objects) before it is ended regardless.
const RELEASE_GRACE_MS = 400;

// How much the engine asks for at a time from a file read in pieces: a few bridge calls reach a
// typical first page.
const RANGE_CHUNK_BYTES = 256 * 1024;

// The engine's range transport over a file read in pieces (file-source.js): the ranges it asks
// for are read at once, and the whole reading reaches it in order as it goes on. Once the file is
// read whole, the engine has every byte and asks for nothing more.
function rangeTransport(PDFDataRangeTransport, source) {
  const transport = new PDFDataRangeTransport(source.size, null);
  transport.requestDataRange = (begin, end) => {
    source.read(begin, end).then(
      (chunk) => {
        try {
          transport.onDataRange(begin, chunk);
        } catch {
          // The engine stopped waiting for it (the document was ended meanwhile).
        }
      },
      // The reading fails with it, and the opening with that.
      (error) => console.warn('A range of the file was not read', error),
    );
  };
  source.onPiece((chunk) => transport.onDataProgressiveRead(chunk));
  source.complete.then(
    () => transport.onDataProgressiveDone(),
    () => {},
  );
  return transport;
}

// Starts loading a document from bytes that the engine may take over (pass a copy), or from a
// file being read in pieces (a source from file-source.js). Gives { promise, abandon, password }:
// `promise` gives the engine document; `abandon` makes it fail at once and ends the loading and
// its worker (and is harmless once the document is there); `password()` is the password that
// opened it (null when none was asked for).
//
// `askPassword(reason)`, when the file is encrypted and its password to open is not empty, is
// asked for it (reason: 1 the first time, 2 after a wrong one) and gives it, or null to give up,
// which abandons the opening. `knownPassword` is tried first, without asking.
export function openEngineDocument(input, { askPassword = null, knownPassword = null } = {}) {
  let given = null;
  let abandoned = false;
  let task = null;
  let worker = null;
  let refuse = null;
  const refused = new Promise((resolve, reject) => {
    refuse = reject;
  });
  const loading = (async () => {
    const { PDFDataRangeTransport, PDFWorker, getDocument } = await loadEngine();
    const webWorker = await takeStandbyWorker();
    performance.mark('folvo:open:worker');
    if (abandoned) {
      webWorker?.terminate();
      throw new Error('Opening abandoned');
    }
    const leftOut = new Set();
    if (webWorker) {
      webWorker.addEventListener('message', (event) => {
        const index = event.data?.[LEFT_OUT_MESSAGE];
        if (Number.isInteger(index)) leftOut.add(index);
      });
      worker = { webWorker, pdfWorker: new PDFWorker({ port: webWorker }) };
    }
    const source =
      input instanceof Uint8Array
        ? { data: input }
        : {
            range: rangeTransport(PDFDataRangeTransport, input),
            rangeChunkSize: RANGE_CHUNK_BYTES,
            // The whole reading brings the rest; the engine only asks for what it needs now.
            disableAutoFetch: true,
          };
    task = getDocument({
      ...source,
      worker: worker?.pdfWorker,
      cMapUrl: dataUrl('cmaps'),
      cMapPacked: true,
      standardFontDataUrl: dataUrl('standard_fonts'),
      iccUrl: dataUrl('iccs'),
      wasmUrl: dataUrl('wasm'),
      useWasm: false,
      isEvalSupported: false,
      // Fonts come with their names and descriptor flags, for retyped text in the run's look.
      fontExtraProperties: true,
      enableXfa: false,
      maxImageSize: MAX_IMAGE_PIXELS,
      canvasMaxAreaInBytes: MAX_IMAGE_AREA_BYTES,
    });
    let triedKnown = false;
    task.onPassword = (update, reason) => {
      if (abandoned) return;
      if (typeof knownPassword === 'string' && !triedKnown) {
        triedKnown = true;
        given = knownPassword;
        update(knownPassword);
        return;
      }
      const asking = askPassword ? Promise.resolve(askPassword(reason)) : Promise.resolve(null);
      asking.then(
        (password) => {
          if (abandoned) return;
          if (typeof password !== 'string') {
            refuse(Object.assign(new Error('No password given'), { reason: 'password-cancelled' }));
            abandonLoading();
            return;
          }
          given = password;
          update(password);
        },
        (error) => refuse(error),
      );
    };
    const pdfDocument = await task.promise;
    engineDocuments.set(pdfDocument, { worker, leftOut });
    return pdfDocument;
  })();
  refused.catch(() => {});
  function abandonLoading() {
    if (abandoned) return;
    abandoned = true;
    refuse(new Error('Opening abandoned'));
    if (task) endTask(task, worker).catch(() => {});
    // A document that arrives after all is ended too.
    loading.then((pdfDocument) => releaseDocument(pdfDocument)).catch(() => {});
  }
  return {
    promise: Promise.race([loading, refused]),
    abandon: abandonLoading,
    password: () => given,
  };
}

// Loads a document from bytes that the engine may take over (pass a copy).
export function loadDocument(bytes) {
  return openEngineDocument(bytes).promise;
}

// Ends a loading task and its worker. The engine's own ending asks the worker to stop and waits
// for its answer, which a worker busy with a hostile file may not give for minutes: past a short
// grace the worker is ended regardless, which frees its memory at once.
async function endTask(task, worker) {
  if (!worker) {
    // A worker that the engine started itself: only the engine can end it.
    await task.destroy();
    return;
  }
  let timer = null;
  const grace = new Promise((resolve) => {
    timer = setTimeout(resolve, RELEASE_GRACE_MS);
  });
  await Promise.race([task.destroy().catch(() => {}), grace]);
  clearTimeout(timer);
  worker.webWorker.terminate();
  worker.pdfWorker.destroy();
}

// Ends a loaded document: its worker stops and its memory is freed.
export async function releaseDocument(pdfDocument) {
  await endTask(pdfDocument.loadingTask, engineDocuments.get(pdfDocument)?.worker ?? null);
}

// Whether the engine left an image out of the page's drawing for its size (known once the page
// has been drawn, in full or as a thumbnail).
export function imageLeftOut(pdfDocument, pageIndex) {
  return engineDocuments.get(pdfDocument)?.leftOut.has(pageIndex) ?? false;
}

// How many text items of a page are read at most. A page can carry far more runs than anyone can
// pick (a hostile file had 200,000 on one page, which took the engine's worker tens of seconds to
// list); reading stops after this many, in the content's order, and the engine stops listing.
export const MAX_TEXT_ITEMS = 10_000;

// A page's text items, at most `limit`. Read from the engine's text stream with a reader,
// because this web view cannot iterate a stream asynchronously (which the engine's one-call text
// content needs).
export async function readTextItems(page, limit = MAX_TEXT_ITEMS) {
  const reader = page.streamTextContent().getReader();
  const items = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return items;
    for (const item of value.items) {
      if (items.length >= limit) {
        reader.cancel().catch(() => {});
        return items;
      }
      items.push(item);
    }
  }
}

// The fill colour of every show operation of `page`, in drawing order (run-colors.js). The
// engine keeps the operator list of the page it has drawn, so this reads no content again.
export async function readShownTextColors(page) {
  const { OPS } = await loadEngine();
  const { fnArray, argsArray } = await page.getOperatorList();
  return shownTextColors(fnArray, argsArray, OPS);
}
