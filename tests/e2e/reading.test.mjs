// Reading a document in both real engines: turning to a neighbour shows the drawing kept ahead
// with the page's own text runs and edits, a zoom draws afresh, an opening resets the inspector,
// a slow opening can be abandoned for another file, files made to cost a reader far more than
// their size open or fail and leave the editor usable, and a tall page's render label is in view.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Origin } from 'selenium-webdriver';
import { writeFixtures } from './fixtures.mjs';
import {
  FAILED,
  SHOWN,
  afterOpening,
  afterRender,
  chooseDocument,
  openDocument,
  readState,
  recordTexts,
  recordedTexts,
  waitForState,
} from './editor-page.mjs';
import { inPage, projectRoot, startEditor, waitFor } from './harness.mjs';
import { writeHostilePdfs } from './hostile-pdfs.mjs';

const corpus = (name) => resolve(projectRoot, '../shared/corpus', name);
const TALL_SCAN = corpus('40_huge-page__poster.pdf');
const HUGE_SCAN = corpus('41_huge-page__hugemono.pdf');
const READY = 'Documento listo';
const OPEN_FAILED = 'Error al abrir el documento';
const OPEN_FAILED_TOAST = 'No se pudo abrir el PDF. El archivo puede estar dañado o protegido.';
const IMAGE_LEFT_OUT = 'Una imagen de esta página es demasiado grande y no se muestra.';

const fixtures = await writeFixtures();
const hostileFolder = mkdtempSync(join(tmpdir(), 'folvo-hostile-pdfs-'));
const hostile = writeHostilePdfs(hostileFolder);
after(() => {
  rmSync(fixtures.folder, { recursive: true, force: true });
  rmSync(hostileFolder, { recursive: true, force: true });
});

// Counts, from now on, every copy of a whole drawing onto the main canvas (a page shown from the
// drawings kept ahead is copied; a page drawn by the engine is not) and every engine worker ended.
function watchPage() {
  window.pageCopies = 0;
  window.terminatedWorkers ??= 0;
  if (!window.pageWatched) {
    window.pageWatched = true;
    const canvas = document.querySelector('#pdfCanvas');
    const context = canvas.getContext('2d');
    const drawImage = context.drawImage;
    context.drawImage = function copyWatched(source, ...rest) {
      if (
        source instanceof HTMLCanvasElement &&
        source !== canvas &&
        source.width === canvas.width &&
        source.height === canvas.height &&
        rest.length === 2
      )
        window.pageCopies += 1;
      return drawImage.call(this, source, ...rest);
    };
    const terminate = Worker.prototype.terminate;
    Worker.prototype.terminate = function terminateWatched() {
      window.terminatedWorkers += 1;
      return terminate.call(this);
    };
  }
}

function readReader() {
  const $ = (selector) => document.querySelector(selector);
  return {
    status: $('#statusText').textContent,
    copies: window.pageCopies,
    terminated: window.terminatedWorkers,
    page: $('#pageInput').value,
    detailPage: $('#detailPage').textContent,
    fileName: $('#fileName').textContent,
    pageCount: $('#pageCount').textContent,
    overlayHidden: $('#renderState').hidden,
    targets: [...document.querySelectorAll('#pdfTextLayer .pdf-text-target')].map((b) => b.getAttribute('aria-label')),
    highlights: document.querySelectorAll('#annotationLayer .annotation.highlight').length,
    inspector: {
      text: $('#annotationText').value,
      size: $('#fontSize').value,
      readout: $('#fontSizeValue').textContent,
    },
  };
}

// What the page shows, with the status texts and toasts recorded since the action began. Read once
// the page state says the action has ended: the state that ended it and these are of one moment.
async function read(driver) {
  const { statuses, toasts } = await recordedTexts(driver);
  return {
    ...(await inPage(driver, readReader)),
    statusLog: statuses,
    toastLog: toasts,
    state: await readState(driver),
  };
}

// Starts watching and recording for the next action.
async function watch(driver) {
  await inPage(driver, watchPage);
  await recordTexts(driver);
}

// Opens a file through the file input and waits until that opening has ended, well or not, and a
// document shown has its page drawn; with `drawn` false, only until the opening has ended (a first
// page that takes long goes on drawing after it). Gives what the page shows, with the opening's
// outcome.
async function open(driver, path, { timeoutMs = 60000, drawn = true } = {}) {
  await watch(driver);
  const { outcome } = await openDocument(driver, path, { timeoutMs, drawn });
  return { ...(await read(driver)), outcome };
}

