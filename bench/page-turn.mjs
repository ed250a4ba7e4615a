// Page turns: how long "next page" takes, in the shell as shipped, in the shell on WebKit's
// accelerated path (FOLVO_RENDERING=gpu, what it did before choosing) and in Chromium running the
// same bundle (bench/common.mjs), beside a cold render of the same pages.
//
// Files: corpus files 44 (206 pages) and 47 (6 scanned pages) and a generated 1,000-page file.
// Each engine opens each file through the editor's file input, then turns 20 times with the
// "next" button (a file of fewer than 21 pages is paged to its end and back, with "previous"),
// pausing between turns as a reader does (FOLVO_BENCH_READ_MS, default 1500 ms), so the editor has
// the time it would have to draw the neighbours ahead. A turn is timed in the page, from the
// button's click to the status "Página N de M" (the page drawn and its text runs read) and to the
// second animation frame after it (on screen); a turn that drew its page rather than taking it
// from the editor's cache leaves the mark "folvo:render:drawn", and is counted.
// Cold: a few of the same pages (from page 3 on; pages 3–6 of file 47), each reached through the
// page field right after opening the document afresh, so that neither the editor nor PDF.js has
// anything of it: its content is parsed, drawn and its text runs read. The pause before lets the
// editor finish drawing page 2 ahead, as a reader would.
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/page-turn.mjs [turns]
// Environment: FOLVO_BENCH_ENGINES (default "shell,shell-gpu,chromium"), FOLVO_BENCH_FILES (corpus
// numbers and "long", default "44,47,long"), FOLVO_BENCH_READ_MS.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { inPage } from '../tests/e2e/harness.mjs';
import { corpusFile } from '../tests/e2e/corpus-harness.mjs';
import {
  buildBenchPages,
  generateLongDocument,
  loadEditor,
  median,
  ms,
  ratio,
  startBenchEngine,
  waitForValue,
  worst,
} from './common.mjs';

const turnCount = Number(process.argv[2] || 20);
const engineNames = (process.env.FOLVO_BENCH_ENGINES || 'shell,shell-gpu,chromium').split(',');
const fileNames = (process.env.FOLVO_BENCH_FILES || '44,47,long').split(',');
const readMs = Number(process.env.FOLVO_BENCH_READ_MS || 1500);

// In the page: does `action` ("next", "previous", "zoom-in", "zoom-out", or a page number for the
// page field) and times it until the status says page `page` of `total` is on show.
function act(driver, action, page, total) {
  return inPage(
    driver,
    (what, wanted, count) =>
      new Promise((resolve) => {
        const status = document.querySelector('#statusText');
        const shown = `Página ${wanted} de ${count}`;
        const samePage = status.textContent === shown;
        let records = 0;
        let started = 0;
        performance.clearMarks('folvo:render:drawn');
        const observer = new MutationObserver((list) => {
          records += list.length;
          const text = status.textContent;
          if (text === 'Error al renderizar la página' || text === 'Error al abrir el documento') {
            observer.disconnect();
            resolve({ error: text });
            return;
          }
          // The same page drawn again says "Renderizando…" first.
          if (text !== shown || (samePage && records < 2)) return;
          observer.disconnect();
          const statusMs = performance.now() - started;
          const drawn = performance.getEntriesByName('folvo:render:drawn').length > 0;
          requestAnimationFrame(() =>
            requestAnimationFrame(() => {
              resolve({ statusMs, frameMs: performance.now() - started, drawn });
            }),
          );
        });
        observer.observe(status, { childList: true, characterData: true, subtree: true });
        started = performance.now();
        if (typeof what === 'number') {
          const field = document.querySelector('#pageInput');
          field.value = String(what);
          field.dispatchEvent(new Event('change', { bubbles: true }));
        } else {
          const button = { next: '#nextPage', previous: '#previousPage', 'zoom-in': '#zoomIn', 'zoom-out': '#zoomOut' }[
            what
          ];
          document.querySelector(button).click();
        }
      }),
    action,
    page,
    total,
  );
}

async function openDocument(engine, path) {
  await loadEditor(engine);
  await engine.driver.findElement({ css: '#fileInput' }).sendKeys(path);
  // The status says "Página 1 de N" once the first page is drawn, and later what the library did.
  const total = await waitForValue(
    engine.driver,
    `const text = document.querySelector('#statusText').textContent;
    if (text === 'Error al abrir el documento') return 'failed';
    const count = Number(document.querySelector('#pageCount').textContent);
    return count > 0 && document.querySelector('#pdfCanvas').width > 0 && !text.startsWith('Renderizando')
      && !text.startsWith('Abriendo') ? count : null;`,
    300000,
  );
  if (total === 'failed') throw new Error(`${engine.label}: ${basename(path)} did not open`);
  return Number(total);
}

