// Open to first page drawn, all side by side in one run:
//   - the editor and the bare PDF.js page (bench/bare: the editor's PDF engine set-up from
//     web/editor/document/pdf-engine.js and nothing else, drawing page 1 at the editor's CSS width), both
//     served the same way: in the shell through the app protocol (the bench build serves the bare
//     page under folvopdf://app/bench/bare/; the shipped table never carries it), in Chromium from
//     the same loopback web server as the editor;
//   - in the shell as shipped, in the shell on WebKit's accelerated path (FOLVO_RENDERING=gpu,
//     what the program did before choosing), and in Chromium running the same bundle;
//   - poppler's `pdftoppm -f 1 -l 1` at the shell editor's pixel width;
//   - the editor with its page list hidden (no thumbnail drawn beside the first page), to show
//     what the editor's time goes into.
// Then the peak memory of the shell's processes (program, web process, network process) with
// each file open, each in a fresh shell (the automation build, as shipped otherwise).
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/open.mjs [runs] [corpus numbers…]
// Environment: FOLVO_BENCH_ENGINES (default "shell,shell-gpu,chromium"), FOLVO_BENCH_MEMORY=0 to
// leave out the memory part. Each page is loaded afresh for every run, and the order of the
// measurements turns each run. Times are milliseconds from the file input's change event:
// "loaded" when the document is loaded (editor: status "Renderizando página 1…"), "drawn" when
// page 1 is drawn (editor: status "Página 1 de N", after the page's text runs are read too; bare
// page: the render finished).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { appOrigin, makeProfile, startShell } from '../tests/e2e/harness.mjs';
import { corpusFile, sampleShellMemory } from '../tests/e2e/corpus-harness.mjs';
import {
  buildBenchPages,
  generateLongDocument,
  loadEditor,
  median,
  ms,
  ratio,
  startBenchEngine,
  waitForValue,
} from './common.mjs';

const runs = Number(process.argv[2] || 5);
const chosen = process.argv.slice(3).map(Number);
const LARGEST = [44, 25, 26, 47, 40];
const MEMORY_EXTRA = [41];
const engineNames = (process.env.FOLVO_BENCH_ENGINES || 'shell,shell-gpu,chromium').split(',');
const withMemory = process.env.FOLVO_BENCH_MEMORY !== '0';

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
async function timeEditor(engine, path, { withoutThumbnails = false } = {}) {
  const { driver } = engine;
  await loadEditor(engine);
  await driver.executeScript(editorProbe);
  if (withoutThumbnails) {
    await driver.executeScript(`const style = document.createElement('style');
      style.textContent = '#pageList { display: none }';
      document.head.append(style);`);
  }
  await driver.findElement({ css: '#fileInput' }).sendKeys(path);
  return waitForValue(driver, 'return window.benchResult');
}

// With `engineJpeg` the bare page leaves JPEG images to the engine's own decoder (what the
// shell did before it decoded them through createImageBitmap).
async function timeBarePage(engine, path, cssWidth, { engineJpeg = false } = {}) {
  const { driver } = engine;
  await driver.get(`${engine.bareUrl}?width=${cssWidth}${engineJpeg ? '&jpeg=engine' : ''}`);
  await waitForValue(driver, "return document.documentElement.dataset.ready === 'true'");
  await driver.findElement({ css: '#fileInput' }).sendKeys(path);
  return waitForValue(driver, 'return window.benchResult');
}

