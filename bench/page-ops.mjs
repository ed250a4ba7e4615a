// Organising the pages of a 1,000-page document in the editor, each operation from the user's
// action until the page list and the page on show reflect it, with the page's longest stall (a
// 10 ms timer chain) meanwhile:
//   move    — page 900 cut (Ctrl+X) and pasted at the start (Home, Ctrl+V) in the page list;
//   rotate  — 100 pages selected and turned right with the list's button;
//   extract — 500 pages selected and extracted to a new PDF (shell: the save dialog, answered
//             by the test seam; Chromium: a download), until the status says so;
//   remove  — 100 pages selected and removed with Supr in the list;
// then the copy saved, against a bare pdf-lib page (bench/bare-edit/) that writes the same
// arrangement by moving the page references, and one that copies the same 500 pages into a new
// document, in the same engine.
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/page-ops.mjs [runs] [shell|chromium…]
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { identityOrder, movePages, removePages, rotatePages, storedOrder } from '../web/editor/core/page-order.js';
import {
  buildBenchPages,
  generateLongDocument,
  median,
  ms,
  ratio,
  startBenchEngine,
  waitForValue as waitForPageValue,
  worst,
} from './common.mjs';

const runs = Number(process.argv[2] || 1);
const engineNames = process.argv.slice(3).length ? process.argv.slice(3) : ['shell', 'chromium'];
const PAGES = 1000;
const waitForValue = (driver, script, timeoutMs = 600000) => waitForPageValue(driver, script, timeoutMs);

// The orders the operations leave, for the bare page: the pages extracted (the first 500 after
// the move and the turn) and the final order.
function orders() {
  let order = identityOrder(PAGES);
  order = movePages(order, [899], 0).order;
  order = rotatePages(order, range(0, 100), 90).order;
  const extracted = order.slice(0, 500).map((entry) => entry.page);
  order = removePages(order, range(0, 100)).order;
  return { extracted, final: storedOrder(order, PAGES) };
}

function range(start, count) {
  return Array.from({ length: count }, (_, offset) => start + offset);
}

async function openEditor(engine, path) {
  const { driver } = engine;
  await driver.get(engine.editorUrl);
  await waitForValue(driver, "return document.documentElement.dataset.ready === 'true'");
  const opened = Number(await driver.executeScript('return document.documentElement.dataset.opening || 0'));
  await driver.findElement(By.css('#fileInput')).sendKeys(path);
  await waitForValue(
    driver,
    `const d = document.documentElement.dataset; return Number(d.opened || 0) > ${opened} && d.ready === 'true' && d.renderedPage === d.page;`,
  );
}

// Starts the probe: from the first `startEvent` on `startSelector` (or any keydown with Ctrl+V
// when it is "paste"), until the list is arranged anew and the page on show drawn after it
// (`done: 'arranged'`) or the status line shows `done` text; and the longest gap of a 10 ms timer
// chain between.
async function armProbe(driver, { startSelector, startEvent, done }) {
  await driver.executeScript(
    `
    const [startSelector, startEvent, done] = arguments;
    window.pageOpBench = null;
    const data = document.documentElement.dataset;
    const arrangedBefore = Number(data.arranged || 0);
    const renderedBefore = Number(data.rendered || 0);
    let started = null;
    let listAt = null;
    let last = null;
    let longest = 0;
    let timer = null;
    const tick = () => {
      const now = performance.now();
      if (last !== null) longest = Math.max(longest, now - last);
      last = now;
      timer = setTimeout(tick, 10);
    };
    document.addEventListener(startEvent, (event) => {
      if (started !== null || !event.target.closest?.(startSelector)) return;
      started = performance.now();
      last = started;
      timer = setTimeout(tick, 10);
    }, true);
    const finish = () => {
      const ended = performance.now();
      clearTimeout(timer);
      observer.disconnect();
      window.pageOpBench = { ms: ended - started, listMs: (listAt ?? ended) - started, longestGapMs: Math.max(longest, ended - last) };
    };
    const status = document.querySelector('#statusText');
    const observer = new MutationObserver(() => {
      if (started === null) return;
      if (done === 'arranged') {
        if (listAt === null && Number(data.arranged || 0) > arrangedBefore) listAt = performance.now();
        if (listAt !== null && Number(data.rendered) > renderedBefore && data.renderedPage === data.page) finish();
      } else if (status.textContent.startsWith(done)) {
        listAt = performance.now();
        finish();
      }
    });
    observer.observe(document.documentElement, { attributes: true });
    observer.observe(status, { childList: true, characterData: true, subtree: true });`,
    startSelector,
    startEvent,
    done,
  );
}

const result = (driver) => waitForValue(driver, 'return window.pageOpBench');

// Selects rows `first`…`last` of the list: a click on the first, a Shift+click on the last (the
// list scrolled to it, so that its row exists).
async function selectRows(driver, first, last) {
  await driver.executeScript(
    `const [first, last] = arguments;
    const list = document.querySelector('#pageList');
    const click = (index, shiftKey) => {
      const row = list.querySelector('.page-item[data-page="' + index + '"]');
      row.dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey }));
    };
    const rowHeight = list.querySelector('.page-list-track').offsetHeight / ${PAGES};
    list.scrollTop = first * rowHeight;
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
      click(first, false);
      list.scrollTop = last * rowHeight;
      requestAnimationFrame(() => requestAnimationFrame(() => { click(last, true); resolve(); }));
    })));`,
    first,
    last,
  );
  const selected = await driver.executeScript("return document.querySelector('#pageList').dataset.selected");
  if (selected.split(' ').length !== last - first + 1) throw new Error(`selected ${selected}`);
}

