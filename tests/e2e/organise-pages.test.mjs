// Organising pages in both real engines with real pointer and key input: select and drag two pages
// to the start, Alt+Down, rotate right twice, duplicate, insert a blank page, extract two pages
// (read back with poppler), drop a file between two pages, remove three pages; undo all of it back to the original order and
// redo it; the saved copy is what the list showed, read by poppler and qpdf.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { writeFixtures } from './fixtures.mjs';
import { pathToFileURL } from 'node:url';
import { inPage, startEngine, waitFor, waitForEditorReady } from './harness.mjs';
import { dragOnto, run } from './xdnd-drag.mjs';
import { afterSave, openDocument, readState, recordTexts, recordedTexts, waitForState } from './editor-page.mjs';
import { pageGeometry, pageText, qpdfCheck } from '../web/flatten-reader.mjs';

const fixtures = await writeFixtures();
const work = mkdtempSync(join(tmpdir(), 'folvo-organise-'));
after(() => {
  rmSync(fixtures.folder, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
});

// What the list shows: each row's "page/turn" of the loaded document, and the selected rows.
function readList() {
  const { order, selected } = document.querySelector('#pageList').dataset;
  return {
    shows: order,
    selected: selected ? selected.split(' ').map(Number) : [],
    arranged: Number(document.documentElement.dataset.arranged ?? 0),
  };
}

const list = (driver) => inPage(driver, readList);
// Row `index` of the list, brought into the list's view first (only the rows near it exist).
async function row(driver, index) {
  await inPage(
    driver,
    (at) => {
      const pageList = document.querySelector('#pageList');
      const track = pageList.querySelector('.page-list-track');
      const count = pageList.dataset.order.split(' ').length;
      const rowHeight = (track.offsetHeight + 12) / count;
      const top = at * rowHeight;
      if (top < pageList.scrollTop || top + rowHeight > pageList.scrollTop + pageList.clientHeight) {
        pageList.scrollTop = top;
      }
    },
    index,
  );
  const selector = `#pageList .page-item[data-page="${index}"]`;
  await waitFor(() => inPage(driver, (css) => Boolean(document.querySelector(css)), selector), {
    what: `row ${index}`,
  });
  return driver.findElement(By.css(selector));
}

// Runs `act` and waits until the page is at rest after a history step or an arrangement: the
// undo count is `undo`, nothing busy, the page on show drawn.
async function step(driver, act, { undo, what }) {
  const before = await readState(driver);
  await act();
  return waitForState(
    driver,
    (s) => s.undo === undo && !s.busy && s.rendered > before.rendered && s.renderedPage === s.page,
    { what, timeoutMs: 60000 },
  );
}

// The "Pagina N" numbers of a written file's pages, page by page (0 for a page without one).
function numbersOf(path) {
  const count = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [path], { encoding: 'utf8' }))[1]);
  const numbers = [];
  for (let page = 1; page <= count; page += 1) {
    numbers.push(Number(/Pagina (\d+)/.exec(pageText(path, page))?.[1] ?? 0));
  }
  return numbers;
}

// Drops `path` onto the page list at the top edge of row `index`, as a file manager's drop reaches
// the page: dragover events, then the drop, carrying the file.
function dropOnList(driver, path, index) {
  return inPage(
    driver,
    (name, base64, at) => {
      const transfer = new DataTransfer();
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name, { type: 'application/pdf' }));
      const target = document.querySelector(`#pageList .page-item[data-page="${at}"]`);
      const box = target.getBoundingClientRect();
      const point = { clientX: box.left + box.width / 2, clientY: box.top + 1 };
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(
          new DragEvent(type, { ...point, dataTransfer: transfer, bubbles: true, cancelable: true }),
        );
      }
    },
    basename(path),
    readFileSync(path).toString('base64'),
    index,
  );
}

