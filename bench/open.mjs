// Open-to-first-page-drawn in the shell, side by side in one run with
//   (a) a bare page that only sets up the same PDF engine (web/editor/pdf-engine.js: same PDF.js,
//       options and worker) and draws page 1 at the editor's CSS width, built here with its own
//       small Vite build into the build folder, served from a loopback HTTP server under the
//       program's content security policy and loaded in the same shell window;
//   (b) poppler's `pdftoppm -f 1 -l 1` at the same pixel width;
// and, to show what the editor's time goes into, the editor with its page list hidden (no
// thumbnail drawn beside the first page).
// Files: the largest corpus files and a generated 1,000-page document. Then the peak memory of
// the shell's processes (program, web process, network process) with each file open, each in a
// fresh shell.
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/open.mjs [runs] [corpus numbers…]
// Each page is loaded afresh for every run, so every run includes starting the engine's worker.
// Times are milliseconds from the file input's change event: "loaded" when the document is
// loaded (editor: status "Renderizando página 1…"), "drawn" when page 1 is drawn (editor: status
// "Página 1 de N", after the page's text runs are read too; bare page: the render finished).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, extname, join, normalize, resolve, sep } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { PDFDocument, StandardFonts, rgb } from 'pdf-lib';
import { build } from 'vite';
import { appOrigin, buildDir, makeProfile, projectRoot, startShell } from '../tests/e2e/harness.mjs';
import { corpusFile, sampleShellMemory } from '../tests/e2e/corpus-harness.mjs';

const runs = Number(process.argv[2] || 5);
const chosen = process.argv.slice(3).map(Number);
const LARGEST = [44, 25, 26, 47, 40];
const MEMORY_EXTRA = [41];
const CONTENT_SECURITY_POLICY = "default-src 'self'; img-src 'self' asset: blob: data:; "
  + "style-src 'self' 'unsafe-inline'; script-src 'self'; worker-src 'self' blob:; connect-src 'self'";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function generateLongDocument(folder, pageCount = 1000) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const line = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt.';
  for (let number = 1; number <= pageCount; number += 1) {
    const page = pdf.addPage([612, 792]);
    page.drawText(`Página ${number} de ${pageCount}`, { x: 56, y: 730, size: 20, font, color: rgb(0.1, 0.1, 0.3) });
    for (let row = 0; row < 36; row += 1) {
      page.drawText(`${row + 1}. ${line}`, { x: 56, y: 690 - row * 18, size: 10, font });
    }
  }
  const path = join(folder, 'generated-1000-pages.pdf');
  writeFileSync(path, await pdf.save());
  return path;
}

async function buildBarePage() {
  const outDir = join(buildDir, 'bench', 'bare-web');
  process.env.FOLVO_BARE_OUT = outDir;
  await build({ configFile: join(projectRoot, 'bench', 'bare', 'vite.config.js'), logLevel: 'warn' });
  return outDir;
}

