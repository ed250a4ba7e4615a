// The editor's session, opening, rendering, navigation and text targets, in both real engines:
// the shell's web view and Chromium serving the same built assets from a plain web server.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { knownRuns, writeFixtures } from './fixtures.mjs';
import {
  appOrigin,
  corpusPath,
  inPage,
  makeProfile,
  needsCorpus,
  startEditor,
  startShell,
  waitFor,
  waitForEditorReady,
} from './harness.mjs';
import {
  afterOpening,
  afterRender,
  chooseDocument,
  clickInView,
  dropFiles,
  FAILED,
  REFUSED,
  SHOWN,
} from './editor-page.mjs';

const NOT_A_PDF = corpusPath('27_not-a-pdf__bad1.pdf');
const UNKNOWN_PASSWORD = corpusPath('13_encrypted-unknown-pw__encrypted_new.pdf');
const OPEN_FAILED = 'No se pudo abrir el PDF. El archivo puede estar dañado o protegido.';

// What the page shows, read in one go.
function readEditor() {
  const $ = (selector) => document.querySelector(selector);
  const toast = $('#toast');
  return {
    fileName: $('#fileName').textContent,
    meta: $('#documentMeta').textContent,
    pageCount: $('#pageCount').textContent,
    pageTotal: $('#pageTotal').textContent,
    status: $('#statusText').textContent,
    toast: toast.hidden ? null : toast.textContent,
    zoom: $('#zoomValue').textContent,
    page: $('#pageInput').value,
    detailPage: $('#detailPage').textContent,
    changes: $('#changeCount').textContent,
    disabled: Object.fromEntries(
      [
        '#previousPage',
        '#nextPage',
        '#zoomOut',
        '#zoomIn',
        '#pageInput',
        '#undoButton',
        '#saveButton',
        '#openButton',
        '#appendButton',
        '#deletePageButton',
      ].map((id) => [id, $(id).disabled]),
    ),
    emptyHidden: $('#emptyEditor').hidden,
    viewHidden: $('#documentView').hidden,
    thumbnails: document.querySelectorAll('#pageList .page-item').length,
    targets: [...document.querySelectorAll('#pdfTextLayer .pdf-text-target')].map((b) => b.dataset.target),
    busy: $('#openButton').disabled,
  };
}

// Records every status text from now on (the page writes one per step).
function recordStatuses() {
  window.statusLog = [];
  window.statusObserver?.disconnect();
  const status = document.querySelector('#statusText');
  window.statusObserver = new MutationObserver(() => window.statusLog.push(status.textContent));
  window.statusObserver.observe(status, { childList: true, characterData: true, subtree: true });
}

// The statuses recorded so far: a copy, taken at one moment.
const statusLog = (driver) => inPage(driver, () => [...window.statusLog]);

// Runs `act` (which starts an opening: a file chosen, dropped or picked in a dialog) and waits
// until that opening has ended and the editor is ready. Gives what the page shows, with the
// opening's outcome.
async function opened(driver, act, what) {
  await inPage(driver, recordStatuses);
  const { outcome } = await afterOpening(driver, act, { what });
  return { ...(await inPage(driver, readEditor)), outcome };
}

// Opens a file through the hidden file input and waits until the opening has ended.
const openByInput = (driver, path) =>
  opened(driver, () => chooseDocument(driver, path), `opening ${basename(path)} through the file input`);

// Runs `act` (a page turn, a zoom, a change of layout) and waits until its render of page
// `number` has been drawn; gives what the page shows.
async function rendered(driver, act, number) {
  await inPage(driver, recordStatuses);
  await afterRender(driver, act, { page: number - 1, what: `page ${number} drawn` });
  return inPage(driver, readEditor);
}

