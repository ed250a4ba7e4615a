// The local library's cost to the page, in the shell and in Chromium side by side in one run,
// measured in the real editor page (the app scheme in the shell, the built assets over HTTP in
// Chromium):
//   1. Snapshots of a 5 MB and a 50 MB document: the import snapshot that follows opening the file
//      (new bytes for the library's worker) and the snapshot of an edit (the same bytes): the time
//      until both of its writes (document record and revision) have completed, and the longest
//      stall of the page meanwhile, measured in the page by a requestAnimationFrame probe (the
//      longest gap between two frames) and a setTimeout(0) probe (the longest gap between two
//      tasks). The end of the writes is seen by counting the document's revisions (keys only).
//   2. Opening "Mis PDFs" with 20 stored documents of 5 MB: the time from the click until the
//      dialog is open, and the longest stall meanwhile. The documents are written as a version-1
//      database (no summary records), so the first run includes the upgrade that makes them.
// A stall is the page not drawing or answering: the target is none over 100 ms.
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/snapshot.mjs [runs]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib';
import { By } from 'selenium-webdriver';
import { appOrigin, inPage, makeProfile, serveWebOutput, startChromium, startShell } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] || 3);
// 0: the same page without its bulk, written in one piece: its import shows what the opening's
// own last steps (the first drawing of the page and what follows it) cost in the same window,
// which every import shares, so the larger sizes' excess over it is the library's.
const SIZES_MB = [0, 5, 50];
const LIBRARY_DOCUMENTS = 20;
const LIBRARY_DOCUMENT_MB = 5;

// Installed in the page: bytes that do not compress, a stall probe that keeps every gap over
// 20 ms with its time, and a watcher of a document's revision count.
const probeScript = `
window.benchBytes = (megabytes, seed) => {
  const bytes = new Uint8Array(megabytes * 1048576);
  const words = new Uint32Array(bytes.buffer);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < words.length; i += 1) {
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
    words[i] = x >>> 0;
  }
  return bytes;
};
window.benchGaps = { frames: [], tasks: [], running: true };
(() => {
  const gaps = window.benchGaps;
  let lastFrame = performance.now();
  let lastTask = lastFrame;
  const frame = () => {
    const now = performance.now();
    if (now - lastFrame > 20) gaps.frames.push([lastFrame, now]);
    lastFrame = now;
    if (gaps.running) requestAnimationFrame(frame);
  };
  const task = () => {
    const now = performance.now();
    if (now - lastTask > 20) gaps.tasks.push([lastTask, now]);
    lastTask = now;
    if (gaps.running) setTimeout(task, 0);
  };
  requestAnimationFrame(frame);
  setTimeout(task, 0);
})();
// The longest gap that overlaps [from, to].
window.benchWorst = (from, to) => {
  const worst = (list) => Math.max(0, ...list.filter(([a, b]) => b >= from && a <= to).map(([a, b]) => b - a));
  return { frameGap: worst(window.benchGaps.frames), taskGap: worst(window.benchGaps.tasks) };
};
window.benchRevisions = (id) => new Promise((resolve) => {
  const request = indexedDB.open('folvopdf-local');
  // Looking must not create the database before the editor does.
  request.onupgradeneeded = () => request.transaction.abort();
  request.onsuccess = () => {
    const database = request.result;
    const count = database.transaction('revisions').objectStore('revisions').index('documentId').count(id);
    count.onsuccess = () => { database.close(); resolve(count.result); };
    count.onerror = () => { database.close(); resolve(0); };
  };
  request.onerror = () => resolve(0);
});
// Resolves with the time at which the document has \`count\` revisions.
window.benchWhenRevisions = async (id, count) => {
  while ((await window.benchRevisions(id)) < count) await new Promise((done) => setTimeout(done, 25));
  return performance.now();
};`;