// The bare page from its build folder and the engine's data files from the program's front-end
// build (/pdfjs/…), as the app scheme serves them, with the program's page policy.
async function serveBarePage(bareRoot) {
  const roots = [['/pdfjs/', join(buildDir, 'web')], ['/', bareRoot]];
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript' };
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const [, root] = roots.find(([prefix]) => path.startsWith(prefix));
    let file = normalize(join(root, path === '/' ? '/index.html' : path));
    try {
      if (!file.startsWith(resolve(root) + sep)) throw new Error('outside');
      if (statSync(file).isDirectory()) file = join(file, 'index.html');
      const headers = { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' };
      if (extname(file) === '.html') headers['Content-Security-Policy'] = CONTENT_SECURITY_POLICY;
      response.writeHead(200, headers);
      response.end(readFileSync(file));
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

async function waitForValue(driver, script, timeoutMs = 180000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await driver.executeScript(script);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`no result within ${timeoutMs} ms`);
    await delay(25);
  }
}

const editorProbe = `window.benchResult = null;
  let started = 0;
  let loaded = 0;
  document.addEventListener('change', (event) => {
    if (event.target.id === 'fileInput') started = performance.now();
  }, true);
  const status = document.querySelector('#statusText');
  const canvas = document.querySelector('#pdfCanvas');
  new MutationObserver(() => {
    const text = status.textContent;
    if (!loaded && text.startsWith('Renderizando página 1')) loaded = performance.now();
    if (/^Página 1 de \\d+$/.test(text)) {
      window.benchResult = { loadedMs: loaded - started, drawnMs: performance.now() - started,
        width: canvas.width, cssWidth: parseFloat(canvas.style.width) };
    } else if (text === 'Error al abrir el documento') {
      window.benchResult = { error: text };
    }
  }).observe(status, { childList: true, characterData: true, subtree: true });`;

// With `withoutThumbnails` the page list is hidden, so that no thumbnail comes into view and none
// is drawn: this shows how much of the editor's time goes into its thumbnails.
async function timeEditor(driver, path, { withoutThumbnails = false } = {}) {
  await driver.get(`${appOrigin}/editor/`);
  await waitForValue(driver, "return document.querySelector('#canvasStage').dataset.tool === 'select'");
  await driver.executeScript(editorProbe);
  if (withoutThumbnails) {
    await driver.executeScript(`const style = document.createElement('style');
      style.textContent = '#pageList { display: none }';
      document.head.append(style);`);
  }
  await driver.findElement({ css: '#fileInput' }).sendKeys(path);
  return waitForValue(driver, 'return window.benchResult');
}

async function timeBarePage(driver, origin, path, cssWidth) {
  await driver.get(`${origin}/?width=${cssWidth}`);
  await waitForValue(driver, "return document.documentElement.dataset.ready === 'true'");
  await driver.findElement({ css: '#fileInput' }).sendKeys(path);
  return waitForValue(driver, 'return window.benchResult');
}

function timePdftoppm(path, pixelWidth) {
  return new Promise((done) => {
    const started = process.hrtime.bigint();
    const child = spawn('pdftoppm', ['-f', '1', '-l', '1', '-scale-to-x', String(pixelWidth), '-scale-to-y', '-1', path],
      { stdio: 'ignore' });
    const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
    child.once('exit', (code) => {
      clearTimeout(timer);
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      done(code === 0 ? { drawnMs: ms } : { error: `exit ${code}` });
    });
  });
}

async function peakMemoryWithFileOpen(path) {
  const profile = makeProfile();
  const shell = await startShell(profile);
  try {
    await shell.driver.get(`${appOrigin}/editor/`);
    await waitForValue(shell.driver, "return document.querySelector('#canvasStage').dataset.tool === 'select'");
    const before = sampleShellMemory(profile).stop();
    const sampler = sampleShellMemory(profile, 50);
    await shell.driver.findElement({ css: '#fileInput' }).sendKeys(path);
    const status = await waitForValue(shell.driver, `const text = document.querySelector('#statusText').textContent;
      return text === 'Documento listo' || text === 'Error al abrir el documento' ? text : null;`);
    await delay(3000); // thumbnails in view are drawn after the first page
    return { status, before, after: sampler.stop() };
  } finally {
    await shell.quit();
    profile.remove();
  }
}

const work = mkdtempSync(join(tmpdir(), 'folvo-open-bench-'));
let server = null;
let shell = null;
let profile = null;
try {
  const files = (chosen.length ? chosen : LARGEST).map((number) => corpusFile(number));
  files.push(await generateLongDocument(work));
  server = await serveBarePage(await buildBarePage());
  profile = makeProfile();
  shell = await startShell(profile);
  const { driver } = shell;

  // Warm-up (system caches, the shell's first start of each page); also gives the CSS width at
  // which the editor fits pages in this window.
  const warm = await timeEditor(driver, files[0]);
  const cssWidth = warm.cssWidth;
  await timeBarePage(driver, server.origin, files[0], cssWidth);
  console.log(`window ${await driver.executeScript('return `${innerWidth}×${innerHeight}`')}, `
    + `page width ${cssWidth} CSS px, ${runs} runs per file, order rotated each run`);

  const rows = [];
  for (const path of files) {
    const times = { editor: [], bare: [], pdftoppm: [], editorLoaded: [], bareLoaded: [], noThumbnails: [] };
    let pixelWidth = Math.floor(cssWidth);
    const failures = new Set();
    const measure = {
      editor: async () => {
        const result = await timeEditor(driver, path);
        if (result.error) { failures.add('editor'); return; }
        pixelWidth = result.width;
        times.editor.push(result.drawnMs);
        times.editorLoaded.push(result.loadedMs);
      },
      noThumbnails: async () => {
        const result = await timeEditor(driver, path, { withoutThumbnails: true });
        if (result.error || result.cssWidth !== cssWidth) { failures.add('editor without thumbnails'); return; }
        times.noThumbnails.push(result.drawnMs);
      },
      bare: async () => {
        const result = await timeBarePage(driver, server.origin, path, cssWidth);
        if (result.error) { failures.add('bare'); return; }
        times.bare.push(result.drawnMs);
        times.bareLoaded.push(result.loadedMs);
      },
      pdftoppm: async () => {
        const result = await timePdftoppm(path, pixelWidth);
        if (result.error) { failures.add('pdftoppm'); return; }
        times.pdftoppm.push(result.drawnMs);
      },
    };
    const order = ['editor', 'bare', 'pdftoppm', 'noThumbnails'];
    for (let run = 0; run < runs; run += 1) {
      for (let i = 0; i < order.length; i += 1) await measure[order[(run + i) % order.length]]();
    }
    const m = (key) => (times[key].length ? median(times[key]) : NaN);
    rows.push({
      file: basename(path),
      bytes: statSync(path).size,
      editor: m('editor'),
      editorLoaded: m('editorLoaded'),
      bare: m('bare'),
      bareLoaded: m('bareLoaded'),
      pdftoppm: m('pdftoppm'),
      noThumbnails: m('noThumbnails'),
      failures: [...failures],
    });
    const row = rows.at(-1);
    console.log(`${row.file} (${(row.bytes / 1048576).toFixed(2)} MB): editor ${row.editor.toFixed(0)} ms `
      + `(loaded ${row.editorLoaded.toFixed(0)}), bare PDF.js ${row.bare.toFixed(0)} ms (loaded ${row.bareLoaded.toFixed(0)}), `
      + `pdftoppm ${row.pdftoppm.toFixed(0)} ms; editor/bare ${(row.editor / row.bare).toFixed(2)}, `
      + `editor/pdftoppm ${(row.editor / row.pdftoppm).toFixed(2)}; `
      + `editor with no thumbnails drawn ${row.noThumbnails.toFixed(0)} ms (${(row.noThumbnails / row.bare).toFixed(2)} × bare)`
      + `${row.failures.length ? `; failed: ${row.failures.join(', ')}` : ''}`);
  }
  await shell.quit();
  profile.remove();
  shell = null;

  console.log('\nPeak memory of the shell\'s processes with the file open (fresh shell each):');
  for (const path of [...files, ...MEMORY_EXTRA.map((number) => corpusFile(number))]) {
    const { status, before, after } = await peakMemoryWithFileOpen(path);
    const web = after.processes.find((p) => p.name.startsWith('WebKitWebProces'));
    console.log(`${basename(path)}: ${status}; before opening ${before.sampledPeakMiB.toFixed(0)} MiB, `
      + `sampled peak ${after.sampledPeakMiB.toFixed(0)} MiB, sum of high-water marks ${after.highWaterMiB.toFixed(0)} MiB `
      + `(web process ${web ? web.peakMiB.toFixed(0) : '?'} MiB), after ${after.processes.reduce((s, p) => s + p.rssMiB, 0).toFixed(0)} MiB`);
  }
} finally {
  await shell?.quit();
  profile?.remove();
  server?.close();
  rmSync(work, { recursive: true, force: true });
}
