// What the benchmarks share. The engines are started by the end-to-end tests' harness
// (tests/e2e/harness.mjs), never by copies of it:
//   "shell"      the bench build of the program (folvopdf-bench: the automation build plus the
//                comparison pages under folvopdf://app/bench/), drawing as shipped (it asks the
//                display's GL renderer; under Xvfb that is llvmpipe, so on the CPU);
//   "shell-gpu"  the same with FOLVO_RENDERING=gpu: WebKit's default accelerated path, which is
//                what the program did before it chose (the "before" of issue 11, item 0);
//   "chromium"   Debian's Chromium headless on the same built assets (and the same comparison
//                pages) from a plain loopback web server.
import { mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { PDFDocument, StandardFonts, rgb } from '@cantoo/pdf-lib';
import { build } from 'vite';
import { buildDir, projectRoot, startEngine, webOutput } from '../tests/e2e/harness.mjs';

export const benchBinary = join(buildDir, 'bench', 'folvopdf-bench');
export const benchPages = join(buildDir, 'bench', 'pages');

export const ENGINES = {
  shell: { label: 'shell (as shipped)', shell: true, env: { FOLVO_RENDERING: 'auto' } },
  'shell-gpu': { label: 'shell, FOLVO_RENDERING=gpu (before)', shell: true, env: { FOLVO_RENDERING: 'gpu' } },
  chromium: { label: 'Chromium, same bundle', shell: false, env: {} },
};

export function median(values) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export const worst = (values) => (values.length ? Math.max(...values) : NaN);
export const ms = (value) => (Number.isFinite(value) ? `${value.toFixed(0)} ms` : '—');
export const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? `${(a / b).toFixed(2)} ×` : '—');

// A plain document of `pageCount` text pages, like a long report.
export async function generateLongDocument(folder, pageCount = 1000) {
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
  const path = join(folder, `generated-${pageCount}-pages.pdf`);
  writeFileSync(path, await pdf.save());
  return path;
}

// Builds the comparison pages (bench/bare, bench/bare-edit) into the folder the bench build
// serves under folvopdf://app/bench/ (FOLVO_BENCH_PAGES).
export async function buildBenchPages() {
  for (const name of ['bare', 'bare-edit']) {
    await build({
      configFile: join(projectRoot, 'bench', name, 'vite.config.js'),
      logLevel: 'warn',
      build: { outDir: join(benchPages, name), emptyOutDir: true },
    });
  }
}

// The program's built assets with the comparison pages under /bench/, as one folder of links
// for the web server that Chromium reads from. Returns { root, remove }.
function webRootWithBenchPages() {
  const root = mkdtempSync(join(tmpdir(), 'folvo-bench-web-'));
  for (const entry of readdirSync(webOutput)) symlinkSync(join(webOutput, entry), join(root, entry));
  symlinkSync(benchPages, join(root, 'bench'));
  return { root, remove: () => rmSync(root, { recursive: true, force: true }) };
}

// Starts one of ENGINES with nothing on show (a shell with `extraEnv` added to its environment,
// shown as `label`). Returns the harness's engine plus `name`, `label`,
// `editorUrl`, `bareUrl` (the bare PDF.js page), `bareEditUrl` (the bare pdf-lib page) and, for
// the shell, `drawing` (the line in which it says how it draws).
export async function startBenchEngine(name, { extraEnv = {}, label = null } = {}) {
  const kind = ENGINES[name];
  let webRoot = null;
  let engine;
  if (kind.shell) {
    engine = await startEngine('shell', {
      binary: benchBinary,
      extraEnv: { FOLVO_BENCH_PAGES: benchPages, ...kind.env, ...extraEnv },
    });
  } else {
    webRoot = webRootWithBenchPages();
    try {
      engine = await startEngine('chromium', { webRoot: webRoot.root });
    } catch (error) {
      webRoot.remove();
      throw error;
    }
  }
  await engine.driver.manage().setTimeouts({ script: 600000 });
  const stop = engine.stop;
  const started = {
    ...engine,
    name,
    label: label ?? kind.label,
    editorUrl: engine.url,
    bareUrl: new URL('../bench/bare/', engine.url).href,
    bareEditUrl: new URL('../bench/bare-edit/', engine.url).href,
    async stop() {
      await stop();
      webRoot?.remove();
    },
  };
  if (kind.shell) {
    await engine.driver.get(engine.url);
    started.drawing = await waitUntil(() => /drawing (on the CPU|through the GPU)[^\n]*/.exec(engine.stderr())?.[0], {
      timeoutMs: 30000,
    });
  }
  return started;
}

export async function waitUntil(condition, { timeoutMs = 180000, stepMs = 25 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`no result within ${timeoutMs} ms`);
    await delay(stepMs);
  }
}

// Polls a script in the page until it gives something.
export function waitForValue(driver, script, timeoutMs = 180000) {
  return waitUntil(() => driver.executeScript(script), { timeoutMs });
}

// Opens the editor page afresh and waits for its script.
export async function loadEditor(engine) {
  await engine.driver.get(engine.editorUrl);
  await waitForValue(engine.driver, "return document.querySelector('#canvasStage')?.dataset.tool === 'select'");
}