// For each text target: dark pixels of the rendered page under the target, and under a box of
// the same size moved away from the text by one and a half times its size.
function inkUnderTargets() {
  const canvas = document.querySelector('#pdfCanvas');
  const box = canvas.getBoundingClientRect();
  const scale = canvas.width / box.width;
  const context = canvas.getContext('2d');
  const ink = (left, top, width, height) => {
    const x = Math.max(0, Math.floor((left - box.left) * scale));
    const y = Math.max(0, Math.floor((top - box.top) * scale));
    const w = Math.min(canvas.width - x, Math.ceil(width * scale));
    const h = Math.min(canvas.height - y, Math.ceil(height * scale));
    if (w <= 0 || h <= 0) return 0;
    const data = context.getImageData(x, y, w, h).data;
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] > 0 && data[i] + data[i + 1] + data[i + 2] < 300) dark += 1;
    }
    return dark;
  };
  return [...document.querySelectorAll('#pdfTextLayer .pdf-text-target')].map((target) => {
    const r = target.getBoundingClientRect();
    const tall = r.height > r.width;
    return {
      label: target.getAttribute('aria-label'),
      inside: ink(r.left, r.top, r.width, r.height),
      away: tall
        ? ink(r.left + 1.5 * r.width, r.top, r.width, r.height)
        : ink(r.left, r.top + 1.5 * r.height, r.width, r.height),
    };
  });
}

function assertTargetsOnInk(measures, where) {
  assert.deepEqual(
    measures.map((m) => m.label).sort(),
    knownRuns.map((run) => `Editar texto: ${run.text}`).sort(),
    where,
  );
  for (const m of measures) {
    assert.ok(m.inside >= 20, `${where}: ${m.label} covers ${m.inside} dark pixels`);
    assert.ok(m.inside > 4 * m.away, `${where}: ${m.label} covers ${m.inside} dark pixels, ${m.away} beside it`);
  }
}

const fixtures = await writeFixtures();
after(() => rmSync(fixtures.folder, { recursive: true, force: true }));

