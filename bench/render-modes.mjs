// How the web view's drawing settings change PDF.js's drawing, beside Chromium running the same
// bundle: the shell as shipped (it asks the display's GL renderer: under Xvfb llvmpipe, so it
// draws on the CPU), the shell on WebKit's accelerated path (FOLVO_RENDERING=gpu, WebKit's
// default and what the program did before choosing), that path with WebKit's own switches
// WEBKIT_DISABLE_COMPOSITING_MODE=1 and WEBKIT_SKIA_ENABLE_CPU_RENDERING=1, and Chromium.
//
// In the editor page of each, PDF.js (the bundle's own module and worker) loads a file and, page
// by page at 816 CSS px wide: reads the page's operator list (the worker's parsing, fonts and
// image decoding: "parse"), draws it on a canvas in the page ("draw"), and waits two animation
// frames ("frame": the drawing reaches the screen). Files: corpus 44 pages 1–6, corpus 47 pages
// 1 and 3–6 (its page 2, a 9000 × 9000 scan, takes tens of seconds in every engine; add it with
// FOLVO_BENCH_ALL_PAGES=1), a generated 1,000-page file pages 1–6. Rounds turn the order.
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/render-modes.mjs [rounds]
// FOLVO_BENCH_MODES picks variants (default all: shell,shell-gpu,no-compositing,skia-cpu,chromium).
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { buildDir, inPage } from '../tests/e2e/harness.mjs';
import { corpusFile } from '../tests/e2e/corpus-harness.mjs';
import { buildBenchPages, generateLongDocument, loadEditor, median, ms, ratio, startBenchEngine } from './common.mjs';

const rounds = Number(process.argv[2] || 3);
const allPages = process.env.FOLVO_BENCH_ALL_PAGES === '1';
const MODES = {
  shell: { engine: 'shell', label: 'shell as shipped (auto)' },
  'shell-gpu': { engine: 'shell-gpu', label: 'shell, FOLVO_RENDERING=gpu (before)' },
  'no-compositing': {
    engine: 'shell-gpu',
    label: 'gpu + WEBKIT_DISABLE_COMPOSITING_MODE=1',
    env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  },
  'skia-cpu': {
    engine: 'shell-gpu',
    label: 'gpu + WEBKIT_SKIA_ENABLE_CPU_RENDERING=1',
    env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' },
  },
  chromium: { engine: 'chromium', label: 'Chromium, same bundle' },
};
const modeNames = (process.env.FOLVO_BENCH_MODES || Object.keys(MODES).join(',')).split(',');

const asset = (prefix) =>
  `/assets/${readdirSync(join(buildDir, 'web', 'assets')).find((name) => name.startsWith(prefix))}`;

async function drawPages(engine, path, pages) {
  const { driver } = engine;
  await loadEditor(engine);
  await driver.executeScript(`const input = document.createElement('input');
    input.type = 'file'; input.id = 'benchInput'; document.body.append(input);`);
  await driver.findElement({ css: '#benchInput' }).sendKeys(path);
  return inPage(
    driver,
    async (engineUrl, workerUrl, wanted) => {
      const pdfjs = await import(engineUrl);
      pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
      const input = document.querySelector('#benchInput');
      const data = new Uint8Array(await input.files[0].arrayBuffer());
      input.remove();
      const task = pdfjs.getDocument({
        data,
        isEvalSupported: false,
        useWasm: false,
        cMapUrl: '/pdfjs/cmaps/',
        cMapPacked: true,
        standardFontDataUrl: '/pdfjs/standard_fonts/',
        iccUrl: '/pdfjs/iccs/',
      });
      const pdfDocument = await task.promise;
      const canvas = document.createElement('canvas');
      canvas.style.cssText = 'position: fixed; left: 0; top: 0; z-index: 99';
      document.body.append(canvas);
      const times = [];
      try {
        for (const number of wanted.filter((n) => n <= pdfDocument.numPages)) {
          const page = await pdfDocument.getPage(number);
          const viewport = page.getViewport({ scale: 816 / page.getViewport({ scale: 1 }).width });
          canvas.width = Math.floor(viewport.width);
          canvas.height = Math.floor(viewport.height);
          canvas.style.width = `${viewport.width}px`;
          const t0 = performance.now();
          await page.getOperatorList();
          const t1 = performance.now();
          await page.render({ canvasContext: canvas.getContext('2d'), viewport }).promise;
          const t2 = performance.now();
          await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
          times.push({ page: number, parse: t1 - t0, draw: t2 - t1, frame: performance.now() - t2 });
        }
      } finally {
        canvas.remove();
        await task.destroy();
      }
      return times;
    },
    asset('pdf.'),
    asset('pdf.worker'),
    pages,
  );
}

