// Saving the edited copy, appending and deleting pages, in both real engines: the shell (its
// dialogs answered through the test seam, and once through the real GTK chooser) and Chromium
// (the copy arrives as a download). Every written file is read back with poppler and qpdf, and
// marks are looked for where the editor's overlay showed them.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { writeFixtures } from './fixtures.mjs';
import {
  appOrigin,
  corpusPath,
  corpusPresent,
  inPage,
  makeProfile,
  needsCorpus,
  serveWebOutput,
  startChromium,
  startShell,
  waitFor,
  waitForEditorReady,
} from './harness.mjs';
import {
  afterOpening,
  afterRender,
  chooseMenuItem,
  readState,
  SHOWN,
  waitForReplacement,
  waitForState,
} from './editor-page.mjs';
import { pixelAt, qpdfCheck, renderPage, words } from '../web/flatten-reader.mjs';

const ENCRYPTED = corpusPath('01_encrypted-empty-user-pw__enc-R3_V2_O_master.pdf');
const SAVE_FAILED = 'No se pudo exportar. Evita caracteres no compatibles en el texto añadido.';
// A Sinhala letter: in no bundled face, nor in any face the shell's machine installs (CJK is
// drawn there by an installed face).
const UNDRAWABLE_FAILED = 'No se pudo guardar la copia: ninguna fuente disponible dibuja «අ» (U+0D85)';