// Turns the page with `button` and waits until page `number` has been drawn.
async function turn(driver, button, number) {
  await watch(driver);
  await afterRender(driver, () => driver.findElement(By.css(button)).click(), {
    page: number - 1,
    what: `page ${number} shown`,
  });
  return read(driver);
}

for (const engineName of ['shell', 'chromium']) {
  describe(`reading in ${engineName === 'shell' ? 'the shell' : 'Chromium'}`, () => {
    let engine;
    let driver;

    before(async () => {
      engine = await startEditor(engineName);
      driver = engine.driver;
    });

    after(async () => engine?.stop());

    test('neighbours are shown from the drawings kept ahead, with their text runs and edits; a zoom draws afresh', async () => {
      const opened = await open(driver, fixtures.fivePages);
      assert.deepEqual([opened.outcome, opened.status], [SHOWN, READY]);

      // Next: the status follows the usual steps, the page field and the details follow the page.
      let s = await turn(driver, '#nextPage', 2);
      assert.deepEqual(
        s.statusLog.filter((t) => t.startsWith('P') || t.startsWith('R')),
        ['Renderizando página 2…', 'Página 2 de 5'],
      );
      assert.deepEqual([s.page, s.detailPage, s.copies], ['2', '2 de 5', 1]);
      assert.deepEqual(s.targets, ['Editar texto: Pagina 2']);

      // A highlight on page 2, then on to page 3 and back: page 2 comes back kept, with it.
      await driver.findElement(By.css('button[data-tool="highlight"]')).click();
      const point = await inPage(driver, () => {
        const r = document.querySelector('#canvasStage').getBoundingClientRect();
        return {
          x: Math.round(r.left + r.width * 0.3),
          y: Math.round(r.top + Math.min(r.height, innerHeight - r.top) * 0.5),
        };
      });
      await driver.actions().move({ origin: Origin.VIEWPORT, x: point.x, y: point.y }).click().perform();
      await driver.findElement(By.css('button[data-tool="select"]')).click();
      assert.equal((await read(driver)).highlights, 1);
      s = await turn(driver, '#nextPage', 3);
      assert.deepEqual([s.copies, s.highlights, s.targets], [1, 0, ['Editar texto: Pagina 3']]);
      s = await turn(driver, '#previousPage', 2);
      assert.deepEqual([s.page, s.copies, s.highlights, s.targets], ['2', 1, 1, ['Editar texto: Pagina 2']]);
      s = await turn(driver, '#previousPage', 1);
      assert.deepEqual([s.page, s.detailPage, s.copies, s.targets], ['1', '1 de 5', 1, ['Editar texto: Pagina 1']]);

      // A zoom makes every kept drawing useless: the page is drawn by the engine, and its
      // neighbour is then drawn ahead at the new zoom.
      await watch(driver);
      await afterRender(driver, () => driver.findElement(By.css('#zoomIn')).click(), {
        page: 0,
        what: 'the zoomed page',
      });
      s = await read(driver);
      assert.equal(s.copies, 0);
      s = await turn(driver, '#nextPage', 2);
      assert.deepEqual([s.copies, s.targets], [1, ['Editar texto: Pagina 2']]);
    });

    test('an opening resets the inspector', async () => {
      await open(driver, fixtures.knownText);
      await driver.findElement(By.css('button[data-tool="text"]')).click();
      await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Factura 2026"]')).click();
      let s = await read(driver);
      assert.deepEqual(s.inspector, { text: 'Factura 2026', size: '28', readout: '28 pt' });
      await driver.findElement(By.css('button[data-tool="select"]')).click();
      s = await open(driver, fixtures.threePages);
      assert.equal(s.fileName, 'threePages.pdf');
      assert.deepEqual(s.inspector, { text: 'Texto nuevo', size: '18', readout: '18 pt' });
    });

    test('a slow opening is abandoned for the file chosen after it, whose worker is ended', async () => {
      await watch(driver);
      const before = (await readState(driver)).opening;
      await chooseDocument(driver, hostile.textRuns);
      await waitForState(driver, (state) => state.opening > before && state.busy, {
        what: 'the slow opening to start',
      });
      // The page is ready again once the second opening, the latest, has ended.
      await afterOpening(driver, () => chooseDocument(driver, fixtures.threePages), { what: 'the second file' });
      const s = await read(driver);
      assert.equal(s.state.opening, before + 2);
      assert.deepEqual(
        [s.fileName, s.pageCount, s.status, s.state.pages, s.state.busy],
        ['threePages.pdf', '3', READY, 3, false],
      );
      assert.ok(s.terminated >= 1, 'the abandoned opening ended its worker');
      assert.ok(!s.toastLog.includes(OPEN_FAILED_TOAST), 'an abandoned opening is no failure');
      // And the page is as if the slow file had never been chosen.
      await new Promise((done) => setTimeout(done, 1000));
      const later = await read(driver);
      assert.deepEqual(
        [later.fileName, later.status, later.state.busy, later.state.opening, later.state.pages],
        ['threePages.pdf', READY, false, before + 2, 3],
      );
    });

    const hostileCases = [
      ['one page with 200,000 text runs', 'textRuns', '1'],
      ['100,000 pages', 'pages100k', '100000'],
      ['10,000 pages', 'pages10k', '10000'],
      ['a content stream inflating to 4 GiB', 'inflating', '1'],
    ];
    for (const [name, key, pages] of hostileCases) {
      test(`${name}: opens or fails, and the editor stays usable`, async () => {
        const s = await open(driver, hostile[key], { timeoutMs: 120000, drawn: false });
        assert.ok([SHOWN, FAILED].includes(s.outcome), s.outcome);
        if (s.outcome === FAILED) {
          assert.ok(s.statusLog.includes(OPEN_FAILED), JSON.stringify(s.statusLog));
          assert.ok(s.toastLog.includes(OPEN_FAILED_TOAST), JSON.stringify(s.toastLog));
        } else {
          assert.deepEqual([s.fileName, s.pageCount, s.state.pages], [basename(hostile[key]), pages, Number(pages)]);
        }
        assert.equal(s.state.busy, false);
        // The next file opens as usual (over a first page that may still be drawing).
        const next = await open(driver, fixtures.threePages);
        assert.deepEqual([next.outcome, next.fileName, next.status], [SHOWN, 'threePages.pdf', READY]);
      });
    }

    test('an image left out for its size is told in a toast', async () => {
      const s = await open(driver, HUGE_SCAN, { timeoutMs: 120000 });
      assert.deepEqual([s.outcome, s.status], [SHOWN, READY]);
      assert.ok(s.toastLog.includes(IMAGE_LEFT_OUT), JSON.stringify(s.toastLog));
      const plain = await open(driver, fixtures.knownText);
      assert.ok(!plain.toastLog.includes(IMAGE_LEFT_OUT));
    });

    test('the render label of a page taller than the view sits in its visible part', async () => {
      await open(driver, TALL_SCAN, { timeoutMs: 120000 });
      await inPage(driver, () => {
        const workspace = document.querySelector('#workspace');
        workspace.scrollTo({ top: 0, behavior: 'instant' });
      });
      // A zoom redraws the page with the overlay shown; the label is measured while it is.
      await inPage(driver, () => {
        window.labelPlaces = [];
        const overlay = document.querySelector('#renderState');
        const label = overlay.querySelector('strong');
        const workspace = document.querySelector('#workspace');
        window.labelWatcher?.disconnect();
        window.labelWatcher = new MutationObserver(() => {
          if (overlay.hidden) return;
          const l = label.getBoundingClientRect();
          const w = workspace.getBoundingClientRect();
          window.labelPlaces.push({ centre: (l.top + l.bottom) / 2, top: w.top, bottom: w.bottom });
        });
        window.labelWatcher.observe(overlay, { attributes: true, attributeFilter: ['hidden', 'style'] });
      });
      const rendered = (await readState(driver)).rendered;
      await driver.findElement(By.css('#zoomIn')).click();
      const places = await waitFor(() => inPage(driver, () => window.labelPlaces.length && [...window.labelPlaces]), {
        timeoutMs: 60000,
        what: 'the render overlay shown',
      });
      for (const place of places) {
        assert.ok(place.centre > place.top && place.centre < place.bottom, JSON.stringify(place));
        assert.ok(Math.abs(place.centre - (place.top + place.bottom) / 2) < 80, JSON.stringify(place));
      }
      await waitForState(driver, (state) => state.rendered > rendered && state.renderedPage === 0 && !state.busy, {
        timeoutMs: 120000,
        what: 'the zoomed page drawn',
      });
      assert.equal((await read(driver)).overlayHidden, true);
    });
  });
}