for (const engineName of ['shell', 'chromium']) {
  describe(`editor core in ${engineName}`, () => {
    let engine;
    let driver;

    before(async () => {
      engine = await startEditor(engineName);
      driver = engine.driver;
    });

    after(async () => engine?.stop());

    test('starts empty with the document controls off', async () => {
      const state = await inPage(driver, readEditor);
      assert.equal(state.emptyHidden, false);
      assert.equal(state.viewHidden, true);
      assert.equal(state.zoom, '100%');
      assert.equal(state.page, '1');
      assert.equal(state.detailPage, '—');
      for (const id of [
        '#previousPage',
        '#nextPage',
        '#zoomOut',
        '#zoomIn',
        '#pageInput',
        '#undoButton',
        '#saveButton',
        '#appendButton',
        '#deletePageButton',
      ])
        assert.equal(state.disabled[id], true, id);
      assert.equal(state.disabled['#openButton'], false);
    });

    test('opening by the file input shows the document, its header and its controls', async () => {
      const state = await openByInput(driver, fixtures.threePages);
      assert.equal(state.status, 'Documento listo');
      assert.equal(state.fileName, 'threePages.pdf');
      assert.match(state.meta, /^3 páginas · 0\.\d\d MB$/);
      assert.deepEqual([state.pageCount, state.pageTotal, state.thumbnails], ['3', '3', 3]);
      assert.deepEqual([state.emptyHidden, state.viewHidden], [true, false]);
      assert.deepEqual([state.zoom, state.page, state.detailPage, state.changes], ['100%', '1', '1 de 3', '0']);
      assert.deepEqual(state.disabled, {
        '#previousPage': true,
        '#nextPage': false,
        '#zoomOut': false,
        '#zoomIn': false,
        '#pageInput': false,
        '#undoButton': true,
        '#saveButton': false,
        '#openButton': false,
        '#appendButton': false,
        '#deletePageButton': false,
      });
      assert.deepEqual(state.targets, ['0-0']);
    });

    test('a one-page file says "página"; an upper-case .PDF name opens', async () => {
      assert.match((await openByInput(driver, fixtures.knownText)).meta, /^1 página · 0\.00 MB$/);
      const state = await openByInput(driver, fixtures.upperCaseName);
      assert.equal(state.status, 'Documento listo');
      assert.equal(state.fileName, 'INFORME.PDF');
    });

    test(
      'a damaged file is refused, and an encrypted one whose password is not given is not opened; the previous document stays',
      needsCorpus,
      async () => {
        const before = await openByInput(driver, fixtures.threePages);
        const damaged = await openByInput(driver, NOT_A_PDF);
        assert.deepEqual(
          [damaged.outcome, damaged.toast, damaged.status],
          [FAILED, OPEN_FAILED, 'Error al abrir el documento'],
        );
        // The encrypted file asks for its password; the question is cancelled.
        const encrypted = await opened(
          driver,
          async () => {
            await chooseDocument(driver, UNKNOWN_PASSWORD);
            await waitFor(() => inPage(driver, () => Boolean(document.querySelector('#passwordDialog[open]'))), {
              what: 'the password question',
            });
            await driver.findElement(By.css('#passwordCancel')).click();
          },
          'the cancelled opening of an encrypted file',
        );
        assert.equal(encrypted.outcome, 'cancelled');
        for (const state of [damaged, encrypted]) {
          assert.deepEqual(
            [state.fileName, state.meta, state.pageCount, state.thumbnails],
            [before.fileName, before.meta, before.pageCount, before.thumbnails],
          );
          assert.equal(state.disabled['#nextPage'], false);
        }
        // The kept document still works.
        const turned = await rendered(driver, () => driver.findElement(By.css('#nextPage')).click(), 2);
        assert.equal(turned.status, 'Página 2 de 3');
      },
    );

    test('a name not ending in .pdf is refused without becoming busy', async () => {
      const before = await inPage(driver, readEditor);
      const state = await openByInput(driver, fixtures.notPdfName);
      assert.deepEqual([state.outcome, state.toast], [REFUSED, 'Selecciona un archivo PDF válido.']);
      assert.equal(state.fileName, before.fileName);
      assert.equal(state.status, before.status);
      assert.deepEqual(await statusLog(driver), []);
    });

    test('a drop opens the first of its files only', async () => {
      const state = await opened(
        driver,
        () => dropFiles(driver, [fixtures.knownText, fixtures.manyPages, fixtures.noText]),
        'the drop',
      );
      assert.deepEqual([state.outcome, state.status], [SHOWN, 'Documento listo']);
      assert.equal(state.fileName, 'knownText.pdf');
      assert.equal(state.pageCount, '1');
      assert.equal(
        await inPage(driver, () => document.querySelector('#workspace').classList.contains('dragging')),
        false,
      );
    });

    test('three quick clicks on next draw only the last page reached', async () => {
      await openByInput(driver, fixtures.manyPages);
      await rendered(
        driver,
        () =>
          inPage(driver, () => {
            const next = document.querySelector('#nextPage');
            next.click();
            next.click();
            next.click();
          }),
        4,
      );
      const log = await statusLog(driver);
      assert.equal(log.at(-1), 'Página 4 de 120');
      assert.ok(!log.includes('Página 2 de 120') && !log.includes('Página 3 de 120'), log.join(' | '));
      const state = await inPage(driver, readEditor);
      assert.deepEqual([state.page, state.detailPage, state.targets], ['4', '4 de 120', ['3-0']]);
      assert.deepEqual(
        await inPage(driver, () => [...document.querySelectorAll('.page-item.active')].map((b) => b.dataset.page)),
        ['3'],
      );
    });

    test('the page field goes to whole pages within the document', async () => {
      await openByInput(driver, fixtures.manyPages);
      const cases = [
        ['0', '1'],
        ['999', '120'],
        ['7', '7'],
        ['2.6', '3'],
        ['', '1'],
      ];
      for (const [typed, shown] of cases) {
        const state = await rendered(
          driver,
          () =>
            inPage(
              driver,
              (value) => {
                const field = document.querySelector('#pageInput');
                field.value = value;
                field.dispatchEvent(new Event('change'));
              },
              typed,
            ),
          Number(shown),
        );
        assert.deepEqual([state.page, state.status], [shown, `Página ${shown} de 120`], `typed "${typed}"`);
      }
    });

    test('thumbnails are labelled with two digits and drawn only when near the view', async () => {
      await openByInput(driver, fixtures.manyPages);
      // Only the rows near the list's visible part exist; scrolling the list brings the others.
      const rowHeight = await inPage(driver, () => {
        const top = (page) => document.querySelector(`.page-item[data-page="${page}"]`).getBoundingClientRect().top;
        return top(1) - top(0);
      });
      const showRow = (page) =>
        inPage(
          driver,
          (index, row) => {
            document.querySelector('#pageList').scrollTop = index * row;
          },
          page,
          rowHeight,
        );
      const label = (page) =>
        waitFor(
          () =>
            inPage(
              driver,
              (index) => document.querySelector(`.page-item[data-page="${index}"] span`)?.textContent,
              page,
            ),
          { what: `row ${page}` },
        );
      assert.equal(await label(0), '01');
      await showRow(6);
      assert.equal(await label(6), '07');
      await showRow(9);
      assert.equal(await label(9), '10');
      await showRow(119);
      assert.equal(await label(119), '120');
      await showRow(0);
      const far = () =>
        inPage(driver, () => {
          const canvas = document.querySelector('.page-item[data-page="110"] canvas');
          return canvas ? [canvas.width, canvas.height] : null;
        });
      await waitFor(
        () => inPage(driver, () => document.querySelector('.page-item[data-page="0"] canvas').width !== 100),
        { what: 'the first thumbnail' },
      );
      assert.equal(await far(), null, 'far rows are not made');
      await showRow(110);
      await waitFor(async () => (await far())?.[0] > 100, {
        what: 'the far thumbnail once scrolled near',
        timeoutMs: 30000,
      });
      const [width, height] = await far();
      assert.ok(width >= 111 && Math.abs(height / width - 792 / 612) < 0.02, `${width} × ${height}`);
    });

    test('zoom stops at 10 % and 800 %', async () => {
      await openByInput(driver, fixtures.knownText);
      const clickUntilDisabled = async (id) => {
        for (let i = 0; i < 40; i += 1) {
          if ((await inPage(driver, readEditor)).disabled[id]) return i;
          await clickInView(driver, id);
        }
        throw new Error(`${id} never got disabled`);
      };
      assert.equal(await clickUntilDisabled('#zoomOut'), 9);
      let state = await inPage(driver, readEditor);
      assert.deepEqual([state.zoom, state.disabled['#zoomIn']], ['10%', false]);
      assert.equal(await clickUntilDisabled('#zoomIn'), 31);
      state = await inPage(driver, readEditor);
      assert.deepEqual([state.zoom, state.disabled['#zoomOut']], ['800%', false]);
    });

    test('text targets sit over their words at 60 %, 100 % and 200 %', async () => {
      await openByInput(driver, fixtures.knownText);
      const stageWidth = () =>
        inPage(driver, () => document.querySelector('#canvasStage').getBoundingClientRect().width);
      const base = await stageWidth();
      for (const [clicks, button, factor] of [
        [0, null, 1],
        [4, '#zoomOut', 0.6],
        [14, '#zoomIn', 2],
      ]) {
        // Each step's render is waited for: a later step would stop an earlier one's.
        for (let i = 0; i < clicks; i += 1) await rendered(driver, () => clickInView(driver, button), 1);
        assert.ok(Math.abs((await stageWidth()) - base * factor) < 1, `zoom ${factor}`);
        assertTargetsOnInk(await inPage(driver, inkUnderTargets), `zoom ${factor}`);
      }
    });

    test('text targets line up on a page rotated by 90° and on an offset crop box', async () => {
      for (const path of [fixtures.rotated, fixtures.offsetCropBox]) {
        const state = await openByInput(driver, path);
        assert.equal(state.status, 'Documento listo', basename(path));
        assertTargetsOnInk(await inPage(driver, inkUnderTargets), basename(path));
      }
    });

    test('picking a run makes one pending replacement; picking another replaces it', async () => {
      await openByInput(driver, fixtures.knownText);
      await driver.findElement(By.css('[data-tool="text"]')).click();
      const pick = async (text) => {
        await driver.findElement(By.css(`.pdf-text-target[aria-label="Editar texto: ${text}"]`)).click();
        return inPage(driver, () => ({
          pending: [...document.querySelectorAll('#annotationLayer .annotation')].map((b) => ({
            classes: b.className,
            text: b.textContent,
          })),
          inspector: document.querySelector('#annotationText').value,
          size: document.querySelector('#fontSize').value,
          sizeText: document.querySelector('#fontSizeValue').textContent,
          focused: document.activeElement.id,
          caret: [document.activeElement.selectionStart, document.activeElement.selectionEnd],
          status: document.querySelector('#statusText').textContent,
          changes: document.querySelector('#changeCount').textContent,
          undo: document.querySelector('#undoButton').disabled,
        }));
      };
      let picked = await pick('Firma');
      assert.deepEqual(picked, {
        pending: [{ classes: 'annotation replacement selected pending', text: 'Firma' }],
        inspector: 'Firma',
        size: '40',
        sizeText: '40 pt',
        // The field over the run takes the keys.
        focused: 'inPlaceField',
        caret: [5, 5],
        status: 'Escribe sobre el texto · Intro para terminar, Esc para cancelar',
        changes: '0',
        // Picking a run changes nothing yet: there is nothing to undo.
        undo: true,
      });
      picked = await pick('Importe total');
      assert.deepEqual(picked.pending, [{ classes: 'annotation replacement selected pending', text: 'Importe total' }]);
      assert.deepEqual([picked.inspector, picked.size], ['Importe total', '16']);
    });

    test('wide view from the menu re-renders the page wider; the dialogs close by button and backdrop', async () => {
      await openByInput(driver, fixtures.knownText);
      const read = () =>
        inPage(driver, () => ({
          wide: document.body.classList.contains('wide-view'),
          label: document.querySelector('#wideViewButton strong').textContent,
          pressed: document.querySelector('#wideViewButton').getAttribute('aria-pressed'),
          menuOpen: document.querySelector('#appMenu').matches(':popover-open'),
          stage: Math.round(document.querySelector('#canvasStage').getBoundingClientRect().width),
        }));
      const narrow = await read();
      await driver.findElement(By.css('#menuButton')).click();
      assert.equal((await read()).menuOpen, true);
      await rendered(driver, () => driver.findElement(By.css('#wideViewButton')).click(), 1);
      const wide = await read();
      assert.deepEqual([wide.wide, wide.label, wide.pressed, wide.menuOpen], [true, 'Mostrar paneles', 'true', false]);
      assert.ok(wide.stage > narrow.stage, `${wide.stage} px wide in wide view, ${narrow.stage} px before`);
      await driver.findElement(By.css('#menuButton')).click();
      await driver.findElement(By.css('#wideViewButton')).click();
      const back = await read();
      assert.deepEqual([back.wide, back.label, back.pressed, back.menuOpen], [false, 'Vista amplia', 'false', false]);

      for (const id of ['libraryDialog', 'historyDialog']) {
        const isOpen = () => inPage(driver, (dialogId) => document.getElementById(dialogId).open, id);
        await inPage(driver, (dialogId) => document.getElementById(dialogId).showModal(), id);
        await driver.findElement(By.css(`[data-close-dialog="${id}"]`)).click();
        assert.equal(await isOpen(), false, `${id} by its close button`);
        await inPage(driver, (dialogId) => document.getElementById(dialogId).showModal(), id);
        // A click on the dialog element itself (its backdrop) closes it; one inside its content does not.
        await inPage(driver, (dialogId) => document.getElementById(dialogId).firstElementChild.click(), id);
        assert.equal(await isOpen(), true, `${id} after a click inside`);
        await inPage(driver, (dialogId) => document.getElementById(dialogId).click(), id);
        assert.equal(await isOpen(), false, `${id} by its backdrop`);
      }
    });

    test('the text tool on a page without text shows the scanned-page help', async () => {
      await openByInput(driver, fixtures.noText);
      await driver.findElement(By.css('[data-tool="text"]')).click();
      const shown = await inPage(driver, () => ({
        help: document.querySelector('#toolHelp').textContent,
        toast: document.querySelector('#toast').textContent,
        tool: document.querySelector('#canvasStage').dataset.tool,
        pressed: document.querySelector('[data-tool="text"]').getAttribute('aria-pressed'),
      }));
      assert.deepEqual(shown, {
        help: 'Esta página es una imagen o no contiene texto seleccionable. Puedes añadir texto nuevo; editar el manuscrito requiere OCR.',
        toast: 'Esta página no contiene texto seleccionable; parece una imagen escaneada.',
        tool: 'text',
        pressed: 'true',
      });
      await driver.findElement(By.css('[data-tool="select"]')).click();
    });
  });
}

