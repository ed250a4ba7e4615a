// Thumbnails of scanned documents: from the file input's change event to every thumbnail of the
// page list drawn (each says so with data-drawn), beside the first page drawn, in the shell as
// shipped and in Chromium on the same bundle (bench/common.mjs). Corpus file 47 holds an
// 81-megapixel scan on its second page; its thumbnails should all be there within 3 s.
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/thumbnails.mjs [runs]
// Environment: FOLVO_BENCH_ENGINES (default "shell,chromium"), FOLVO_BENCH_FILES (corpus numbers,
// default "47,46,40").
import { basename } from 'node:path';
import { corpusFile } from '../tests/e2e/corpus-harness.mjs';
import { buildBenchPages, loadEditor, median, ms, ratio, startBenchEngine, waitForValue } from './common.mjs';

const runs = Number(process.argv[2] || 3);
const engineNames = (process.env.FOLVO_BENCH_ENGINES || 'shell,chromium').split(',');
const fileNames = (process.env.FOLVO_BENCH_FILES || '47,46,40').split(',');

// Times are taken in the page, from the change event, on every change of the list or the status.
const probe = `window.benchResult = null;
  let started = 0;
  let firstPage = 0;
  document.addEventListener('change', (event) => {
    if (event.target.id === 'fileInput') started = performance.now();
  }, true);
  const status = document.querySelector('#statusText');
  const check = () => {
    if (!started || window.benchResult) return;
    const text = status.textContent;
    if (text === 'Error al abrir el documento') {
      window.benchResult = { error: text };
      return;
    }
    if (!firstPage && /^Página 1 de \\d+$/.test(text)) firstPage = performance.now();
    const count = Number(document.querySelector('#pageCount').textContent);
    // The list makes rows a little beyond its visible part, and draws a row when it comes into
    // view: the rows that count are those the user sees.
    const list = document.querySelector('#pageList').getBoundingClientRect();
    const seen = [...document.querySelectorAll('#pageList .page-item')].filter((row) => {
      const box = row.getBoundingClientRect();
      return box.bottom > list.top && box.top < list.bottom;
    });
    const rows = seen.length;
    const drawn = seen.filter((row) => row.querySelector('canvas[data-drawn]')).length;
    if (firstPage && count > 0 && rows > 0 && drawn === rows) {
      window.benchResult = { firstPageMs: firstPage - started, thumbnailsMs: performance.now() - started, rows };
    }
  };
  const observer = new MutationObserver(check);
  observer.observe(status, { childList: true, characterData: true, subtree: true });
  observer.observe(document.querySelector('#pageList'), { childList: true, subtree: true, attributes: true });`;

async function timeThumbnails(engine, path) {
  await loadEditor(engine);
  await engine.driver.executeScript(probe);
  await engine.driver.findElement({ css: '#fileInput' }).sendKeys(path);
  return waitForValue(engine.driver, 'return window.benchResult', 300000);
}

const engines = [];
try {
  // The bench build serves the comparison pages too, and needs them built.
  await buildBenchPages();
  for (const name of engineNames) engines.push(await startBenchEngine(name));
  for (const engine of engines) if (engine.drawing) console.log(`${engine.label}: ${engine.drawing}`);
  console.log(`${runs} runs per file; medians from the change event\n`);
  for (const number of fileNames) {
    const path = corpusFile(Number(number));
    const results = {};
    for (let run = 0; run < runs; run += 1) {
      for (const engine of engines) {
        const result = await timeThumbnails(engine, path);
        if (result.error) throw new Error(`${engine.label}: ${basename(path)}: ${result.error}`);
        (results[engine.name] ??= []).push(result);
      }
    }
    console.log(`${basename(path)} (${results[engines[0].name][0].rows} thumbnails in view)`);
    for (const engine of engines) {
      const list = results[engine.name];
      console.log(
        `  ${engine.label.padEnd(38)} first page ${ms(median(list.map((r) => r.firstPageMs))).padStart(8)}, ` +
          `all thumbnails ${ms(median(list.map((r) => r.thumbnailsMs))).padStart(8)} ` +
          `(runs: ${list.map((r) => r.thumbnailsMs.toFixed(0)).join(' ')})`,
      );
    }
    if (results.shell && results.chromium) {
      const m = (name) => median(results[name].map((r) => r.thumbnailsMs));
      console.log(`  shell/Chromium thumbnails ${ratio(m('shell'), m('chromium'))}`);
    }
  }
} finally {
  for (const engine of engines) await engine.stop();
}