// A PDF of `megabytes` MB: one page with the word "Volumen" and a stream of noise.
async function bulkyPdf(megabytes) {
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([612, 792]);
  page.drawText('Volumen', { x: 72, y: 700, size: 30, font: await pdf.embedFont(StandardFonts.Helvetica) });
  const noise = new Uint8Array(megabytes * 1048576);
  const words = new Uint32Array(noise.buffer);
  let x = 12345;
  for (let i = 0; i < words.length; i += 1) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    words[i] = x >>> 0;
  }
  pdf.context.register(pdf.context.stream(noise));
  return pdf.save();
}

async function waitForValue(driver, script, timeoutMs = 300000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await driver.executeScript(script);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`no result within ${timeoutMs} ms`);
    await delay(25);
  }
}

async function freshEditor(driver, url) {
  await driver.get(url);
  await waitForValue(driver, "return document.querySelector('#canvasStage').dataset.tool === 'select'");
  await driver.executeScript(probeScript);
}

// Opens the file, then times its import snapshot (from "Documento listo") and the snapshot of one
// edit (from 700 ms after it).
async function timeSnapshots(driver, url, path) {
  await freshEditor(driver, url);
  await inPage(driver, () => {
    const status = document.querySelector('#statusText');
    window.benchReady = 0;
    new MutationObserver(() => {
      if (!window.benchReady && status.textContent === 'Documento listo') window.benchReady = performance.now();
    }).observe(status, { childList: true, characterData: true, subtree: true });
  });
  await driver.findElement(By.css('#fileInput')).sendKeys(path);
  const id = await waitForValue(driver, 'return new URL(location.href).searchParams.get("doc")');
  const imported = await inPage(
    driver,
    async (doc) => {
      const written = await window.benchWhenRevisions(doc, 1);
      await new Promise((done) => setTimeout(done, 150));
      return { ms: written - window.benchReady, ...window.benchWorst(window.benchReady, written) };
    },
    id,
  );
  await waitForValue(
    driver,
    "return document.querySelector('#renderState').hidden && !document.querySelector('#openButton').disabled",
  );
  await driver.findElement(By.css('[data-tool="text"]')).click();
  await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Volumen"]')).click();
  await delay(500);
  const edited = await inPage(
    driver,
    async (doc) => {
      const field = document.querySelector('#annotationText');
      field.value += ' 2';
      field.dispatchEvent(new Event('input', { bubbles: true }));
      const due = performance.now() + 700;
      const written = await window.benchWhenRevisions(doc, 2);
      await new Promise((done) => setTimeout(done, 150));
      return { ms: written - due, ...window.benchWorst(due, written) };
    },
    id,
  );
  return { imported, edited };
}

// Fills the editor's library with `count` documents of `megabytes` each, written as the store of
// version 1 kept them, one transaction per document.
function fillLibrary(count, megabytes) {
  return new Promise((done, fail) => {
    const request = indexedDB.open('folvopdf-local', 1);
    request.onupgradeneeded = () => {
      const database = request.result;
      database.createObjectStore('documents', { keyPath: 'id' });
      database
        .createObjectStore('revisions', { keyPath: 'id', autoIncrement: true })
        .createIndex('documentId', 'documentId');
    };
    request.onerror = () => fail(request.error);
    request.onsuccess = async () => {
      const database = request.result;
      try {
        for (let n = 0; n < count; n += 1) {
          const transaction = database.transaction('documents', 'readwrite');
          const time = Date.now() - n * 60000;
          transaction.objectStore('documents').put({
            id: `bench-${n}`,
            name: `documento-${String(n + 1).padStart(2, '0')}.pdf`,
            bytes: window.benchBytes(megabytes, n + 1),
            annotations: '[]',
            page: 0,
            pages: 8,
            createdAt: time,
            updatedAt: time,
          });
          await new Promise((ok, bad) => {
            transaction.oncomplete = ok;
            transaction.onabort = () => bad(transaction.error);
          });
        }
        database.close();
        done(count);
      } catch (error) {
        database.close();
        fail(error);
      }
    };
  });
}