async function bareResult(engine, operation, parameters, path) {
  const { driver } = engine;
  await driver.get(engine.bareEditUrl);
  await waitForValue(driver, "return document.documentElement.dataset.ready === 'true'");
  await driver.findElement(By.css('#fileA')).sendKeys(path);
  await waitForValue(driver, `return document.documentElement.dataset.fileA === '${statSync(path).size}'`);
  await driver.executeScript(`window.runBare(${JSON.stringify(operation)}, ${JSON.stringify(parameters)})`);
  return waitForValue(driver, 'return window.benchResult');
}

const engineStarters = {
  async shell() {
    const seam = mkdtempSync(join(tmpdir(), 'folvo-bench-dialogs-'));
    const engine = await startBenchEngine('shell', { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    return {
      ...engine,
      answer: (value) => writeFileSync(join(seam, 'answers'), `${JSON.stringify(value)}\n`),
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
      answer: () => {},
      async stop() {
        await engine.stop();
        rmSync(downloads, { recursive: true, force: true });
      },
    };
  },
};

const work = mkdtempSync(join(tmpdir(), 'folvo-page-ops-bench-'));
try {
  console.log('generating the document…');
  const path = await generateLongDocument(work, PAGES);
  await buildBenchPages();
  const { extracted, final: order } = orders();
  for (const engineName of engineNames) {
    const engine = await engineStarters[engineName]();
    const { driver } = engine;
    const rows = { move: [], rotate: [], extract: [], remove: [], save: [], bareSave: [], bareExtract: [] };
    try {
      for (let run = 0; run < runs; run += 1) {
        await openEditor(engine, path);
        // Move: page 900 on show, its row focused; cut, Home, paste.
        await driver.executeScript(`const field = document.querySelector('#pageInput');
          field.value = '900'; field.dispatchEvent(new Event('change'));`);
        await waitForValue(driver, "return document.documentElement.dataset.renderedPage === '899'");
        await driver.executeScript(`document.querySelector('#pageList .page-item[data-page="899"]').focus()`);
        await driver.switchTo().activeElement().sendKeys(Key.chord(Key.CONTROL, 'x'));
        await driver.switchTo().activeElement().sendKeys(Key.HOME);
        await armProbe(driver, { startSelector: '#pageList', startEvent: 'keydown', done: 'arranged' });
        await driver.switchTo().activeElement().sendKeys(Key.chord(Key.CONTROL, 'v'));
        rows.move.push(await result(driver));

        await selectRows(driver, 0, 99);
        await armProbe(driver, {
          startSelector: '[data-action="rotate-right"]',
          startEvent: 'click',
          done: 'arranged',
        });
        await driver.findElement(By.css('.page-list-toolbar [data-action="rotate-right"]')).click();
        rows.rotate.push(await result(driver));

        await selectRows(driver, 0, 499);
        engine.answer(join(work, `extraidas-${engineName}-${run}.pdf`));
        await armProbe(driver, {
          startSelector: '[data-action="extract-pages"]',
          startEvent: 'click',
          done: 'Páginas extraídas a',
        });
        await driver.findElement(By.css('.page-list-toolbar [data-action="extract-pages"]')).click();
        rows.extract.push(await result(driver));
        await waitForValue(driver, "return document.documentElement.dataset.busy === 'false'");

        await selectRows(driver, 0, 99);
        await driver.executeScript(`document.querySelector('#pageList .page-item[data-page="99"]').focus()`);
        await armProbe(driver, { startSelector: '#pageList', startEvent: 'keydown', done: 'arranged' });
        await driver.switchTo().activeElement().sendKeys(Key.DELETE);
        rows.remove.push(await result(driver));

        engine.answer(join(work, `copia-${engineName}-${run}.pdf`));
        await armProbe(driver, {
          startSelector: '#saveButton',
          startEvent: 'click',
          done: 'Copia guardada correctamente',
        });
        await driver.findElement(By.css('#saveButton')).click();
        rows.save.push(await result(driver));

        rows.bareSave.push(await bareResult(engine, 'arrange', { order }, path));
        rows.bareExtract.push(await bareResult(engine, 'extract', { pages: extracted }, path));
      }
      const m = (list, key = 'ms') => median(list.filter((r) => !r.error).map((r) => r[key]));
      const stall = (list) => worst(list.filter((r) => !r.error).map((r) => r.longestGapMs));
      console.log(`\n${engine.label} (${runs} run${runs === 1 ? '' : 's'}, medians):`);
      for (const name of ['move', 'rotate', 'extract', 'remove']) {
        console.log(
          `  ${name}: list ${ms(m(rows[name], 'listMs'))}, page on show ${ms(m(rows[name]))}, longest stall ${ms(stall(rows[name]))}`,
        );
      }
      console.log(
        `  saved copy: editor ${ms(m(rows.save))} (longest stall ${ms(stall(rows.save))}), bare pdf-lib ${ms(m(rows.bareSave))}, ${ratio(m(rows.save), m(rows.bareSave))}`,
      );
      console.log(
        `  extract: editor ${ms(m(rows.extract))}, bare pdf-lib copying the pages ${ms(m(rows.bareExtract))}, ${ratio(m(rows.extract), m(rows.bareExtract))}`,
      );
    } finally {
      await engine.stop();
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
