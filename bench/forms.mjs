// Forms, side by side in one run, in the shell (the automation build, its save dialog answered
// through the test seam) and in Chromium on the same bundle:
//   - opening the prefilled tax form (corpus 72, 100+ fields): from the file input's change (in
//     the shell, the open dialog's answer) to page 1 drawn ("Página 1 de N", which is all the page
//     without fields would wait for) and to its fields ready over it (#pdfFormLayer says page 0
//     and its field count);
//   - saving that form filled (one value typed: the engine writes the values, then the writer
//     makes the copy) against saving it untouched (the writer alone);
//   - saving the signed file (corpus 3) with one highlight, as the incremental update it gets (the
//     highlight an added annotation), against a bare PDF.js page (bench/bare) in the same engine
//     calling `saveDocument()` on the same file with the same highlight in its storage.
// Times in milliseconds; each opening on a freshly loaded editor page, each save after a first one
// that starts the writer.
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/forms.mjs [runs]
// Environment: FOLVO_BENCH_ENGINES (default "shell,chromium").
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import {
  appOrigin,
  corpusPath,
  makeProfile,
  serveWebOutput,
  startChromium,
  startShell,
  waitFor,
  waitForEditorReady,
} from '../tests/e2e/harness.mjs';
import { afterOpening } from '../tests/e2e/editor-page.mjs';
import { median, ms, ratio, startBenchEngine, waitUntil } from './common.mjs';

const runs = Number(process.argv[2] || 3);
const engineNames = (process.env.FOLVO_BENCH_ENGINES || 'shell,chromium').split(',');
const TAX_FORM = corpusPath('72_form-incremental__prefilled_f1040.pdf');
const SIGNED = corpusPath('03_encrypted-empty-user-pw__minimal-signed-restricted.pdf');
const work = mkdtempSync(join(tmpdir(), 'folvo-bench-forms-'));

async function startShellEngine() {
  const profile = makeProfile();
  const seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
  const shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
  const answer = (value) => writeFileSync(join(seam, 'answers'), `${JSON.stringify(value)}\n`);
  const requests = () =>
    existsSync(join(seam, 'requests')) ? readFileSync(join(seam, 'requests'), 'utf8').trim().split('\n').length : 0;
  return {
    name: 'shell',
    driver: shell.driver,
    url: `${appOrigin}/editor/`,
    async open(path) {
      answer(path);
      await shell.driver.findElement(By.css('#openButton')).click();
    },
    async save() {
      answer(join(work, `copy-${Date.now()}.pdf`));
      const shown = requests();
      await shell.driver.findElement(By.css('#saveButton')).click();
      await waitFor(() => requests() === shown + 1, { what: 'the save dialog', timeoutMs: 60000 });
    },
    async stop() {
      await shell.quit();
      profile.remove();
      rmSync(seam, { recursive: true, force: true });
    },
  };
}

async function startChromiumEngine() {
  const server = await serveWebOutput();
  const browser = await startChromium({ width: 1280, height: 900 });
  const downloads = mkdtempSync(join(tmpdir(), 'folvo-downloads-'));
  await browser.driver.sendDevToolsCommand('Browser.setDownloadBehavior', {
    behavior: 'allow',
    downloadPath: downloads,
  });
  return {
    name: 'chromium',
    driver: browser.driver,
    url: server.url('/editor/'),
    async open(path) {
      await browser.driver.findElement(By.css('#fileInput')).sendKeys(path);
    },
    async save() {
      await browser.driver.findElement(By.css('#saveButton')).click();
    },
    async stop() {
      await browser.quit();
      await server.close();
      rmSync(downloads, { recursive: true, force: true });
    },
  };
}

// Marks, in page time, when page 1 is drawn and when its fields are ready; the opening's start
// is the first change of the status line after the probe (the dialog or the file input).
const openProbe = `window.benchOpen = { started: 0, drawn: 0, fields: 0 };
  const status = document.querySelector('#statusText');
  const layer = document.querySelector('#pdfFormLayer');
  window.benchStart = () => { window.benchOpen.started = performance.now(); };
  new MutationObserver(() => {
    if (!window.benchOpen.drawn && /^Página 1 de \\d+$/.test(status.textContent)) window.benchOpen.drawn = performance.now();
  }).observe(status, { childList: true, characterData: true, subtree: true });
  new MutationObserver(() => {
    if (!window.benchOpen.fields && layer.dataset.page === '0' && Number(layer.dataset.fields) > 0)
      window.benchOpen.fields = performance.now();
  }).observe(layer, { attributes: true });`;

async function freshEditor(engine) {
  await engine.driver.get(engine.url);
  await waitForEditorReady(engine.driver);
}

async function timeOpening(engine, path) {
  await freshEditor(engine);
  await engine.driver.executeScript(openProbe);
  await engine.driver.executeScript('window.benchStart()');
  await engine.open(path);
  const times = await waitFor(
    async () => {
      const open = await engine.driver.executeScript('return window.benchOpen');
      return open.drawn && open.fields && open;
    },
    { what: 'the page and its fields', timeoutMs: 120000 },
  );
  return { drawn: times.drawn - times.started, fields: times.fields - times.started };
}