const engines = {
  shell: async () => {
    const seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    const engine = await startEngine('shell', { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    return {
      ...engine,
      name: 'shell',
      // The next dialog is answered with `path`.
      answer: (path) => writeFileSync(join(seam, 'answers'), `${JSON.stringify(path)}\n`),
      target: (name) => join(work, `shell-${name}`),
      async stop() {
        await engine.stop();
        rmSync(seam, { recursive: true, force: true });
      },
    };
  },
  chromium: async () => {
    const engine = await startEngine('chromium');
    const downloads = mkdtempSync(join(tmpdir(), 'folvo-downloads-'));
    await engine.driver.sendDevToolsCommand('Browser.setDownloadBehavior', {
      behavior: 'allow',
      downloadPath: downloads,
    });
    return {
      ...engine,
      name: 'chromium',
      answer: () => {},
      target: (name) => join(downloads, name),
      async stop() {
        await engine.stop();
        rmSync(downloads, { recursive: true, force: true });
      },
    };
  },
};

for (const [name, start] of Object.entries(engines)) {
  describe(`organising pages in ${name}`, () => {
    test('select, drag, move, rotate, duplicate, insert, extract, remove; undo it all and redo it', async () => {
      const engine = await start();
      const { driver } = engine;
      try {
        await driver.get(engine.url);
        await waitForEditorReady(driver);
        await openDocument(driver, fixtures.fivePages);
        await recordTexts(driver);
        assert.equal((await list(driver)).shows, '0/0 1/0 2/0 3/0 4/0');

        // Click page 4, Shift+click page 5, drag them to the start with the pointer: the list is
        // scrolled to its end, the pointer held at its top edge scrolls it back to the start.
        await inPage(driver, () => {
          document.querySelector('#pageList').scrollTop = 1e6;
        });
        await waitFor(() => inPage(driver, () => Boolean(document.querySelector('.page-item[data-page="4"]'))), {
          what: 'the last row',
        });
        await (await row(driver, 3)).click();
        await driver
          .actions()
          .keyDown(Key.SHIFT)
          .click(await row(driver, 4))
          .keyUp(Key.SHIFT)
          .perform();
        assert.deepEqual((await list(driver)).selected, [3, 4]);
        await step(
          driver,
          async () => {
            const source = await (await row(driver, 4)).getRect();
            const edge = await driver.findElement(By.css('#pageList')).getRect();
            const x = Math.round(source.x + source.width / 2);
            await driver
              .actions()
              .move({ x, y: Math.round(source.y + source.height / 2) })
              .press()
              .move({ x, y: Math.round(source.y + source.height / 2) - 20 })
              .move({ x, y: Math.round(edge.y + 4) })
              .perform();
            await waitFor(() => inPage(driver, () => document.querySelector('#pageList').scrollTop === 0), {
              what: 'the list to scroll to its start under the held pointer',
            });
            const first = await driver.findElement(By.css('#pageList .page-item[data-page="0"]')).getRect();
            await driver
              .actions()
              .move({ x, y: Math.round(first.y + 2) })
              .release()
              .perform();
          },
          { undo: 1, what: 'the drag to the start' },
        );
        assert.deepEqual(await list(driver), { shows: '3/0 4/0 0/0 1/0 2/0', selected: [0, 1], arranged: 1 });

        // Alt+Down inside the list moves the selection by one.
        await step(driver, async () => (await row(driver, 1)).sendKeys(Key.chord(Key.ALT, Key.ARROW_DOWN)), {
          undo: 2,
          what: 'Alt+Down',
        });
        assert.equal((await list(driver)).shows, '0/0 3/0 4/0 1/0 2/0');
        assert.deepEqual((await list(driver)).selected, [1, 2]);

        // Rotate the selection right twice.
        for (const undo of [3, 4]) {
          await step(
            driver,
            () => driver.findElement(By.css('.page-list-toolbar [data-action="rotate-right"]')).click(),
            {
              undo,
              what: 'rotating right',
            },
          );
        }
        assert.equal((await list(driver)).shows, '0/0 3/180 4/180 1/0 2/0');
        assert.deepEqual((await recordedTexts(driver)).statuses.slice(-1), ['2 páginas giradas']);

        // Duplicate: copies right after the selection.
        await step(
          driver,
          () => driver.findElement(By.css('.page-list-toolbar [data-action="duplicate-pages"]')).click(),
          {
            undo: 5,
            what: 'duplicating',
          },
        );
        assert.equal((await list(driver)).shows, '0/0 3/180 4/180 3/180 4/180 1/0 2/0');

        // A blank page after the last one: the document is written anew, its pages in the list's order.
        await (await row(driver, 6)).click();
        await step(
          driver,
          () => driver.findElement(By.css('.page-list-toolbar [data-action="insert-blank-after"]')).click(),
          { undo: 6, what: 'inserting a blank page' },
        );
        assert.equal((await readState(driver)).pages, 8);
        assert.equal((await list(driver)).shows, '0/0 1/0 2/0 3/0 4/0 5/0 6/0 7/0');

        // Another PDF dropped onto the list between the first two pages goes in there.
        await row(driver, 1);
        await step(driver, () => dropOnList(driver, fixtures.knownText, 1), {
          undo: 7,
          what: 'the file dropped on the list',
        });
        assert.equal((await readState(driver)).pages, 9);
        assert.equal((await recordedTexts(driver)).statuses.at(-1), '1 página añadida desde knownText.pdf');

        // Extract pages 3 and 4 (pages 4 and 5 of the file, turned).
        await (await row(driver, 2)).click();
        await (await row(driver, 2)).sendKeys(Key.chord(Key.SHIFT, Key.ARROW_DOWN));
        const extracted = engine.target('fivePages-paginas.pdf');
        engine.answer(extracted);
        const snapshotsBefore = (await readState(driver)).snapshots;
        await driver.findElement(By.css('.page-list-toolbar [data-action="extract-pages"]')).click();
        await waitForState(driver, (s) => s.snapshots > snapshotsBefore && !s.busy, {
          what: 'the extraction',
          timeoutMs: 60000,
        });
        await waitFor(() => existsSync(extracted), { what: 'the extracted copy', timeoutMs: 60000 });
        assert.deepEqual(numbersOf(extracted), [4, 5]);
        assert.deepEqual([pageGeometry(extracted, 1).rotation, pageGeometry(extracted, 2).rotation], [180, 180]);
        assert.ok(qpdfCheck(extracted).ok);
        assert.equal((await readState(driver)).pages, 9, 'the working document is unchanged');
        assert.match((await recordedTexts(driver)).statuses.at(-1), /^Páginas extraídas a .*fivePages-paginas\.pdf$/);

        // Remove three pages with Supr in the list.
        await (await row(driver, 4)).click();
        await (await row(driver, 4)).sendKeys(Key.chord(Key.SHIFT, Key.ARROW_DOWN));
        await driver.switchTo().activeElement().sendKeys(Key.chord(Key.SHIFT, Key.ARROW_DOWN));
        assert.deepEqual((await list(driver)).selected, [4, 5, 6]);
        await step(driver, () => driver.switchTo().activeElement().sendKeys(Key.DELETE), {
          undo: 8,
          what: 'removing three pages',
        });
        assert.equal((await list(driver)).shows, '0/0 1/0 2/0 3/0 7/0 8/0');
        assert.ok((await recordedTexts(driver)).statuses.includes('3 páginas eliminadas'));
        const arranged = await list(driver);

        // Undo everything: the original order, as opened.
        for (let undo = 7; undo >= 0; undo -= 1) {
          await step(driver, () => driver.findElement(By.css('#undoButton')).click(), {
            undo,
            what: `undo to ${undo}`,
          });
        }
        assert.equal((await list(driver)).shows, '0/0 1/0 2/0 3/0 4/0');
        // Redo everything with Ctrl+Y: the same arrangement again.
        for (let undo = 1; undo <= 8; undo += 1) {
          await step(driver, () => driver.actions().keyDown(Key.CONTROL).sendKeys('y').keyUp(Key.CONTROL).perform(), {
            undo,
            what: `redo to ${undo}`,
          });
        }
        assert.equal((await list(driver)).shows, arranged.shows);

        // The saved copy is what the list shows.
        const saved = engine.target('fivePages-editado.pdf');
        engine.answer(saved);
        const { saveOutcome } = await afterSave(driver, () => driver.findElement(By.css('#saveButton')).click());
        assert.equal(saveOutcome, 'saved');
        await waitFor(() => existsSync(saved), { what: 'the saved copy' });
        assert.ok(qpdfCheck(saved).ok);
        // 1, the dropped file's page, 4 and 5 turned, 3, the blank page: as listed.
        assert.deepEqual(numbersOf(saved), [1, 0, 4, 5, 3, 0]);
        assert.match(pageText(saved, 2), /Factura 2026/);
        assert.deepEqual(
          [1, 2, 3, 4, 5, 6].map((page) => pageGeometry(saved, page).rotation),
          [0, 0, 180, 180, 0, 0],
        );
      } finally {
        await engine.stop();
      }
    });
  });
}

describe('a file dragged from another program onto the page list, in the shell', () => {
  test('goes in between the two pages it is let go between; one that is not a PDF is refused', async () => {
    const engine = await engines.shell();
    const { driver } = engine;
    try {
      await driver.get(engine.url);
      await waitForEditorReady(driver);
      await openDocument(driver, fixtures.fivePages);
      await recordTexts(driver);
      const title = await driver.getTitle();
      assert.match(title, / — FolvoPDF$/);
      // The shell's window takes the page's title, which names the open file.
      const pattern = `^${title.replace(/[.^$*+?()[\]{}|\\]/g, '\\$&')}$`;
      const windowId = await waitFor(
        async () => {
          try {
            const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', pattern]);
            return stdout.trim().split('\n').filter(Boolean)[0];
          } catch {
            return undefined; // xdotool exits 1 while nothing matches
          }
        },
        { timeoutMs: 20000, what: `a window titled ${title}` },
      );
      const { stdout: geometry } = await run('xwininfo', ['-id', windowId]);
      const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(geometry)[1]);
      // The screen point of the gap above row `index` (the web view fills the window).
      const gapPoint = async (index) => {
        const box = await (await row(driver, index)).getRect();
        const inner = await inPage(driver, () => [window.innerWidth, window.innerHeight]);
        const [x0, y0] = [field('Absolute upper-left X'), field('Absolute upper-left Y')];
        const [dx, dy] = [field('Width') - inner[0], field('Height') - inner[1]];
        return [x0 + dx + Math.round(box.x + box.width / 2), y0 + dy + Math.round(box.y + 2)];
      };

      await step(
        driver,
        async () => dragOnto('uris', `${pathToFileURL(fixtures.knownText).href}\r\n`, await gapPoint(2)),
        {
          undo: 1,
          what: 'the file dropped between pages 2 and 3',
        },
      );
      const state = await readState(driver);
      assert.deepEqual([state.pages, state.fileName], [6, 'fivePages.pdf']);
      assert.equal((await recordedTexts(driver)).statuses.at(-1), '1 página añadida desde knownText.pdf');
      const saved = engine.target('con-factura.pdf');
      engine.answer(saved);
      assert.equal(
        (await afterSave(driver, () => driver.findElement(By.css('#saveButton')).click())).saveOutcome,
        'saved',
      );
      assert.deepEqual(numbersOf(saved), [1, 2, 0, 3, 4, 5]);
      assert.match(pageText(saved, 3), /Factura 2026/);

      // Not a PDF: the append's failure texts, the document as it was.
      const notPdf = join(work, 'notas.pdf');
      writeFileSync(notPdf, 'esto no es un PDF\n');
      const before = await readState(driver);
      await dragOnto('uris', `${pathToFileURL(notPdf).href}\r\n`, await gapPoint(1));
      await waitFor(
        async () =>
          (await recordedTexts(driver)).toasts.includes(
            'No se pudo añadir ese PDF. La estructura de ese PDF no se puede leer.',
          ),
        {
          what: 'the refusal',
          timeoutMs: 60000,
        },
      );
      const after = await waitForState(driver, (s) => !s.busy, { what: 'the page at rest' });
      assert.deepEqual([after.pages, after.undo, after.opening], [6, before.undo, before.opening]);
      assert.equal((await recordedTexts(driver)).statuses.at(-1), 'Error al añadir el documento');
    } finally {
      await engine.stop();
    }
  });
});
