// Finding a word in a long document, side by side in one run, in the shell (as shipped, the bench
// build) and in Chromium on the same bundle:
//   - the editor: from the first keystroke typed in the find bar to the first match shown (the
//     view turned to it and marked) and to the full count ("1 de N");
//   - a bare PDF.js text extraction of the same pages in the same engine (bench/bare: the
//     editor's engine set-up and nothing else), each page's text content read in turn, timed from
//     its start to the first page holding the word and to the last page.
// The document: corpus 43 (2,400+ pages) when the shared corpus has it, else as many copies of
// corpus 44 (206 pages) joined with qpdf as make 2,400 pages or more.
//
// Usage, from the project root after a build (the bench build, folvopdf-bench):
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/find.mjs [word]
// Environment: FOLVO_BENCH_ENGINES (default "shell,chromium").
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { corpusDir, corpusFile } from '../tests/e2e/corpus-harness.mjs';
import { buildBenchPages, loadEditor, ms, ratio, startBenchEngine, waitForValue } from './common.mjs';

const word = process.argv[2] || 'refund';
const engineNames = (process.env.FOLVO_BENCH_ENGINES || 'shell,chromium').split(',');
const MIN_PAGES = 2400;

function pageCount(path) {
  return Number(execFileSync('qpdf', ['--show-npages', path], { encoding: 'utf8' }));
}

// Corpus 43 if it is there; else copies of corpus 44 joined into one file of MIN_PAGES or more.
function longDocument(work) {
  const own = existsSync(corpusDir) && readdirSync(corpusDir).some((name) => name.startsWith('43_'));
  if (own) return corpusFile(43);
  const part = corpusFile(44);
  const copies = Math.ceil(MIN_PAGES / pageCount(part));
  const path = join(work, `corpus44-x${copies}.pdf`);
  execFileSync('qpdf', ['--empty', '--pages', ...Array(copies).fill(part), '--', path]);
  return path;
}

// In the editor page: the times from the first input event of the find field to the first match
// shown and to the whole document counted.
const editorProbe = `window.benchResult = null;
  const root = document.documentElement;
  const field = document.querySelector('#findField');
  let started = 0;
  let shown = 0;
  let typed = 0;
  field.addEventListener('input', () => { typed = performance.now(); if (!started) started = typed; });
  new MutationObserver(() => {
    if (!started) return;
    if (!shown && root.dataset.findShown && field.value === arguments[0]) shown = performance.now();
    if (shown && root.dataset.findDone === 'true' && field.value === arguments[0]) {
      window.benchResult = { shownMs: shown - started, countedMs: performance.now() - started,
        typedMs: typed - started,
        count: document.querySelector('#findCount').textContent };
    }
  }).observe(root, { attributes: true, attributeFilter: ['data-find-shown', 'data-find-done'] });`;

async function timeEditor(engine, path) {
  const { driver } = engine;
  await loadEditor(engine);
  await driver.findElement({ css: '#fileInput' }).sendKeys(path);
  await waitForValue(
    driver,
    "const d = document.documentElement.dataset; return d.ready === 'true' && d.rendered !== '0' && d.renderedPage === d.page",
  );
  await driver.executeScript(editorProbe, word);
  await driver.executeScript("document.querySelector('#findField').closest('#findBar').hidden = false;");
  await driver.findElement({ css: '#findField' }).sendKeys(word);
  return waitForValue(driver, 'return window.benchResult', 600000);
}

// In the bare page: every page's text extracted in turn.
const extraction = `const [word, done] = [arguments[0], arguments[arguments.length - 1]];
  const pdf = window.benchDocument;
  const started = performance.now();
  let first = null;
  let count = 0;
  (async () => {
    for (let number = 1; number <= pdf.numPages; number += 1) {
      const page = await pdf.getPage(number);
      // Read through the stream's reader: WebKit's streams cannot be iterated.
      const reader = page.streamTextContent().getReader();
      const strings = [];
      for (;;) {
        const { value, done: end } = await reader.read();
        if (end) break;
        for (const item of value.items) strings.push(item.str ?? '');
      }
      const text = strings.join(' ').toLowerCase();
      const found = text.split(word).length - 1;
      if (found && first === null) first = performance.now() - started;
      count += found;
    }
    done({ firstMs: first, allMs: performance.now() - started, count });
  })().catch((error) => done({ error: String(error) }));`;

async function timeBare(engine, path) {
  const { driver } = engine;
  await driver.get(engine.bareUrl);
  await waitForValue(driver, "return document.documentElement.dataset.ready === 'true'");
  await driver.findElement({ css: '#fileInput' }).sendKeys(path);
  await waitForValue(driver, 'return window.benchResult');
  return driver.executeAsyncScript(extraction, word.toLowerCase());
}

const work = mkdtempSync(join(tmpdir(), 'folvo-bench-find-'));
const engines = [];
try {
  const path = longDocument(work);
  const pages = pageCount(path);
  await buildBenchPages();
  for (const name of engineNames) engines.push(await startBenchEngine(name));
  console.log(`"${word}" in ${pages} pages (${path}), one run\n`);
  console.log(
    'engine | typing the word | editor: first match shown | editor: full count | bare: first page with it | bare: all pages | count',
  );
  console.log('--- | --- | --- | --- | --- | --- | ---');
  for (const engine of engines) {
    const editor = await timeEditor(engine, path);
    const bare = await timeBare(engine, path);
    if (bare.error) throw new Error(`${engine.label}: ${bare.error}`);
    console.log(
      `${engine.label} | ${ms(editor.typedMs)} | ${ms(editor.shownMs)} (${ratio(editor.shownMs, bare.firstMs)}) | ` +
        `${ms(editor.countedMs)} (${ratio(editor.countedMs, bare.allMs)}) | ${ms(bare.firstMs)} | ${ms(bare.allMs)} | ` +
        `${editor.count} / ${bare.count}`,
    );
  }
} finally {
  for (const engine of engines) await engine.stop().catch(() => {});
  rmSync(work, { recursive: true, force: true });
}