// From the click on save (as the page receives it) to the status saying the copy was saved.
async function timeSave(engine) {
  const { driver } = engine;
  await driver.executeScript(`window.confirm = () => true;
    window.benchSave = { started: 0, ended: 0 };
    document.querySelector('#saveButton').addEventListener('click', () => { window.benchSave.started = performance.now(); },
      { capture: true, once: true });
    const status = document.querySelector('#statusText');
    new MutationObserver(() => {
      if (!window.benchSave.ended && status.textContent === 'Copia guardada correctamente') window.benchSave.ended = performance.now();
    }).observe(status, { childList: true, characterData: true, subtree: true });`);
  await engine.save();
  const save = await waitFor(
    async () => {
      const value = await driver.executeScript('return window.benchSave');
      return value.ended && value;
    },
    { what: 'the save', timeoutMs: 120000 },
  );
  return save.ended - save.started;
}

async function measure(engine) {
  const open = { drawn: [], fields: [] };
  const save = { filled: [], untouched: [], signed: [] };
  for (let run = 0; run < runs; run += 1) {
    const times = await timeOpening(engine, TAX_FORM);
    open.drawn.push(times.drawn);
    open.fields.push(times.fields);
    // The first save of a page starts the writer (its worker and module): left out of both sides.
    await timeSave(engine);
    save.untouched.push(await timeSave(engine));
    const field = engine.driver.findElement(By.css('#pdfFormLayer input[type="text"]:not(:disabled)'));
    await field.click();
    await field.sendKeys('Ana Niño');
    save.filled.push(await timeSave(engine));
    await freshEditor(engine);
    await afterOpening(engine.driver, () => engine.open(SIGNED), { what: 'opening the signed file' });
    // The user agrees to the update; one highlight goes in as an annotation.
    await engine.driver.executeScript('window.confirm = () => true;');
    await engine.driver.findElement(By.css('[data-tool="highlight"]')).click();
    await engine.driver
      .actions()
      .move({ origin: engine.driver.findElement(By.css('#pdfCanvas')), x: -50, y: -150 })
      .click()
      .perform();
    await timeSave(engine);
    save.signed.push(await timeSave(engine));
  }
  return { open, save };
}

// The bare page's `saveDocument()` of the signed file with a highlight in the storage, as the
// editor puts one there, started by a click on a button as the editor's save is (the click's own
// work in the page is on both sides), and timed from that click to a status text set after it.
const bareSaveButton = `const pdfDocument = window.benchDocument;
  const key = 'pdfjs_internal_editor_900000';
  pdfDocument.annotationStorage.setValue(key, { annotationType: 9, pageIndex: 0, rotation: 0, deleted: false, id: key,
    color: [255, 209, 46], opacity: 0.35, rect: [200, 600, 320, 624], quadPoints: [200, 624, 320, 624, 200, 600, 320, 600],
    outlines: [[200, 600, 320, 600, 320, 624, 200, 624]] });
  const button = document.createElement('button');
  button.id = 'benchSave';
  button.textContent = 'Guardar';
  const status = document.createElement('p');
  document.body.prepend(button, status);
  button.addEventListener('click', async () => {
    window.benchSave = { started: performance.now(), ended: 0 };
    const bytes = await pdfDocument.saveDocument();
    status.textContent = 'Guardado: ' + bytes.length;
    window.benchSave.ended = performance.now();
  });`;

async function timeBareSave(name) {
  const engine = await startBenchEngine(name);
  const { driver } = engine;
  try {
    const times = [];
    for (let run = 0; run < runs; run += 1) {
      await driver.get(engine.bareUrl);
      await driver.findElement(By.css('#fileInput')).sendKeys(SIGNED);
      await waitUntil(() => driver.executeScript('return window.benchResult'));
      await driver.executeScript(bareSaveButton);
      // A first save warms the engine's writer, as on the editor's side.
      for (const kept of [false, true]) {
        await driver.executeScript('window.benchSave = null;');
        await driver.findElement(By.css('#benchSave')).click();
        const save = await waitUntil(() => driver.executeScript('return window.benchSave?.ended && window.benchSave'));
        if (kept) times.push(save.ended - save.started);
      }
    }
    return median(times);
  } finally {
    await engine.stop();
  }
}

const rows = [];
for (const name of engineNames) {
  const engine = name === 'shell' ? await startShellEngine() : await startChromiumEngine();
  let measured;
  try {
    measured = await measure(engine);
  } finally {
    await engine.stop();
  }
  {
    const { open, save } = measured;
    const bare = await timeBareSave(name);
    const drawn = median(open.drawn);
    const fields = median(open.fields);
    rows.push(
      `${name.padEnd(9)} page drawn ${ms(drawn)}, fields ready ${ms(fields)} (${ratio(fields, drawn)}); ` +
        `save untouched ${ms(median(save.untouched))}, filled ${ms(median(save.filled))} ` +
        `(${ratio(median(save.filled), median(save.untouched))}); signed file with a highlight, incremental ` +
        `${ms(median(save.signed))}, bare PDF.js saveDocument ${ms(bare)} (${ratio(median(save.signed), bare)})`,
    );
  }
}
rmSync(work, { recursive: true, force: true });
console.log(`Forms (${runs} runs each, medians): ${TAX_FORM}`);
for (const row of rows) console.log(row);
