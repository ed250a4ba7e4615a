// Opening large files, side by side in one run, for files of the same three small pages with a
// filler stream that makes them 1 MB, 50 MB and 200 MB (tests/e2e/fixtures.mjs, writeLargeFile):
//   - the shell as shipped, the file picked in its open dialog (the test dialogs): time to page 1
//     on show ("Página 1 de 3") and to the end of the opening ("Documento listo", the file read
//     whole), both from the click on the open button;
//   - what reading the file whole over the bridge alone costs in the same shell (one fs.read_file
//     call from the page): the time an opening waited before the engine saw a byte when it read
//     every file whole first;
//   - Chromium running the same bundle, the file given to its file input (the browser reads it
//     whole from disk): time from the input's change event to page 1 on show;
//   - poppler's `pdftoppm -f 1 -l 1` at 150 dpi.
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/large-open.mjs [runs] [megabytes…]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { writeLargeFile } from '../tests/e2e/fixtures.mjs';
import { buildBenchPages, loadEditor, median, ms, ratio, startBenchEngine, waitForValue } from './common.mjs';

const runs = Number(process.argv[2] || 3);
const sizes = process.argv.slice(3).map(Number);
if (!sizes.length) sizes.push(1, 50, 200);

const folder = mkdtempSync(join(tmpdir(), 'folvo-large-bench-'));
const seam = mkdtempSync(join(tmpdir(), 'folvo-large-dialogs-'));
const files = {};
for (const megabytes of sizes) files[megabytes] = await writeLargeFile(folder, megabytes, `large-${megabytes}.pdf`);

// Times (ms from `started`) at which the status line first shows page 1 and "Documento listo".
const probe = `window.benchResult = null;
  window.benchStarted = 0;
  let firstPage = 0;
  const status = document.querySelector('#statusText');
  document.addEventListener('click', (event) => {
    if (event.target.closest('#openButton')) window.benchStarted = performance.now();
  }, true);
  document.addEventListener('change', (event) => {
    if (event.target.id === 'fileInput') window.benchStarted = performance.now();
  }, true);
  new MutationObserver(() => {
    const text = status.textContent;
    if (!firstPage && /^Página 1 de \\d+$/.test(text)) firstPage = performance.now();
    if (text === 'Documento listo' || text === 'Error al abrir el documento') {
      window.benchResult = { status: text, firstPageMs: (firstPage || performance.now()) - window.benchStarted,
        readyMs: performance.now() - window.benchStarted };
    }
  }).observe(status, { childList: true, characterData: true, subtree: true });`;

const results = {};
const record = (megabytes, what, value) => {
  results[megabytes] ??= {};
  (results[megabytes][what] ??= []).push(value);
};

async function shellOpen(engine, path) {
  await loadEditor(engine);
  await engine.driver.executeScript(probe);
  writeFileSync(join(seam, 'answers'), `${JSON.stringify(path)}\n`);
  await engine.driver.findElement(By.css('#openButton')).click();
  return waitForValue(engine.driver, 'return window.benchResult');
}

async function shellWholeRead(engine, path) {
  return engine.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const started = performance.now();
     window.__FOLVO_BRIDGE__.invoke('fs.read_file', { path: arguments[0] })
       .then((bytes) => done({ ms: performance.now() - started, bytes: bytes.byteLength }), (e) => done({ error: String(e) }));`,
    path,
  );
}

async function chromiumOpen(engine, path) {
  await loadEditor(engine);
  await engine.driver.executeScript(probe);
  await engine.driver.findElement(By.css('#fileInput')).sendKeys(path);
  return waitForValue(engine.driver, 'return window.benchResult');
}

try {
  await buildBenchPages();
  const shell = await startBenchEngine('shell', { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
  const chromium = await startBenchEngine('chromium');
  console.log(`shell: ${shell.drawing}`);
  for (let run = 0; run < runs; run += 1) {
    for (const megabytes of sizes) {
      const path = files[megabytes];
      const opened = await shellOpen(shell, path);
      if (opened.status !== 'Documento listo') throw new Error(`shell: ${path}: ${opened.status}`);
      record(megabytes, 'shellFirst', opened.firstPageMs);
      record(megabytes, 'shellReady', opened.readyMs);
      // The picked file is in the shell's file scope now: read it whole, as openings once did.
      const whole = await shellWholeRead(shell, path);
      if (whole.error) throw new Error(whole.error);
      record(megabytes, 'wholeRead', whole.ms);
      const browser = await chromiumOpen(chromium, path);
      record(megabytes, 'chromiumFirst', browser.firstPageMs);
      const started = process.hrtime.bigint();
      execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-r', '150', '-png', path, join(folder, 'page')]);
      record(megabytes, 'poppler', Number(process.hrtime.bigint() - started) / 1e6);
    }
  }
  await shell.stop();
  await chromium.stop();

  console.log(`\nOpening large files, medians of ${runs} runs (ms from the click or the file input's change)`);
  console.log(
    '| file | shell: page 1 | shell: opening ended | bridge: whole read alone | Chromium: page 1 | pdftoppm page 1 | shell page 1 / Chromium |',
  );
  console.log('|---|---|---|---|---|---|---|');
  for (const megabytes of sizes) {
    const r = results[megabytes];
    const m = (key) => median(r[key]);
    console.log(
      `| ${megabytes} MB | ${ms(m('shellFirst'))} | ${ms(m('shellReady'))} | ${ms(m('wholeRead'))} | ${ms(m('chromiumFirst'))} | ${ms(m('poppler'))} | ${ratio(m('shellFirst'), m('chromiumFirst'))} |`,
    );
  }
  const smallest = results[sizes[0]];
  for (const megabytes of sizes.slice(1)) {
    console.log(
      `shell page 1, ${megabytes} MB against ${sizes[0]} MB: ${ratio(median(results[megabytes].shellFirst), median(smallest.shellFirst))}`,
    );
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
  rmSync(seam, { recursive: true, force: true });
}
