// The editor's long document operations, side by side in one run with a bare pdf-lib page doing the
// same work in the same engine (bench/bare-edit/: pdf-lib with its default options, plus the
// editor's PDF engine set-up to show the result where the editor shows it):
//   save   — a 1,000-page document with 100 highlights on five pages, saved as a copy (shell:
//            through the save dialog, answered by the test seam, and the bridge's file write;
//            Chromium: a download); bare: load, draw, save, wrap in a blob;
//   append — a 1,000-page document appended to a 1,000-page document, then shown again;
//   delete — page 1,000 of a 2,000-page document deleted, then shown again.
// Both pages run a timer probe (a 10 ms timer chain) during each operation and report the longest
// gap between its ticks: how long the page's thread did not answer.
// Engines (bench/common.mjs): the shell (the bench build, drawing as shipped) and Chromium, each with
// the editor and the bare page, which both serve as they serve the editor.
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/edit-ops.mjs [runs] [shell|chromium…]
// Times are milliseconds from the click (or the append input's change) to the operation's final
// status text in the editor, and from the call to the end in the bare page.
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument, StandardFonts, rgb } from '@cantoo/pdf-lib';
import { By } from 'selenium-webdriver';
import { buildBenchPages, median, startBenchEngine, waitForValue as waitForPageValue } from './common.mjs';

const runs = Number(process.argv[2] || 3);
const engineNames = process.argv.slice(3).length ? process.argv.slice(3) : ['shell', 'chromium'];
const MARK_PAGES = [1, 250, 500, 750, 1000];
const MARKS_PER_PAGE = 20;
const DELETED_PAGE = 1000;

async function generateDocument(path, pageCount, title) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const line = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt.';
  for (let number = 1; number <= pageCount; number += 1) {
    const page = pdf.addPage([612, 792]);
    page.drawText(`${title} ${number} de ${pageCount}`, { x: 56, y: 730, size: 20, font, color: rgb(0.1, 0.1, 0.3) });
    for (let row = 0; row < 36; row += 1)
      page.drawText(`${row + 1}. ${line}`, { x: 56, y: 690 - row * 18, size: 10, font });
  }
  writeFileSync(path, await pdf.save());
  return path;
}

// Highlight boxes in a grid, in PDF units; the editor gets them by clicks at the same places.
function markGrid() {
  const marks = [];
  for (const page of MARK_PAGES) {
    for (let i = 0; i < MARKS_PER_PAGE; i += 1) {
      // Four columns and five rows, far enough apart that no click lands on an earlier highlight,
      // within the part of the page that the window shows without scrolling.
      const fx = 0.05 + 0.25 * (i % 4);
      const fy = 0.05 + 0.05 * Math.floor(i / 4);
      marks.push({ page: page - 1, fx, fy, x: fx * 612 - 40, y: (1 - fy) * 792 - 10, width: 80, height: 20 });
    }
  }
  return marks;
}

const waitForValue = (driver, script, timeoutMs = 600000) => waitForPageValue(driver, script, timeoutMs);

const statusIs = (texts) => `const text = document.querySelector('#statusText').textContent;
  return !document.querySelector('#openButton').disabled && ${JSON.stringify(texts)}.includes(text) ? text : null;`;

async function openEditor(engine, path) {
  const { driver } = engine;
  await driver.get(engine.editorUrl);
  await waitForValue(driver, "return document.querySelector('#canvasStage').dataset.tool === 'select'");
  await driver.findElement(By.css('#fileInput')).sendKeys(path);
  const status = await waitForValue(driver, statusIs(['Documento listo', 'Error al abrir el documento']));
  if (status !== 'Documento listo') throw new Error(`could not open ${path}`);
  // With BENCH_NO_THUMBNAILS=1 the page list is hidden, so that no thumbnail is drawn: this tells
  // the editor's own stalls apart from those of thumbnails drawn meanwhile.
  if (process.env.BENCH_NO_THUMBNAILS) {
    await driver.executeScript(`const style = document.createElement('style');
      style.textContent = '#pageList { display: none }';
      document.head.append(style);`);
  }
}

async function showPage(driver, number) {
  await driver.executeScript(`const field = document.querySelector('#pageInput');
    field.value = '${number}'; field.dispatchEvent(new Event('change'));`);
  await waitForValue(
    driver,
    `return /^Página ${number} de \\d+$/.test(document.querySelector('#statusText').textContent)`,
  );
}

async function addHighlights(driver, marks) {
  await driver.findElement(By.css('[data-tool="highlight"]')).click();
  for (const page of MARK_PAGES) {
    await showPage(driver, page);
    // Clicks at viewport positions read from the page: moving to the canvas as the origin can
    // scroll the workspace in the web view.
    for (const mark of marks.filter((m) => m.page === page - 1)) {
      const rect = await driver.executeScript(`const r = document.querySelector('#pdfCanvas').getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };`);
      await driver
        .actions()
        .move({
          origin: 'viewport',
          x: Math.round(rect.left + mark.fx * rect.width),
          y: Math.round(rect.top + mark.fy * rect.height),
        })
        .click()
        .perform();
    }
  }
  await driver.findElement(By.css('[data-tool="select"]')).click();
  const count = Number(await driver.executeScript("return document.querySelector('#changeCount').textContent"));
  if (count !== marks.length) throw new Error(`${count} edits made, ${marks.length} wanted`);
}