const work = mkdtempSync(join(tmpdir(), 'folvo-render-modes-'));
const engines = [];
try {
  const files = [
    { path: corpusFile(44), pages: [1, 2, 3, 4, 5, 6] },
    { path: corpusFile(47), pages: allPages ? [1, 2, 3, 4, 5, 6] : [1, 3, 4, 5, 6] },
    { path: await generateLongDocument(work), pages: [1, 2, 3, 4, 5, 6] },
  ];
  await buildBenchPages();
  for (const name of modeNames) {
    const mode = MODES[name];
    const engine = await startBenchEngine(mode.engine, { extraEnv: mode.env ?? {}, label: mode.label });
    engine.mode = name;
    engines.push(engine);
    if (engine.drawing) console.log(`${mode.label}: ${engine.drawing}`);
  }
  // results[file][mode] = [{ page, parse, draw, frame }, …] over all rounds
  const results = files.map(() => Object.fromEntries(engines.map((engine) => [engine.mode, []])));
  for (let round = 0; round < rounds; round += 1) {
    for (let i = 0; i < engines.length; i += 1) {
      const engine = engines[(round + i) % engines.length];
      for (const [index, file] of files.entries()) {
        results[index][engine.mode].push(...(await drawPages(engine, file.path, file.pages)));
      }
    }
  }
  console.log(`\n${rounds} rounds; per page, medians over pages and rounds (sum of the page medians)`);
  for (const [index, file] of files.entries()) {
    console.log(`${basename(file.path)}, pages ${file.pages.join(', ')}`);
    const totals = {};
    for (const engine of engines) {
      const entries = results[index][engine.mode];
      const perPage = (key) =>
        file.pages.map((page) => median(entries.filter((e) => e.page === page).map((e) => e[key])));
      const sum = (values) => values.filter(Number.isFinite).reduce((a, b) => a + b, 0);
      const parse = perPage('parse');
      const draw = perPage('draw');
      const frame = perPage('frame');
      totals[engine.mode] = { parse: sum(parse), draw: sum(draw), frame: sum(frame) };
      console.log(
        `  ${engine.label.padEnd(42)} parse ${ms(totals[engine.mode].parse).padStart(8)}, ` +
          `draw ${ms(totals[engine.mode].draw).padStart(8)}, frame ${ms(totals[engine.mode].frame).padStart(6)}; ` +
          `draw per page ${draw.map((value) => value.toFixed(0)).join(' ')}`,
      );
    }
    if (totals.chromium) {
      for (const engine of engines.filter((e) => e.mode !== 'chromium')) {
        const t = totals[engine.mode];
        console.log(
          `  ${engine.label.padEnd(42)} / Chromium: parse ${ratio(t.parse, totals.chromium.parse)}, ` +
            `draw ${ratio(t.draw, totals.chromium.draw)}, all ${ratio(
              t.parse + t.draw + t.frame,
              totals.chromium.parse + totals.chromium.draw + totals.chromium.frame,
            )}`,
        );
      }
    }
  }
} finally {
  for (const engine of engines) await engine.stop();
  rmSync(work, { recursive: true, force: true });
}