async function openLibraryTimed() {
  const dialog = document.querySelector('#libraryDialog');
  if (dialog.open) dialog.close();
  await new Promise((done) => setTimeout(done, 300));
  const started = performance.now();
  document.querySelector('#libraryButton').click();
  while (!dialog.open) await new Promise((done) => setTimeout(done, 0));
  const opened = performance.now();
  await new Promise((done) => setTimeout(done, 150));
  const rows = document.querySelectorAll('#localDocumentList .local-document-row').length;
  return { ms: opened - started, rows, ...window.benchWorst(started, opened + 100) };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const worst = (values) => Math.max(...values);
const f = (ms) => `${ms.toFixed(0).padStart(6)} ms`;
const line = (label, samples, what) =>
  `  ${label.padEnd(30)} ${what} ${f(median(samples.map((s) => s.ms)))} (worst ${f(worst(samples.map((s) => s.ms)))})` +
  `   frame gap ${f(median(samples.map((s) => s.frameGap)))} (worst ${f(worst(samples.map((s) => s.frameGap)))})` +
  `   task gap ${f(median(samples.map((s) => s.taskGap)))} (worst ${f(worst(samples.map((s) => s.taskGap)))})`;

const work = mkdtempSync(join(tmpdir(), 'folvo-snapshot-bench-'));
const webServer = await serveWebOutput();
const engines = {};
const profiles = [];
try {
  const files = {};
  for (const size of SIZES_MB) {
    files[size] = join(work, `volumen-${size}mb.pdf`);
    writeFileSync(files[size], await bulkyPdf(size));
  }
  const profile = makeProfile();
  profiles.push(profile);
  const shell = await startShell(profile);
  engines.shell = { driver: shell.driver, quit: () => shell.quit(), editor: `${appOrigin}/editor/` };
  const chromium = await startChromium({ width: 1280, height: 820 });
  engines.chromium = { driver: chromium.driver, quit: () => chromium.quit(), editor: webServer.url('/editor/') };

  const results = { snapshot: {}, library: {} };
  for (const [name, { driver, editor }] of Object.entries(engines)) {
    await driver.manage().setTimeouts({ script: 600000 });
    await timeSnapshots(driver, editor, files[SIZES_MB[0]]); // warm-up
    for (const size of SIZES_MB) {
      const imported = [];
      const edited = [];
      for (let run = 0; run < runs; run += 1) {
        const sample = await timeSnapshots(driver, editor, files[size]);
        imported.push(sample.imported);
        edited.push(sample.edited);
      }
      results.snapshot[`${name} ${size} MB import`] = imported;
      results.snapshot[`${name} ${size} MB edit`] = edited;
    }
  }

  for (const [name, { driver, editor }] of Object.entries(engines)) {
    await freshEditor(driver, editor);
    // An empty library first, then the documents.
    await inPage(
      driver,
      () =>
        new Promise((resolve) => {
          const request = indexedDB.deleteDatabase('folvopdf-local');
          request.onsuccess = () => resolve();
          request.onerror = () => resolve();
          request.onblocked = () => resolve();
        }),
    );
    await inPage(driver, fillLibrary, LIBRARY_DOCUMENTS, LIBRARY_DOCUMENT_MB);
    await freshEditor(driver, editor);
    const samples = [];
    for (let run = 0; run < runs; run += 1) samples.push(await inPage(driver, openLibraryTimed));
    if (samples.some((s) => s.rows !== LIBRARY_DOCUMENTS))
      throw new Error(`${name}: the library listed ${samples.map((s) => s.rows)}`);
    results.library[name] = samples;
  }

  console.log(
    `snapshots: both writes completed; longest gap between frames / between tasks meanwhile (median and worst of ${runs} runs)`,
  );
  for (const [label, samples] of Object.entries(results.snapshot)) console.log(line(label, samples, 'write'));
  console.log(
    `opening "Mis PDFs" with ${LIBRARY_DOCUMENTS} stored documents of ${LIBRARY_DOCUMENT_MB} MB, click to open dialog`,
  );
  for (const [label, samples] of Object.entries(results.library)) console.log(line(label, samples, 'open '));
} finally {
  for (const engine of Object.values(engines)) await engine.quit();
  await webServer.close();
  for (const profile of profiles) profile.remove();
  rmSync(work, { recursive: true, force: true });
}