// The pages turned to: forwards, and back again from the last page.
function turnPlan(total, count) {
  const plan = [];
  let page = 1;
  let step = 1;
  for (let i = 0; i < count; i += 1) {
    if (page + step < 1 || page + step > total) step = -step;
    page += step;
    plan.push({ action: step > 0 ? 'next' : 'previous', page });
  }
  return plan;
}

// A few of the pages turned to, from page 3 on: the editor draws page 2 ahead as soon as the
// document is open, so it is never cold.
function coldPages(total, plan) {
  const turned = [...new Set(plan.map((turn) => turn.page))].filter((page) => page >= 3).sort((a, b) => a - b);
  if (turned.length <= 5) return turned;
  return [0, 0.25, 0.5, 0.75, 1].map((at) => turned[Math.round(at * (turned.length - 1))]);
}

async function measureFile(engine, path) {
  const total = await openDocument(engine, path);
  await delay(readMs);
  const plan = turnPlan(total, turnCount);
  const turns = [];
  for (const { action, page } of plan) {
    const result = await act(engine.driver, action, page, total);
    if (result.error) throw new Error(`${engine.label}: ${result.error} turning to page ${page}`);
    turns.push(result);
    await delay(readMs);
  }
  const cold = [];
  for (const page of coldPages(total, plan)) {
    // The document opened afresh: PDF.js keeps a page's parsed content for as long as the
    // document is open, so a page shown before is never cold again.
    await openDocument(engine, path);
    await delay(readMs);
    const result = await act(engine.driver, page, page, total);
    if (result.error) throw new Error(`${engine.label}: ${result.error} drawing page ${page} cold`);
    cold.push({ page, ...result });
  }
  return { total, turns, cold };
}

const work = mkdtempSync(join(tmpdir(), 'folvo-page-turn-bench-'));
const engines = [];
try {
  const files = [];
  for (const name of fileNames)
    files.push(name === 'long' ? await generateLongDocument(work) : corpusFile(Number(name)));
  await buildBenchPages();
  for (const name of engineNames) engines.push(await startBenchEngine(name));
  for (const engine of engines) {
    if (engine.drawing) console.log(`${engine.label}: ${engine.drawing}`);
  }
  console.log(
    `${turnCount} turns per file, ${readMs} ms read between turns; times to the status ` +
      '(and to the second frame after it)\n',
  );

  for (const path of files) {
    const results = {};
    // One engine after the other, file by file, so that each engine meets the same load as far
    // as the machine allows.
    for (const engine of engines) results[engine.name] = await measureFile(engine, path);
    console.log(`${basename(path)} (${results[engines[0].name].total} pages)`);
    for (const engine of engines) {
      const { turns, cold } = results[engine.name];
      const statusTimes = turns.map((turn) => turn.statusMs);
      const frameTimes = turns.map((turn) => turn.frameMs);
      const coldTimes = cold.map((entry) => entry.statusMs);
      const drawn = turns.filter((turn) => turn.drawn).length;
      const coldDrawn = cold.filter((entry) => entry.drawn).length;
      console.log(
        `  ${engine.label.padEnd(38)} turn median ${ms(median(statusTimes)).padStart(8)} ` +
          `(on screen ${ms(median(frameTimes))}), worst ${ms(worst(statusTimes)).padStart(8)} (on screen ${ms(worst(frameTimes))}); ` +
          `${drawn} of ${turns.length} turns drew their page; cold render median ${ms(median(coldTimes))}, ` +
          `worst ${ms(worst(coldTimes))} (pages ${cold.map((entry) => entry.page).join(', ')}; ${coldDrawn} drawn); ` +
          `turn/cold ${ratio(median(statusTimes), median(coldTimes))}`,
      );
    }
    const turnMedian = (name) => median(results[name]?.turns.map((turn) => turn.statusMs) ?? []);
    if (results.chromium && results.shell) {
      console.log(
        `  shell/Chromium turn median ${ratio(turnMedian('shell'), turnMedian('chromium'))}` +
          `${results['shell-gpu'] ? `; before/Chromium ${ratio(turnMedian('shell-gpu'), turnMedian('chromium'))}` : ''}`,
      );
    }
    console.log(
      `  turns (ms, ${engines.map((engine) => engine.name).join(' | ')}): ` +
        engines
          .map((engine) => results[engine.name].turns.map((turn) => turn.statusMs.toFixed(0)).join(' '))
          .join(' | '),
    );
  }
} finally {
  for (const engine of engines) await engine.stop();
  rmSync(work, { recursive: true, force: true });
}