const fixtures = await writeFixtures();
const work = mkdtempSync(join(tmpdir(), 'folvo-save-pages-'));
after(() => {
  rmSync(fixtures.folder, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
});

// Every file the tests open, with a digest taken before any test ran.
const digest = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');
const opened = new Map();
const remember = (path) => {
  if (!opened.has(path)) opened.set(path, digest(path));
  return path;
};
for (const path of [
  fixtures.knownText,
  fixtures.threePages,
  fixtures.fivePages,
  fixtures.rotated,
  fixtures.offsetCropBox,
]) {
  remember(path);
}
if (corpusPresent) remember(ENCRYPTED);

function readEditor() {
  const $ = (selector) => document.querySelector(selector);
  const toast = $('#toast');
  return {
    status: $('#statusText').textContent,
    toast: toast.hidden ? null : toast.textContent,
    fileName: $('#fileName').textContent,
    pageCount: $('#pageCount').textContent,
    page: $('#pageInput').value,
    zoom: $('#zoomValue').textContent,
    changes: $('#changeCount').textContent,
    undoDisabled: $('#undoButton').disabled,
    deleteDisabled: $('#deletePageButton').disabled,
    thumbnails: document.querySelectorAll('#pageList .page-item').length,
    targets: [...document.querySelectorAll('#pdfTextLayer .pdf-text-target')].map((b) => b.getAttribute('aria-label')),
    busy: $('#openButton').disabled,
  };
}

function recordStatuses() {
  window.statusLog = [];
  window.toastLog = [];
  window.statusObserver?.disconnect();
  const status = document.querySelector('#statusText');
  const toast = document.querySelector('#toast');
  // Every toast shown sets the toast's text anew, even the same text: each one is recorded.
  window.statusObserver = new MutationObserver((records) => {
    if (window.statusLog.at(-1) !== status.textContent) window.statusLog.push(status.textContent);
    if (records.some((record) => toast.contains(record.target))) window.toastLog.push(toast.textContent);
  });
  window.statusObserver.observe(status, { childList: true, characterData: true, subtree: true });
  window.statusObserver.observe(toast, { childList: true, characterData: true, subtree: true });
}

const logs = (driver) => inPage(driver, () => ({ statuses: window.statusLog, toasts: window.toastLog }));

// Waits until the page is no longer busy and the status line has shown one of `finals`.
async function settle(driver, finals, what) {
  return waitFor(
    async () => {
      // The log first: a state read after it is never older than the final status it shows.
      const { statuses } = await logs(driver);
      const state = await inPage(driver, readEditor);
      return !state.busy && statuses.some((text) => finals.includes(text)) && state;
    },
    { timeoutMs: 60000, what },
  );
}

// Where the overlay shows each edit: fractions of the shown page from its top-left corner.
function overlayBoxes() {
  const page = document.querySelector('#pdfCanvas').getBoundingClientRect();
  return [...document.querySelectorAll('#annotationLayer .annotation')].map((element) => {
    const r = element.getBoundingClientRect();
    return {
      kind: element.classList.contains('highlight') ? 'highlight' : 'text',
      text: element.textContent,
      left: (r.left - page.left) / page.width,
      top: (r.top - page.top) / page.height,
      right: (r.right - page.left) / page.width,
      bottom: (r.bottom - page.top) / page.height,
      pixel: { x: 1 / page.width, y: 1 / page.height },
    };
  });
}

async function retypeRun(driver, runText, newText) {
  await driver.findElement(By.css('[data-tool="text"]')).click();
  await driver.findElement(By.css(`.pdf-text-target[aria-label="Editar texto: ${runText}"]`)).click();
  const field = driver.findElement(By.css('#annotationText'));
  await field.sendKeys(Key.END, ...Array(runText.length).fill(Key.BACK_SPACE), newText);
  await waitForReplacement(driver, newText);
}

// A click with the highlight tool at fractions of the shown page.
async function highlightAt(driver, fx, fy) {
  await driver.findElement(By.css('[data-tool="highlight"]')).click();
  const canvas = await driver.findElement(By.css('#pdfCanvas'));
  const rect = await canvas.getRect();
  const before = (await inPage(driver, overlayBoxes)).filter((b) => b.kind === 'highlight').length;
  await driver
    .actions()
    .move({ origin: canvas, x: Math.round((fx - 0.5) * rect.width), y: Math.round((fy - 0.5) * rect.height) })
    .click()
    .perform();
  await waitFor(
    async () => (await inPage(driver, overlayBoxes)).filter((b) => b.kind === 'highlight').length === before + 1,
    { what: 'the highlight to show' },
  );
  await driver.findElement(By.css('[data-tool="select"]')).click();
}

const close = (a, b, tolerance) => a.every((value, i) => Math.abs(value - b[i]) <= tolerance);
const tinted = (source) => source.map((value, i) => 0.65 * value + 0.35 * 255 * [1, 0.82, 0.18][i]);

// The highlight shown at `box` is in the copy: tinted inside, untouched a few pixels outside.
function assertHighlightWhereShown(copyPath, sourcePath, pageNumber, box) {
  const before = renderPage(sourcePath, pageNumber);
  const image = renderPage(copyPath, pageNumber);
  const w = box.right - box.left;
  const h = box.bottom - box.top;
  const inside = [
    [0.15, 0.15],
    [0.85, 0.15],
    [0.15, 0.85],
    [0.85, 0.85],
    [0.5, 0.5],
  ].map(([u, v]) => [box.left + u * w, box.top + v * h]);
  const margin = { x: 6 * box.pixel.x, y: 6 * box.pixel.y };
  const outside = [
    [box.left - margin.x, box.top + h / 2],
    [box.right + margin.x, box.top + h / 2],
    [box.left + w / 2, box.top - margin.y],
    [box.left + w / 2, box.bottom + margin.y],
  ];
  for (const point of inside) {
    const was = pixelAt(before, point);
    assert.ok(
      close(pixelAt(image, point), tinted(was), 10),
      `tinted at ${point}: ${pixelAt(image, point)} (source ${was})`,
    );
  }
  for (const point of outside) {
    assert.ok(
      close(pixelAt(image, point), pixelAt(before, point), 6),
      `untouched at ${point}: ${pixelAt(image, point)}`,
    );
  }
}

function assertReadable(path) {
  const check = qpdfCheck(path);
  assert.ok(check.ok, check.text);
  return execFileSync('pdfinfo', [path], { encoding: 'utf8', timeout: 60000 });
}

const engines = {
  shell: async () => {
    const profile = makeProfile();
    const seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    const shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    const answer = (...answers) =>
      writeFileSync(join(seam, 'answers'), answers.map((a) => `${JSON.stringify(a)}\n`).join(''));
    const requests = () =>
      existsSync(join(seam, 'requests'))
        ? readFileSync(join(seam, 'requests'), 'utf8')
            .trim()
            .split('\n')
            .map((line) => JSON.parse(line))
        : [];
    const driver = shell.driver;
    return {
      name: 'shell',
      driver,
      url: `${appOrigin}/editor/`,
      requests,
      async open(path) {
        answer(path);
        await driver.findElement(By.css('#openButton')).click();
      },
      async append(path) {
        answer(path);
        await driver.findElement(By.css('#menuButton')).click();
        await driver.findElement(By.css('#appendButton')).click();
      },
      // Saves through the save dialog, answered with `target` (null cancels); gives the path
      // written, or null.
      async save(target) {
        answer(target);
        const shown = requests().length;
        await driver.findElement(By.css('#saveButton')).click();
        await waitFor(() => requests().length === shown + 1, { what: 'the save dialog', timeoutMs: 60000 });
        return target;
      },
      async stop() {
        await shell.quit();
        profile.remove();
        rmSync(seam, { recursive: true, force: true });
      },
    };
  },
  chromium: async () => {
    const server = await serveWebOutput();
    const browser = await startChromium({ width: 1280, height: 820 });
    const downloads = mkdtempSync(join(tmpdir(), 'folvo-downloads-'));
    const driver = browser.driver;
    await driver.sendDevToolsCommand('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    return {
      name: 'chromium',
      driver,
      url: server.url('/editor/'),
      downloads,
      async open(path) {
        await driver.findElement(By.css('#fileInput')).sendKeys(path);
      },
      async append(path) {
        await driver.findElement(By.css('#appendFileInput')).sendKeys(path);
      },
      // The copy is handed over as a download; gives the downloaded file's path once complete.
      async save(expectedName) {
        for (const name of readdirSync(downloads)) rmSync(join(downloads, name));
        await driver.findElement(By.css('#saveButton')).click();
        return expectedName === null ? null : join(downloads, expectedName);
      },
      async stop() {
        await browser.quit();
        await server.close();
        rmSync(downloads, { recursive: true, force: true });
      },
    };
  },
};

// Opens `path` the engine's way (the shell's open dialog, Chromium's file input) and waits until
// that opening has ended with the document on show and its page drawn.
async function openDocument(engine, path) {
  await inPage(engine.driver, recordStatuses);
  const { outcome } = await afterOpening(engine.driver, () => engine.open(remember(path)), {
    what: `opening ${basename(path)}`,
  });
  const state = await inPage(engine.driver, readEditor);
  assert.deepEqual([outcome, state.status], [SHOWN, 'Documento listo']);
  return state;
}

// Saves a copy and waits for the outcome. Gives the written file's path (null on failure).
async function saveCopy(engine, suggestedName) {
  await inPage(engine.driver, recordStatuses);
  const target = engine.name === 'shell' ? join(work, `${engine.name}-${Date.now()}-${suggestedName}`) : suggestedName;
  const path = await engine.save(target);
  const state = await settle(
    engine.driver,
    ['Copia guardada correctamente', 'No se pudo guardar la copia'],
    'the save',
  );
  if (state.status !== 'Copia guardada correctamente') return { state, path: null };
  await waitFor(() => existsSync(path) && readdirSync(dirname(path)).every((name) => !name.endsWith('.crdownload')), {
    what: `the copy at ${path}`,
    timeoutMs: 30000,
  });
  return { state, path };
}

async function goToPage(driver, number) {
  await inPage(driver, recordStatuses);
  // The whole field is retyped at once, as a user selecting its text would.
  const field = driver.findElement(By.css('#pageInput'));
  // The toolbar scrolls sideways where the workbench is narrower than its tools.
  await inPage(driver, () => {
    const input = document.querySelector('#pageInput');
    input.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    input.select();
  });
  await afterRender(driver, () => field.sendKeys(String(number), Key.ENTER), {
    page: number - 1,
    what: `page ${number}`,
  });
  assert.match((await inPage(driver, readEditor)).status, new RegExp(`^Página ${number} de`));
}

async function pageOperation(engine, start, finals, what) {
  await inPage(engine.driver, recordStatuses);
  await start();
  const state = await settle(engine.driver, finals, what);
  return { state, ...(await logs(engine.driver)) };
}

// Undoes (the undo button) or redoes (Ctrl+Y, `#redoKey`) one step of the history and waits until
// the editor is ready again after the opening it makes; gives the editor's state.
async function historyStep(driver, control) {
  const before = Number(await inPage(driver, () => document.documentElement.dataset.opening));
  if (control === '#redoKey') await driver.actions().keyDown(Key.CONTROL).sendKeys('y').keyUp(Key.CONTROL).perform();
  else await driver.findElement(By.css(control)).click();
  await waitFor(
    () =>
      inPage(
        driver,
        (opening) => {
          const state = document.documentElement.dataset;
          return Number(state.opened) > opening && state.ready === 'true';
        },
        before,
      ),
    { timeoutMs: 60000, what: `the step of ${control}` },
  );
  return inPage(driver, readEditor);
}

// The history dialog's text, read and closed again.
async function historyText(driver) {
  await chooseMenuItem(driver, '#historyButton');
  await waitFor(() => inPage(driver, () => document.querySelector('#historyDialog').open), {
    what: 'the history dialog',
  });
  const text = await inPage(driver, () => document.querySelector('#revisionList').textContent);
  await driver.findElement(By.css('[data-close-dialog="historyDialog"]')).click();
  return text;
}

const appendFinals = (name) => [
  'Error al añadir el documento',
  'Error al abrir el documento',
  `1 página añadida desde ${name}`,
  ...[2, 3, 4, 5, 6].map((n) => `${n} páginas añadidas desde ${name}`),
];
const deleteFinals = ['Página eliminada · el archivo original no se modificó', 'Error al eliminar la página'];

async function deleteShownPage(engine) {
  return pageOperation(
    engine,
    async () => {
      await engine.driver.findElement(By.css('#menuButton')).click();
      await engine.driver.findElement(By.css('#deletePageButton')).click();
    },
    deleteFinals,
    'the deletion',
  );
}

for (const [engineName, startEngine] of Object.entries(engines)) {
  describe(`saving and page operations in ${engineName}`, () => {
    let engine;
    let driver;

    before(async () => {
      engine = await startEngine();
      driver = engine.driver;
      await driver.get(engine.url);
      await waitForEditorReady(driver);
    });

    after(async () => engine?.stop());

    test('the saved copy carries the retyped text and the highlight where the editor showed them', async () => {
      await openDocument(engine, fixtures.knownText);
      await retypeRun(driver, 'Firma', 'Nuevo');
      await highlightAt(driver, 0.6, 0.5);
      const shown = await inPage(driver, overlayBoxes);
      const before = await inPage(driver, readEditor);
      if (engineName === 'chromium') {
        await inPage(driver, () => {
          window.objectUrls = [];
          const create = URL.createObjectURL.bind(URL);
          const revoke = URL.revokeObjectURL.bind(URL);
          URL.createObjectURL = (blob) => {
            const url = create(blob);
            window.objectUrls.push({ url, type: blob.type, created: performance.now() });
            return url;
          };
          URL.revokeObjectURL = (url) => {
            const entry = window.objectUrls.find((e) => e.url === url);
            if (entry) entry.revoked = performance.now();
            revoke(url);
          };
        });
      }
      const { state, path } = await saveCopy(engine, 'knownText-editado.pdf');
      assert.equal(state.status, 'Copia guardada correctamente');
      assert.deepEqual((await logs(driver)).toasts, ['PDF exportado con tus cambios.']);
      assert.equal((await logs(driver)).statuses[0], 'Preparando copia editada…');
      // Saving changes nothing in the session.
      const after = await inPage(driver, readEditor);
      assert.deepEqual([after.changes, after.undoDisabled, after.fileName], [before.changes, false, 'knownText.pdf']);
      assert.deepEqual(await inPage(driver, overlayBoxes), shown);

      if (engineName === 'shell') {
        assert.deepEqual(engine.requests().at(-1), {
          save: true,
          title: 'Save File',
          filters: [{ name: 'Documento PDF', patterns: ['*.pdf'] }],
          multiple: false,
          folder: dirname(fixtures.knownText),
          name: 'knownText-editado.pdf',
        });
      } else {
        await delay(1300);
        const urls = await inPage(driver, () => window.objectUrls);
        assert.equal(urls.length, 1);
        assert.equal(urls[0].type, 'application/pdf');
        assert.ok(
          urls[0].revoked - urls[0].created >= 990 && urls[0].revoked - urls[0].created < 1500,
          JSON.stringify(urls),
        );
      }

      assert.match(assertReadable(path), /Producer:\s+pdf-lib/);
      const text = shown.find((b) => b.kind === 'text');
      const shownWord = words(path, 1).find((w) => w.text === 'Nuevo');
      assert.ok(shownWord, 'the new text is in the copy');
      const [fx, fyTop, fyBottom] = [shownWord.xMin / 612, shownWord.yMin / 792, shownWord.yMax / 792];
      assert.ok(Math.abs(fx - text.left) < 0.01, `text starts at ${fx}, shown at ${text.left}`);
      assert.ok(
        (fyTop + fyBottom) / 2 > text.top && (fyTop + fyBottom) / 2 < text.bottom,
        `text at ${fyTop}…${fyBottom}, shown ${text.top}…${text.bottom}`,
      );
      assertHighlightWhereShown(
        path,
        fixtures.knownText,
        1,
        shown.find((b) => b.kind === 'highlight'),
      );
    });

    test('on a rotated page and on a page whose crop box starts away from 0,0 the highlight lands where shown', async () => {
      for (const [source, name] of [
        [fixtures.rotated, 'rotated-editado.pdf'],
        [fixtures.offsetCropBox, 'offsetCropBox-editado.pdf'],
      ]) {
        await openDocument(engine, source);
        await highlightAt(driver, 0.3, 0.7);
        const box = (await inPage(driver, overlayBoxes)).find((b) => b.kind === 'highlight');
        const { path } = await saveCopy(engine, name);
        assert.ok(path, `saved ${name}`);
        assertReadable(path);
        assertHighlightWhereShown(path, source, 1, box);
      }
    });

    test('the writer runs in a worker of its own; without workers the page writes the copy itself', async () => {
      // A fresh page, whose writer has not started yet.
      await driver.get(engine.url);
      await waitForEditorReady(driver);
      await openDocument(engine, fixtures.knownText);
      await highlightAt(driver, 0.5, 0.6);
      const box = (await inPage(driver, overlayBoxes)).find((b) => b.kind === 'highlight');
      // Workers started from now on are recorded, with any error they report.
      await inPage(driver, () => {
        const Original = window.Worker;
        window.startedWorkers = [];
        window.Worker = function RecordedWorker(url, options) {
          const worker = new Original(url, options);
          const entry = { name: options?.name ?? null, errors: 0 };
          worker.addEventListener('error', () => {
            entry.errors += 1;
          });
          window.startedWorkers.push(entry);
          return worker;
        };
        window.OriginalWorker = Original;
      });
      const first = await saveCopy(engine, 'knownText-editado.pdf');
      assert.ok(first.path);
      assert.deepEqual(await inPage(driver, () => window.startedWorkers), [{ name: 'writer', errors: 0 }]);

      await inPage(driver, () => {
        window.Worker = undefined;
      });
      try {
        const second = await saveCopy(engine, 'knownText-editado.pdf');
        assert.equal(second.state.status, 'Copia guardada correctamente');
        assertReadable(second.path);
        assertHighlightWhereShown(second.path, fixtures.knownText, 1, box);
      } finally {
        await inPage(driver, () => {
          window.Worker = window.OriginalWorker;
        });
      }
    });

    if (engineName === 'shell') {
      test('a cancelled save dialog writes nothing and says nothing', async () => {
        await openDocument(engine, fixtures.knownText);
        await highlightAt(driver, 0.5, 0.5);
        await inPage(driver, recordStatuses);
        await engine.save(null);
        await waitFor(async () => !(await inPage(driver, readEditor)).busy, { what: 'the save to end' });
        await delay(300);
        const { statuses, toasts } = await logs(driver);
        assert.deepEqual(toasts, []);
        assert.equal(statuses.at(-1), 'Preparando copia editada…');
      });
    }

    test('text no font at hand can draw fails the save with its texts and writes nothing', async () => {
      await openDocument(engine, fixtures.knownText);
      await retypeRun(driver, 'Factura 2026', 'Total අ 3');
      const shownDialogs = engine.requests?.().length;
      const downloaded = engine.downloads ? readdirSync(engine.downloads) : [];
      await inPage(driver, recordStatuses);
      await driver.findElement(By.css('#saveButton')).click();
      const state = await settle(driver, ['Copia guardada correctamente', UNDRAWABLE_FAILED], 'the failed save');
      assert.equal(state.status, UNDRAWABLE_FAILED);
      assert.deepEqual((await logs(driver)).toasts, [SAVE_FAILED]);
      assert.equal(state.changes, '1');
      if (engineName === 'shell') assert.equal(engine.requests().length, shownDialogs, 'no dialog was shown');
      else assert.deepEqual(readdirSync(engine.downloads), downloaded);
    });

    test('appending one page and then three: singular and plural texts, page on show kept, edits painted in', async () => {
      await openDocument(engine, fixtures.threePages);
      await goToPage(driver, 2);
      await highlightAt(driver, 0.5, 0.4);
      const box = (await inPage(driver, overlayBoxes)).find((b) => b.kind === 'highlight');
      const canvasPixel = (b) => {
        const canvas = document.querySelector('#pdfCanvas');
        const [x, y] = [
          Math.round(((b.left + b.right) / 2) * canvas.width),
          Math.round(((b.top + b.bottom) / 2) * canvas.height),
        ];
        return [...canvas.getContext('2d').getImageData(x, y, 1, 1).data].slice(0, 3);
      };
      const one = await pageOperation(
        engine,
        () => engine.append(fixtures.knownText),
        appendFinals('knownText.pdf'),
        'appending one page',
      );
      assert.equal(one.state.status, '1 página añadida desde knownText.pdf');
      assert.equal(one.toasts.at(-1), '1 página añadida al final.');
      assert.equal(one.statuses[0], 'Añadiendo knownText.pdf…');
      assert.deepEqual(
        [one.state.pageCount, one.state.thumbnails, one.state.page, one.state.zoom],
        ['4', 4, '2', '100%'],
      );
      // The append is a step of the history: undo can take it back.
      assert.deepEqual([one.state.changes, one.state.undoDisabled, one.state.fileName], ['0', false, 'threePages.pdf']);
      assert.deepEqual(await inPage(driver, overlayBoxes), []);
      // The highlight is now part of page 2's content.
      assert.ok(
        close(await inPage(driver, canvasPixel, box), tinted([255, 255, 255]), 12),
        'the highlight is drawn in the page',
      );

      const three = await pageOperation(
        engine,
        () => engine.append(fixtures.threePages),
        appendFinals('threePages.pdf'),
        'appending three pages',
      );
      assert.equal(three.state.status, '3 páginas añadidas desde threePages.pdf');
      assert.equal(three.toasts.at(-1), '3 páginas añadidas al final.');
      assert.deepEqual([three.state.pageCount, three.state.page], ['7', '2']);
      await goToPage(driver, 4);
      assert.deepEqual((await inPage(driver, readEditor)).targets.sort(), knownTextLabels());
      await goToPage(driver, 7);
      assert.deepEqual((await inPage(driver, readEditor)).targets, ['Editar texto: Pagina 3']);
      // Each completed operation is a revision of the document in the library.
      const history = await historyText(driver);
      for (const label of ['Añadido: knownText.pdf', 'Añadido: threePages.pdf'])
        assert.ok(history.includes(label), history);

      // Undo takes both appends back: three pages, and the highlight is an edit on page 2 again
      // (no longer painted into it); redo appends the first one again.
      const undone = await historyStep(driver, '#undoButton');
      assert.deepEqual([undone.pageCount, undone.status], ['4', 'Último cambio deshecho']);
      const back = await historyStep(driver, '#undoButton');
      // The highlight itself is the step before them.
      assert.deepEqual([back.pageCount, back.page, back.changes, back.undoDisabled], ['3', '2', '1', false]);
      assert.deepEqual(
        (await inPage(driver, overlayBoxes)).map((b) => b.kind),
        ['highlight'],
      );
      const again = await historyStep(driver, '#redoKey');
      assert.deepEqual([again.pageCount, again.changes, again.status], ['4', '0', 'Cambio rehecho']);
    });

    test('a document appended to itself doubles', async () => {
      await openDocument(engine, fixtures.threePages);
      const result = await pageOperation(
        engine,
        () => engine.append(fixtures.threePages),
        appendFinals('threePages.pdf'),
        'appending itself',
      );
      assert.deepEqual([result.state.pageCount, result.state.page], ['6', '1']);
      for (const [page, label] of [
        [4, 'Pagina 1'],
        [6, 'Pagina 3'],
      ]) {
        await goToPage(driver, page);
        assert.deepEqual((await inPage(driver, readEditor)).targets, [`Editar texto: ${label}`]);
      }
      // A later save still offers the path of the file first opened.
      if (engineName === 'shell') {
        const { path } = await saveCopy(engine, 'threePages-editado.pdf');
        assert.equal(engine.requests().at(-1).name, 'threePages-editado.pdf');
        assert.equal(engine.requests().at(-1).folder, dirname(fixtures.threePages));
        assert.match(assertReadable(path), /Pages:\s+6\n/);
      }
    });

    test('deleting page 3 of 5 shows the former page 4; deleting the last page shows the new last one', async () => {
      await openDocument(engine, fixtures.fivePages);
      await goToPage(driver, 3);
      const middle = await deleteShownPage(engine);
      assert.equal(middle.statuses[0], 'Eliminando página 3…');
      assert.equal(middle.state.status, 'Página eliminada · el archivo original no se modificó');
      assert.equal(middle.toasts.at(-1), 'Página 3 eliminada del borrador.');
      assert.deepEqual(
        [middle.state.pageCount, middle.state.page, middle.state.zoom, middle.state.thumbnails],
        ['4', '3', '100%', 4],
      );
      assert.deepEqual(middle.state.targets, ['Editar texto: Pagina 4']);

      await goToPage(driver, 4);
      const last = await deleteShownPage(engine);
      assert.equal(last.toasts.at(-1), 'Página 4 eliminada del borrador.');
      assert.deepEqual([last.state.pageCount, last.state.page], ['3', '3']);
      assert.deepEqual(last.state.targets, ['Editar texto: Pagina 4']);
      const history = await historyText(driver);
      for (const label of ['Página 3 eliminada', 'Página 4 eliminada']) assert.ok(history.includes(label), history);

      // Ctrl+Z brings the deleted pages back, the last deleted first, each on show again.
      const undone = await historyStep(driver, '#undoButton');
      assert.deepEqual([undone.pageCount, undone.page, undone.targets], ['4', '4', ['Editar texto: Pagina 5']]);
      const both = await historyStep(driver, '#undoButton');
      assert.deepEqual([both.pageCount, both.page, both.targets], ['5', '3', ['Editar texto: Pagina 3']]);
      // The revisions record the steps back.
      assert.ok((await historyText(driver)).includes('Cambio deshecho'));
    });

    test('a one-page document offers no deletion', async () => {
      const state = await openDocument(engine, fixtures.knownText);
      assert.equal(state.deleteDisabled, true);
      // Reached anyway, the operation does nothing.
      await inPage(driver, recordStatuses);
      await inPage(driver, () => document.querySelector('#deletePageButton').dispatchEvent(new MouseEvent('click')));
      await delay(300);
      assert.deepEqual(await logs(driver), { statuses: [], toasts: [] });
      assert.equal((await inPage(driver, readEditor)).pageCount, '1');
    });

    test(
      'a file with an owner password alone is appended, and as the working document changed and saved protected',
      needsCorpus,
      async () => {
        await openDocument(engine, fixtures.threePages);
        await goToPage(driver, 2);
        // Its empty password to open opens it without asking: its 30 pages follow the 3.
        const appended = await pageOperation(
          engine,
          () => engine.append(ENCRYPTED),
          [...appendFinals(basename(ENCRYPTED)), `30 páginas añadidas desde ${basename(ENCRYPTED)}`],
          'the append',
        );
        assert.deepEqual(appended.toasts, ['30 páginas añadidas al final.']);
        assert.equal(appended.state.pageCount, '33');

        await openDocument(engine, ENCRYPTED);
        const deletion = await deleteShownPage(engine);
        assert.equal(deletion.state.status, 'Página eliminada · el archivo original no se modificó');
        assert.equal(deletion.state.pageCount, '29');
        // Saving asks whether the copy keeps the protection; it does by default.
        await inPage(engine.driver, recordStatuses);
        const target =
          engine.name === 'shell'
            ? join(work, `${engine.name}-owner-only.pdf`)
            : basename(ENCRYPTED).replace(/\.pdf$/, '-editado.pdf');
        // The shell's save dialog comes after the question: both are waited for together.
        const saving = engine.save(target);
        await waitFor(() => inPage(driver, () => Boolean(document.querySelector('#saveProtectionDialog[open]'))), {
          what: 'the protection question',
        });
        await driver.findElement(By.css('#saveProtectionConfirm')).click();
        const path = await saving;
        const saved = await settle(driver, ['Copia guardada correctamente', 'No se pudo guardar la copia'], 'the save');
        assert.equal(saved.status, 'Copia guardada correctamente');
        await waitFor(
          () => existsSync(path) && readdirSync(dirname(path)).every((name) => !name.endsWith('.crdownload')),
          {
            what: `the copy at ${path}`,
            timeoutMs: 30000,
          },
        );
        const shown = execFileSync('qpdf', ['--show-encryption', path], { encoding: 'utf8' });
        // Re-encrypted with AES-256, still opening without a password, with the original's
        // restrictions (no printing, no copying, no changes).
        assert.match(shown, /R = 6/);
        assert.match(shown, /print high resolution: not allowed/);
        assert.match(shown, /modify other: not allowed/);
        assert.match(assertReadable(path), /Pages:\s+29/);
      },
    );

    if (engineName === 'chromium') {
      test("the append entry opens the browser's file chooser", async () => {
        await openDocument(engine, fixtures.knownText);
        await inPage(driver, () => {
          window.appendChooser = 0;
          document.querySelector('#appendFileInput').addEventListener('click', (event) => {
            window.appendChooser += 1;
            event.preventDefault();
          });
        });
        await driver.findElement(By.css('#menuButton')).click();
        await driver.findElement(By.css('#appendButton')).click();
        await waitFor(() => inPage(driver, () => window.appendChooser === 1), { what: 'the file chooser' });
      });
    }

    test('the opened files on disk never changed', () => {
      for (const [path, before] of opened) assert.equal(digest(path), before, path);
    });
  });
}

function knownTextLabels() {
  return ['Editar texto: Factura 2026', 'Editar texto: Firma', 'Editar texto: Importe total'].sort();
}

describe('saving through the real GTK save dialog', () => {
  let profile;
  let shell;

  before(async () => {
    profile = makeProfile();
    shell = await startShell(profile);
    await shell.driver.get(`${appOrigin}/editor/`);
    await waitForEditorReady(shell.driver);
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
  });

  test('the copy is written where the user typed', async () => {
    const driver = shell.driver;
    const source = join(work, 'Informe.PDF');
    copyFileSync(fixtures.knownText, source);
    const sourceDigest = digest(source);
    assert.equal(
      (await afterOpening(driver, () => driver.findElement(By.css('#fileInput')).sendKeys(source))).outcome,
      SHOWN,
    );
    await highlightAt(driver, 0.4, 0.3);
    const box = (await inPage(driver, overlayBoxes)).find((b) => b.kind === 'highlight');
    await inPage(driver, recordStatuses);
    await driver.findElement(By.css('#saveButton')).click();

    const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();
    const id = await waitFor(
      () => {
        try {
          return xdotool('search', '--onlyvisible', '--name', '^Save File$').split('\n')[0];
        } catch {
          return null;
        }
      },
      { timeoutMs: 20000, what: 'the save dialog' },
    );
    xdotool('windowfocus', '--sync', id);
    await delay(300);
    // The name field holds the suggested name (a document from the file input has no path).
    const target = join(work, 'elegido.pdf');
    xdotool('key', '--clearmodifiers', 'ctrl+a');
    xdotool('type', '--delay', '15', target.slice(0, 1));
    await delay(500);
    xdotool('type', '--delay', '15', target.slice(1));
    await delay(500);
    xdotool('key', '--clearmodifiers', 'Return');

    const state = await settle(driver, ['Copia guardada correctamente', 'No se pudo guardar la copia'], 'the save');
    assert.equal(state.status, 'Copia guardada correctamente');
    assertReadable(target);
    assertHighlightWhereShown(target, source, 1, box);
    assert.equal(digest(source), sourceDigest);
  });
});

describe('a file opened while a page operation runs', () => {
  let engine;
  before(async () => {
    engine = await engines.chromium();
    await engine.driver.get(engine.url);
    await waitForEditorReady(engine.driver);
  });
  after(async () => engine?.stop());

  test("stays on show: the operation's result never replaces it", async () => {
    await openDocument(engine, fixtures.manyPages);
    await inPage(engine.driver, recordStatuses);
    // Appending 120 pages to 120 takes the writer a while; the small file opens meanwhile.
    await engine.append(fixtures.manyPages);
    await waitFor(async () => (await inPage(engine.driver, readEditor)).status.startsWith('Añadiendo'), {
      what: 'the append to start',
    });
    const before = await readState(engine.driver);
    await engine.open(remember(fixtures.knownText));
    // Give the append every chance to finish and (wrongly) put its result in place: the page is
    // ready once the small file's opening and the append have both ended.
    const ended = await waitForState(engine.driver, (s) => s.opening > before.opening && s.ready, {
      what: 'the small file and the append to end',
      timeoutMs: 60000,
    });
    assert.equal(ended.opening, before.opening + 1, 'the append reopens nothing');
    await delay(500);
    const state = await inPage(engine.driver, readEditor);
    assert.equal(state.fileName, 'knownText.pdf');
    assert.equal(state.pageCount, '1');
  });
});