function timePdftoppm(path, pixelWidth) {
  return new Promise((done) => {
    const started = process.hrtime.bigint();
    const child = spawn(
      'pdftoppm',
      ['-f', '1', '-l', '1', '-scale-to-x', String(pixelWidth), '-scale-to-y', '-1', path],
      { stdio: 'ignore' },
    );
    const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
    child.once('exit', (code) => {
      clearTimeout(timer);
      const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
      done(code === 0 ? { drawnMs: elapsed } : { error: `exit ${code}` });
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
    const status = await waitForValue(
      shell.driver,
      `const text = document.querySelector('#statusText').textContent;
      return text === 'Documento listo' || text === 'Error al abrir el documento' ? text : null;`,
    );
    await delay(3000); // thumbnails in view are drawn after the first page
    return { status, before, after: sampler.stop() };
  } finally {
    await shell.quit();
    profile.remove();
  }
}

const work = mkdtempSync(join(tmpdir(), 'folvo-open-bench-'));
const engines = [];
try {
  const files = (chosen.length ? chosen : LARGEST).map((number) => corpusFile(number));
  files.push(await generateLongDocument(work));
  await buildBenchPages();
  for (const name of engineNames) engines.push(await startBenchEngine(name));

  // Warm-up (system caches, each engine's first start of each page); also gives the CSS width at
  // which the editor fits pages in each window.
  const cssWidth = {};
  for (const engine of engines) {
    const warm = await timeEditor(engine, files[0]);
    if (warm.error) throw new Error(`${engine.label}: the warm-up opening failed`);
    cssWidth[engine.name] = warm.cssWidth;
    await timeBarePage(engine, files[0], warm.cssWidth);
    const size = await engine.driver.executeScript('return `${innerWidth}×${innerHeight}`');
    console.log(
      `${engine.label}: window ${size}, page width ${warm.cssWidth} CSS px` +
        `${engine.drawing ? `; ${engine.drawing}` : ''}`,
    );
  }
  console.log(`${runs} runs per file, order turned each run\n`);

  const rows = [];
  for (const path of files) {
    const times = {};
    const failures = new Set();
    const record = (key, value) => {
      (times[key] ??= []).push(value);
    };
    let pixelWidth = Math.floor(cssWidth[engines[0].name]);
    const measurements = [];
    for (const engine of engines) {
      measurements.push(async () => {
        const result = await timeEditor(engine, path);
        if (result.error) {
          failures.add(`${engine.name} editor`);
          return;
        }
        if (engine === engines[0]) pixelWidth = result.width;
        record(`${engine.name} editor`, result.drawnMs);
        record(`${engine.name} editor loaded`, result.loadedMs);
      });
      measurements.push(async () => {
        const result = await timeEditor(engine, path, { withoutThumbnails: true });
        if (result.error) {
          failures.add(`${engine.name} editor without thumbnails`);
          return;
        }
        record(`${engine.name} no thumbnails`, result.drawnMs);
      });
      measurements.push(async () => {
        const result = await timeBarePage(engine, path, cssWidth[engine.name]);
        if (result.error) {
          failures.add(`${engine.name} bare`);
          return;
        }
        record(`${engine.name} bare`, result.drawnMs);
        record(`${engine.name} bare loaded`, result.loadedMs);
      });
      if (engine.name.startsWith('shell')) {
        measurements.push(async () => {
          const result = await timeBarePage(engine, path, cssWidth[engine.name], { engineJpeg: true });
          if (result.error) {
            failures.add(`${engine.name} bare with the engine's JPEG decoder`);
            return;
          }
          record(`${engine.name} bare engine JPEG`, result.drawnMs);
        });
      }
    }
    measurements.push(async () => {
      const result = await timePdftoppm(path, pixelWidth);
      if (result.error) {
        failures.add('pdftoppm');
        return;
      }
      record('pdftoppm', result.drawnMs);
    });
    for (let run = 0; run < runs; run += 1) {
      for (let i = 0; i < measurements.length; i += 1) await measurements[(run + i) % measurements.length]();
    }
    const m = (key) => median(times[key] ?? []);
    const row = { file: basename(path), bytes: statSync(path).size, medians: {} };
    for (const key of Object.keys(times)) row.medians[key] = m(key);
    rows.push(row);
    console.log(`${row.file} (${(row.bytes / 1048576).toFixed(2)} MB), medians; pdftoppm ${ms(m('pdftoppm'))}`);
    for (const engine of engines) {
      const editor = m(`${engine.name} editor`);
      const bare = m(`${engine.name} bare`);
      console.log(
        `  ${engine.label.padEnd(38)} editor ${ms(editor).padStart(8)} (loaded ${ms(m(`${engine.name} editor loaded`))}), ` +
          `bare PDF.js ${ms(bare).padStart(8)} (loaded ${ms(m(`${engine.name} bare loaded`))}); ` +
          `editor/bare ${ratio(editor, bare)}, editor/pdftoppm ${ratio(editor, m('pdftoppm'))}; ` +
          `no thumbnails ${ms(m(`${engine.name} no thumbnails`))}` +
          (times[`${engine.name} bare engine JPEG`]
            ? `; bare with the engine's JPEG decoder ${ms(m(`${engine.name} bare engine JPEG`))}`
            : ''),
      );
    }
    const shell = m('shell editor');
    if (engineNames.includes('chromium')) {
      console.log(
        `  shell/Chromium: editor ${ratio(shell, m('chromium editor'))}, bare ${ratio(m('shell bare'), m('chromium bare'))} ` +
          `(with the engine's JPEG decoder ${ratio(m('shell bare engine JPEG'), m('chromium bare'))})` +
          `${
            engineNames.includes('shell-gpu')
              ? `; shell as shipped/before: editor ${ratio(shell, m('shell-gpu editor'))}, ` +
                `bare ${ratio(m('shell bare'), m('shell-gpu bare'))}`
              : ''
          }`,
      );
    }
    if (failures.size) console.log(`  failed: ${[...failures].join(', ')}`);
  }
  for (const engine of engines.splice(0)) await engine.stop();

  if (withMemory) {
    console.log("\nPeak memory of the shell's processes with the file open (fresh shell each, as shipped):");
    for (const path of [...files, ...MEMORY_EXTRA.map((number) => corpusFile(number))]) {
      const { status, before, after } = await peakMemoryWithFileOpen(path);
      const web = after.processes.find((p) => p.name.startsWith('WebKitWebProces'));
      console.log(
        `${basename(path)}: ${status}; before opening ${before.sampledPeakMiB.toFixed(0)} MiB, ` +
          `sampled peak ${after.sampledPeakMiB.toFixed(0)} MiB, sum of high-water marks ${after.highWaterMiB.toFixed(0)} MiB ` +
          `(web process ${web ? web.peakMiB.toFixed(0) : '?'} MiB), after ${after.processes.reduce((s, p) => s + p.rssMiB, 0).toFixed(0)} MiB`,
      );
    }
  }
} finally {
  for (const engine of engines) await engine.stop();
  rmSync(work, { recursive: true, force: true });
}