// Starts the probe in the editor page: the operation's start (the given event on the given
// element), its end (one of the final status texts) and the longest gap of a 10 ms timer chain
// between them.
async function armEditorProbe(driver, startSelector, startEvent, finals) {
  await driver.executeScript(`
    window.opBench = null;
    const finals = ${JSON.stringify(finals)};
    let started = null;
    let last = null;
    let longest = 0;
    let over200 = 0;
    let timer = null;
    const gaps = [];
    const timeline = [];
    let reopened = false;
    let writerLongest = 0;
    const tick = () => {
      const now = performance.now();
      if (last !== null) {
        longest = Math.max(longest, now - last);
        if (!reopened) writerLongest = Math.max(writerLongest, now - last);
        if (now - last > 200) { over200 += 1; gaps.push([Math.round(last - started), Math.round(now - last)]); }
      }
      last = now;
      timer = setTimeout(tick, 10);
    };
    document.addEventListener(${JSON.stringify(startEvent)}, (event) => {
      if (started === null && event.target.closest(${JSON.stringify(startSelector)})) {
        started = performance.now();
        last = started;
        timer = setTimeout(tick, 10);
      }
    }, true);
    const status = document.querySelector('#statusText');
    const observer = new MutationObserver(() => {
      if (started !== null) timeline.push([Math.round(performance.now() - started), status.textContent]);
      if (status.textContent === 'Abriendo documento…') reopened = true;
      if (started === null || !finals.includes(status.textContent)) return;
      const ended = performance.now();
      observer.disconnect();
      clearTimeout(timer);
      window.opBench = { ms: ended - started, status: status.textContent, longestGapMs: Math.max(longest, ended - last), writerLongestGapMs: reopened ? writerLongest : Math.max(longest, ended - last), gapsOver200: over200, gaps, timeline };
    });
    observer.observe(status, { childList: true, characterData: true, subtree: true });`);
}

async function editorResult(driver, success) {
  const result = await waitForValue(driver, 'return window.opBench');
  if (result.status !== success) return { error: result.status };
  // The writer's part: until the written bytes are handed to the reopening (page operations), or
  // the whole save.
  const reopening = result.timeline.find(([, text]) => text === 'Abriendo documento…');
  result.writtenMs = reopening ? reopening[0] : result.ms;
  // The busy state ends right after the final status.
  await waitForValue(driver, "return !document.querySelector('#openButton').disabled");
  return result;
}

async function bareResult(engine, operation, parameters, files) {
  const { driver } = engine;
  await driver.get(engine.bareEditUrl);
  await waitForValue(driver, "return document.documentElement.dataset.ready === 'true'");
  for (const [id, path] of Object.entries(files)) {
    await driver.findElement(By.css(`#${id}`)).sendKeys(path);
    await waitForValue(driver, `return document.documentElement.dataset.${id} === '${statSync(path).size}'`);
  }
  await driver.executeScript(`window.runBare(${JSON.stringify(operation)}, ${JSON.stringify(parameters)})`);
  return waitForValue(driver, 'return window.benchResult');
}