describe('opening through the native open dialog in the shell', () => {
  let profile;
  let shell;
  let seam;
  const answerDialogs = (...answers) =>
    writeFileSync(join(seam, 'answers'), answers.map((a) => `${JSON.stringify(a)}\n`).join(''));
  const shownDialogs = () =>
    readFileSync(join(seam, 'requests'), 'utf8')
      .trim()
      .split('\n')
      .map((line) => JSON.parse(line));

  before(async () => {
    profile = makeProfile();
    seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    await shell.driver.get(`${appOrigin}/editor/`);
    await waitForEditorReady(shell.driver);
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
    rmSync(seam, { recursive: true, force: true });
  });

  test('the chosen file opens under its own name, with the PDF filter asked for', async () => {
    // On this system a backslash is an ordinary character of a file name; the shown name is
    // still what follows the last separator of either kind.
    const path = join(fixtures.folder, 'carpeta\\contrato.pdf');
    copyFileSync(fixtures.threePages, path);
    answerDialogs(path);
    const state = await opened(
      shell.driver,
      () => shell.driver.findElement(By.css('#openButton')).click(),
      'the opening',
    );
    assert.deepEqual([state.outcome, state.status], [SHOWN, 'Documento listo']);
    assert.equal(state.fileName, 'contrato.pdf');
    assert.equal(state.pageCount, '3');
    assert.deepEqual(shownDialogs(), [
      {
        save: false,
        title: 'Open File',
        filters: [{ name: 'Documento PDF', patterns: ['*.pdf'] }],
        multiple: false,
        folder: null,
        name: null,
      },
    ]);
  });

  test('a cancelled dialog changes nothing', async () => {
    const before = await inPage(shell.driver, readEditor);
    answerDialogs(null);
    await inPage(shell.driver, recordStatuses);
    await shell.driver.findElement(By.css('#openButton')).click();
    await waitFor(() => existsSync(join(seam, 'requests')) && shownDialogs().length === 2, {
      what: 'the second dialog',
    });
    await new Promise((done) => setTimeout(done, 300));
    const after = await inPage(shell.driver, readEditor);
    assert.deepEqual(after, before);
    assert.deepEqual(await statusLog(shell.driver), []);
  });
});

describe('engine workers in Chromium', () => {
  let engine;
  before(async () => {
    engine = await startEditor('chromium');
  });
  after(async () => engine?.stop());

  test('opening one document after another keeps one engine worker and one on standby: the previous one is released', async () => {
    for (const path of [fixtures.knownText, fixtures.threePages, fixtures.noText, fixtures.rotated]) {
      assert.equal((await openByInput(engine.driver, path)).status, 'Documento listo', basename(path));
    }
    // Each loaded document runs in a worker started from an object URL of the engine's program,
    // and one more waits, started ahead of the next opening.
    const engineWorkers = async () => {
      const { targetInfos } = await engine.driver.sendAndGetDevToolsCommand('Target.getTargets', {});
      return targetInfos.filter((t) => t.type === 'worker' && t.url.startsWith('blob:')).length;
    };
    await waitFor(async () => (await engineWorkers()) === 2, { what: 'two engine workers', timeoutMs: 5000 }).catch(
      async () => assert.fail(`${await engineWorkers()} engine workers`),
    );
  });
});