const engineStarters = {
  async shell() {
    const seam = mkdtempSync(join(tmpdir(), 'folvo-bench-dialogs-'));
    const engine = await startBenchEngine('shell', { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    const answer = (value) => writeFileSync(join(seam, 'answers'), `${JSON.stringify(value)}\n`);
    return {
      ...engine,
      name: 'shell',
      async startSave(target) {
        answer(target);
        await engine.driver.findElement(By.css('#saveButton')).click();
      },
      async startAppend(path) {
        answer(path);
        await engine.driver.findElement(By.css('#menuButton')).click();
        await engine.driver.findElement(By.css('#appendButton')).click();
      },
      appendStart: ['#appendButton', 'click'],
      async stop() {
        await engine.stop();
        rmSync(seam, { recursive: true, force: true });
      },
    };
  },
  async chromium() {
    const engine = await startBenchEngine('chromium');
    const downloads = mkdtempSync(join(tmpdir(), 'folvo-bench-downloads-'));
    await engine.driver.sendDevToolsCommand('Browser.setDownloadBehavior', {
      behavior: 'allow',
      downloadPath: downloads,
    });
    return {
      ...engine,
      name: 'chromium',
      async startSave() {
        await engine.driver.findElement(By.css('#saveButton')).click();
      },
      async startAppend(path) {
        await engine.driver.findElement(By.css('#appendFileInput')).sendKeys(path);
      },
      appendStart: ['#appendFileInput', 'change'],
      async stop() {
        await engine.stop();
        rmSync(downloads, { recursive: true, force: true });
      },
    };
  },
};

function summary(label, editor, bare) {
  const m = (list, key) => median(list.filter((r) => !r.error).map((r) => r[key]));
  const worst = (list) => Math.max(...list.filter((r) => !r.error).map((r) => r.longestGapMs));
  const worstWriter = (list) => Math.max(...list.filter((r) => !r.error).map((r) => r.writerLongestGapMs));
  const failed = [...editor, ...bare].filter((r) => r.error).map((r) => r.error);
  const [e, b, ew, bw] = [m(editor, 'ms'), m(bare, 'ms'), m(editor, 'writtenMs'), m(bare, 'writtenMs')];
  return (
    `${label}: editor ${e.toFixed(0)} ms, bare ${b.toFixed(0)} ms, editor/bare ${(e / b).toFixed(2)}; ` +
    `writer part (flatten, change, write out): editor ${ew.toFixed(0)} ms, bare ${bw.toFixed(0)} ms, ${(ew / bw).toFixed(2)}; ` +
    `longest stall: editor ${worst(editor).toFixed(0)} ms (during its writer part ${worstWriter(editor).toFixed(0)} ms), bare ${worst(bare).toFixed(0)} ms` +
    `${failed.length ? `; failures: ${failed.join(', ')}` : ''}`
  );
}

const work = mkdtempSync(join(tmpdir(), 'folvo-edit-ops-bench-'));
try {
  console.log('generating documents…');
  const first = await generateDocument(join(work, 'primero-1000.pdf'), 1000, 'Primero, página');
  const second = await generateDocument(join(work, 'segundo-1000.pdf'), 1000, 'Segundo, página');
  const long = await generateDocument(join(work, 'largo-2000.pdf'), 2000, 'Largo, página');
  for (const path of [first, second, long]) console.log(`${path}: ${(statSync(path).size / 1048576).toFixed(2)} MB`);
  await buildBenchPages();
  const marks = markGrid();

  for (const engineName of engineNames) {
    const engine = await engineStarters[engineName]();
    const { driver } = engine;
    try {
      const rows = { save: [[], []], append: [[], []], delete: [[], []] };
      let cssWidth = 0;

      // Save: the edits are made once; saving leaves the session as it was.
      await openEditor(engine, first);
      await addHighlights(driver, marks);
      cssWidth = await driver.executeScript("return parseFloat(document.querySelector('#pdfCanvas').style.width)");
      for (let run = 0; run < runs; run += 1) {
        await armEditorProbe(driver, '#saveButton', 'click', [
          'Copia guardada correctamente',
          'No se pudo guardar la copia',
        ]);
        await engine.startSave(join(work, `copia-${engineName}-${run}.pdf`));
        rows.save[0].push(await editorResult(driver, 'Copia guardada correctamente'));
      }
      const bareMarks = marks.map(({ page, x, y, width, height }) => ({ page, x, y, width, height }));
      for (let run = 0; run < runs; run += 1) {
        rows.save[1].push(await bareResult(engine, 'save', { marks: bareMarks }, { fileA: first }));
      }

      for (let run = 0; run < runs; run += 1) {
        await openEditor(engine, first);
        await armEditorProbe(driver, ...engine.appendStart, [
          '1000 páginas añadidas desde segundo-1000.pdf',
          'Error al añadir el documento',
          'Error al abrir el documento',
        ]);
        await engine.startAppend(second);
        rows.append[0].push(await editorResult(driver, '1000 páginas añadidas desde segundo-1000.pdf'));
        rows.append[1].push(await bareResult(engine, 'append', { page: 1, cssWidth }, { fileA: first, fileB: second }));
      }

      for (let run = 0; run < runs; run += 1) {
        await openEditor(engine, long);
        await showPage(driver, DELETED_PAGE);
        await armEditorProbe(driver, '#deletePageButton', 'click', [
          'Página eliminada · el archivo original no se modificó',
          'Error al eliminar la página',
          'Error al abrir el documento',
        ]);
        await driver.findElement(By.css('#menuButton')).click();
        await driver.findElement(By.css('#deletePageButton')).click();
        rows.delete[0].push(await editorResult(driver, 'Página eliminada · el archivo original no se modificó'));
        rows.delete[1].push(await bareResult(engine, 'delete', { page: DELETED_PAGE, cssWidth }, { fileA: long }));
      }

      if (process.env.BENCH_TIMELINE) {
        for (const [name, [editor]] of Object.entries(rows)) {
          for (const r of editor)
            console.log(name, JSON.stringify(r.timeline), 'stalls [at, ms]:', JSON.stringify(r.gaps));
        }
      }
      console.log(`\n${engineName} (${runs} runs, medians):`);
      console.log(summary('save 1,000 pages with 100 edits', ...rows.save));
      console.log(summary('append 1,000 pages to 1,000', ...rows.append));
      console.log(summary('delete page 1,000 of 2,000', ...rows.delete));
      for (const [name, [editor, bare]] of Object.entries(rows)) {
        console.log(
          `  ${name} runs: editor ${editor.map((r) => r.error ?? `${r.ms.toFixed(0)}/${r.longestGapMs.toFixed(0)}`).join(', ')}; ` +
            `bare ${bare.map((r) => r.error ?? `${r.ms.toFixed(0)}/${r.longestGapMs.toFixed(0)}`).join(', ')} (ms / longest stall ms)`,
        );
      }
    } finally {
      await engine.stop();
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
