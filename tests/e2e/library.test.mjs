// The local library in both real engines: every opened file stored with its first revision, edits
// recorded 700 ms after the last of a burst, the doc parameter of the address, the library and
// history dialogs, and nothing lost when the page is left.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib';
import { By, Key } from 'selenium-webdriver';
import { writeFixtures } from './fixtures.mjs';
import {
  SHOWN,
  afterOpening,
  afterRender,
  openDocument,
  recordTexts,
  recordedTexts,
  waitForState,
} from './editor-page.mjs';
import {
  corpusPath,
  inPage,
  makeAssetHold,
  makeProfile,
  needsCorpus,
  startEditor,
  waitFor,
  waitForEditorReady,
} from './harness.mjs';

const RECOVERED = 'Documento recuperado del almacenamiento local';
const NO_ROOM = 'No queda espacio local para guardar otra revisión. El PDF abierto sigue intacto.';

// The database as the page's origin holds it, read with IndexedDB directly: per document its
// name, pages, page, size, annotation texts, and its revisions newest first.
function readStore() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('folvopdf-local');
    // Reading must not create the database: that is the page's first use.
    let missing = false;
    request.onupgradeneeded = () => {
      missing = true;
      request.transaction.abort();
    };
    request.onerror = () => (missing ? resolve([]) : reject(request.error));
    request.onsuccess = () => {
      const database = request.result;
      const transaction = database.transaction(['documents', 'revisions']);
      const documents = transaction.objectStore('documents').getAll();
      const revisions = transaction.objectStore('revisions').getAll();
      transaction.oncomplete = () => {
        database.close();
        const texts = (json) => JSON.parse(json).map((a) => a.text ?? a.kind);
        resolve(
          documents.result.map((d) => ({
            id: d.id,
            name: d.name,
            pages: d.pages,
            page: d.page,
            size: d.bytes.byteLength,
            texts: texts(d.annotations),
            updatedAt: d.updatedAt,
            revisions: revisions.result
              .filter((r) => r.documentId === d.id)
              .sort((a, b) => b.createdAt - a.createdAt || b.id - a.id)
              .map((r) => ({
                label: r.label,
                texts: texts(r.annotations),
                createdAt: r.createdAt,
                size: r.bytes.byteLength,
              })),
          })),
        );
      };
    };
  });
}

function readPage() {
  const $ = (selector) => document.querySelector(selector);
  const toast = $('#toast');
  return {
    doc: new URL(location.href).searchParams.get('doc'),
    search: location.search,
    fileName: $('#fileName').textContent,
    status: $('#statusText').textContent,
    toast: toast.hidden ? null : toast.textContent,
    page: $('#pageInput').value,
    historyDisabled: $('#historyButton').disabled,
    overlay: [...document.querySelectorAll('#annotationLayer .annotation')].map((b) => b.textContent),
    busy: $('#openButton').disabled,
  };
}

function readLibrary() {
  const dialog = document.querySelector('#libraryDialog');
  return {
    open: dialog.open,
    empty: dialog.querySelector('.library-empty')?.textContent ?? null,
    rows: [...dialog.querySelectorAll('#localDocumentList > article.local-document-row')].map((row) => {
      const [open, remove] = row.querySelectorAll('.local-document-actions > button[type="button"]');
      return {
        name: row.querySelector('.local-document-meta > strong').textContent,
        detail: row.querySelector('.local-document-meta > span').textContent,
        open: open.textContent,
        openDisabled: open.disabled,
        remove: `${remove.className}:${remove.textContent}`,
      };
    }),
    estimate: document.querySelector('#storageEstimate').textContent,
  };
}

function readHistory() {
  const dialog = document.querySelector('#historyDialog');
  return {
    open: dialog.open,
    name: document.querySelector('#historyDocumentName').textContent,
    empty: dialog.querySelector('.library-empty')?.textContent ?? null,
    rows: [...dialog.querySelectorAll('#revisionList > article.revision-row')].map((row) => ({
      label: row.querySelector('.local-document-meta > strong').textContent,
      date: row.querySelector('.local-document-meta > span').textContent,
      button: row.querySelector(':scope > button[type="button"]').textContent,
    })),
  };
}

// A PDF of about `kilobytes` KB that does not compress: one page of text and a stream of noise.
async function bulkyPdf(kilobytes) {
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([612, 792]);
  page.drawText('Volumen', { x: 72, y: 700, size: 30, font: await pdf.embedFont(StandardFonts.Helvetica) });
  const noise = new Uint8Array(kilobytes * 1024);
  for (let i = 0; i < noise.length; i += 1) noise[i] = (i * 2654435761) >>> 24;
  pdf.context.register(pdf.context.stream(noise));
  return pdf.save();
}

// A page drawn in ZapfDingbats: the engine reads that font's program from the app's assets
// (DINGBATS_FONT) before it can draw the page, which the other standard fonts do not need.
async function dingbatsPdf() {
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([300, 200]);
  page.drawText('✓✔✈', { x: 40, y: 100, size: 30, font: await pdf.embedFont(StandardFonts.ZapfDingbats) });
  return pdf.save();
}
const DINGBATS_FONT = '/pdfjs/standard_fonts/FoxitDingbats.pfb';

const fixtures = await writeFixtures();
fixtures.bulky = join(fixtures.folder, 'bulky.pdf');
writeFileSync(fixtures.bulky, await bulkyPdf(2048));
fixtures.dingbats = join(fixtures.folder, 'dingbats.pdf');
writeFileSync(fixtures.dingbats, await dingbatsPdf());
after(() => rmSync(fixtures.folder, { recursive: true, force: true }));

for (const engineName of ['shell', 'chromium']) {
  describe(`local library in ${engineName}`, () => {
    let engine;
    let driver;
    const page = () => inPage(driver, readPage);
    const store = () => inPage(driver, readStore);
    const stored = async (name) => (await store()).filter((d) => d.name === name);

    // Starts from an empty library on a freshly loaded editor page.
    async function freshPage() {
      await driver.get(engine.url);
      // The stores are emptied rather than the database deleted: a page that went away in the
      // middle of a write may leave the engine holding its connection for a while.
      await inPage(
        driver,
        () =>
          new Promise((resolve, reject) => {
            localStorage.clear();
            const request = indexedDB.open('folvopdf-local');
            let missing = false;
            request.onupgradeneeded = () => {
              missing = true;
              request.transaction.abort();
            };
            request.onerror = () => (missing ? resolve() : reject(request.error));
            request.onsuccess = () => {
              const names = [...request.result.objectStoreNames];
              const transaction = request.result.transaction(names, 'readwrite');
              for (const name of names) transaction.objectStore(name).clear();
              transaction.oncomplete = () => {
                request.result.close();
                resolve();
              };
              transaction.onabort = () => reject(transaction.error);
            };
          }),
      );
      await driver.get(engine.url);
      await waitForEditorReady(driver);
    }

    // Loads the page (`load`: a navigation, a reload) and waits until it has started and ended its
    // start-up work, such as reopening the stored document its address names. Gives what it shows.
    async function loaded(load) {
      await load();
      await waitForEditorReady(driver);
      return page();
    }

    // Opens a file through the file input; waits for its opening and its first revision.
    async function openFile(path, name = path.split('/').pop()) {
      const before = (await stored(name)).length;
      const { outcome } = await openDocument(driver, path);
      assert.equal(outcome, SHOWN);
      // The address names the new document once its first revision is written.
      await waitForState(driver, (s) => s.doc && s.doc === s.document, { what: 'the address naming the document' });
      const documents = await waitFor(
        async () => {
          const list = await stored(name);
          return list.length === before + 1 && list.every((d) => d.revisions.length > 0) && list;
        },
        { what: `${name} in the library` },
      );
      const { doc } = await page();
      return documents.find((d) => d.id === doc);
    }

    const revisionsOf = async (id) => (await store()).find((d) => d.id === id)?.revisions ?? [];
    const waitForRevisions = (id, count) =>
      waitFor(
        async () => {
          const revisions = await revisionsOf(id);
          return revisions.length === count && revisions;
        },
        { what: `${count} revisions` },
      );

    // Picks a run with the text tool and types into the inspector's field.
    async function retype(run, typed) {
      await driver.findElement(By.css('[data-tool="text"]')).click();
      await driver.findElement(By.css(`.pdf-text-target[aria-label="Editar texto: ${run}"]`)).click();
      await driver.findElement(By.css('#annotationText')).sendKeys(typed);
    }

    async function menu(button) {
      await driver.findElement(By.css('#menuButton')).click();
      // The menu scrolls when it is taller than the window; the web view's driver does not
      // scroll within it by itself.
      const item = await driver.findElement(By.css(button));
      await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" });', item);
      await item.click();
    }

    async function showLibrary() {
      await menu('#libraryButton');
      return waitFor(
        async () => {
          const library = await inPage(driver, readLibrary);
          return library.open && library.estimate !== 'Calculando almacenamiento…' && library;
        },
        { what: 'the library dialog' },
      );
    }

    async function showHistory() {
      await menu('#historyButton');
      return waitFor(
        async () => {
          const history = await inPage(driver, readHistory);
          return history.open && history;
        },
        { what: 'the history dialog' },
      );
    }

    const rowButton = (dialog, index, selector) =>
      driver.findElement(By.css(`#${dialog} article:nth-of-type(${index + 1}) ${selector}`));

    const assetHold = makeAssetHold();

    before(async () => {
      engine = await startEditor(engineName, { assetHold });
      driver = engine.driver;
    });

    after(async () => {
      assetHold.release();
      await engine?.stop();
      assetHold.remove();
    });

    test('every opened file enters the library with "Documento importado" and names it in the address', async () => {
      await freshPage();
      const empty = await showLibrary();
      assert.equal(empty.empty, 'Todavía no hay PDFs guardados en este dispositivo.');
      assert.deepEqual(empty.rows, []);
      await inPage(driver, () => document.querySelector('#libraryDialog').close());

      const first = await openFile(fixtures.knownText);
      assert.deepEqual([first.pages, first.page, first.texts], [1, 0, []]);
      assert.deepEqual(
        first.revisions.map((r) => r.label),
        ['Documento importado'],
      );
      assert.equal(first.revisions[0].size, first.size);
      let state = await page();
      assert.equal(state.doc, first.id);
      assert.equal(state.historyDisabled, false);

      // The same file twice: two stored documents, each with its own history.
      const second = await openFile(fixtures.fivePages);
      const third = await openFile(fixtures.fivePages);
      assert.notEqual(second.id, third.id);
      state = await page();
      assert.equal(state.doc, third.id);

      const library = await showLibrary();
      assert.deepEqual(
        library.rows.map((r) => [r.name, r.open, r.openDisabled, r.remove]),
        [
          ['fivePages.pdf', 'Abierto', true, 'delete-local:Borrar'],
          ['fivePages.pdf', 'Abrir', false, 'delete-local:Borrar'],
          ['knownText.pdf', 'Abrir', false, 'delete-local:Borrar'],
        ],
      );
      assert.match(library.rows[0].detail, /^5 páginas · \d+ KB · .*\d/);
      assert.match(library.rows[2].detail, /^1 página · \d+ KB · /);
      assert.match(library.estimate, /^(\d+ KB|\d+\.\d MB) usados de \d+\.\d MB disponibles para este sitio\.$/);
      await inPage(driver, () => document.querySelector('#libraryDialog').close());

      const history = await showHistory();
      assert.equal(history.name, 'fivePages.pdf');
      assert.deepEqual(
        history.rows.map((r) => [r.label, r.button]),
        [['Documento importado', 'Restaurar']],
      );
      assert.match(history.rows[0].date, /\d{4}/);
      await inPage(driver, () => document.querySelector('#historyDialog').close());
    });

    test('three edits less than 700 ms apart give one revision, 700 ms after the last, with its label', async () => {
      await freshPage();
      const { id } = await openFile(fixtures.knownText);
      await driver.findElement(By.css('[data-tool="text"]')).click();
      await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Firma"]')).click();
      // Picking a run takes no snapshot.
      await delay(900);
      assert.equal((await revisionsOf(id)).length, 1);
      const lastEdit = await inPage(driver, async () => {
        const pause = () => new Promise((done) => setTimeout(done, 200));
        const text = document.querySelector('#annotationText');
        text.value += ' digital';
        text.dispatchEvent(new Event('input', { bubbles: true }));
        await pause();
        const size = document.querySelector('#fontSize');
        size.value = '30';
        size.dispatchEvent(new Event('input', { bubbles: true }));
        await pause();
        const color = document.querySelector('#inkColor');
        color.value = '#b42318';
        color.dispatchEvent(new Event('change', { bubbles: true }));
        return Date.now();
      });
      const revisions = await waitForRevisions(id, 2);
      assert.deepEqual(
        revisions.map((r) => [r.label, r.texts]),
        [
          ['Color de texto modificado', ['Firma digital']],
          ['Documento importado', []],
        ],
      );
      const wait = revisions[0].createdAt - lastEdit;
      assert.ok(wait >= 700 && wait < 1500, `recorded ${wait} ms after the last edit`);
      await delay(1000);
      assert.equal((await revisionsOf(id)).length, 2);
    });

    test('"Abrir" reopens a stored document with its edits on its page; "Borrar" deletes only after yes', async () => {
      await freshPage();
      const five = await openFile(fixtures.fivePages);
      await afterRender(
        driver,
        async () => {
          await driver.findElement(By.css('#nextPage')).click();
          await driver.findElement(By.css('#nextPage')).click();
        },
        { page: 2, what: 'page 3' },
      );
      assert.equal((await page()).status, 'Página 3 de 5');
      await retype('Pagina 3', ' bis');
      await waitForRevisions(five.id, 2);
      const known = await openFile(fixtures.knownText);

      let library = await showLibrary();
      assert.deepEqual(
        library.rows.map((r) => [r.name, r.open]),
        [
          ['knownText.pdf', 'Abierto'],
          ['fivePages.pdf', 'Abrir'],
        ],
      );
      const { outcome } = await afterOpening(
        driver,
        () => rowButton('libraryDialog', 1, '.local-document-actions > button:not(.delete-local)').click(),
        { what: 'the stored document' },
      );
      const reopened = await page();
      assert.deepEqual(
        [outcome, reopened.status, reopened.doc, reopened.fileName, reopened.page, reopened.overlay],
        [SHOWN, RECOVERED, five.id, 'fivePages.pdf', '3', ['Pagina 3 bis']],
      );
      assert.equal(await inPage(driver, () => document.querySelector('#libraryDialog').open), false);
      // Reopening takes no snapshot.
      await delay(900);
      assert.equal((await revisionsOf(five.id)).length, 2);

      // Reopening changed nothing in the store: the list keeps its order by the latest snapshot.
      library = await showLibrary();
      assert.deepEqual(
        library.rows.map((r) => [r.name, r.open]),
        [
          ['knownText.pdf', 'Abrir'],
          ['fivePages.pdf', 'Abierto'],
        ],
      );
      // No: nothing happens.
      await rowButton('libraryDialog', 0, '.delete-local').click();
      let prompt = await driver.switchTo().alert();
      assert.equal(await prompt.getText(), '¿Borrar knownText.pdf y todo su historial local?');
      await prompt.dismiss();
      await delay(300);
      assert.equal((await store()).length, 2);
      assert.equal((await inPage(driver, readLibrary)).rows.length, 2);
      // Yes: the document and its revisions are gone, the list is rebuilt in the open dialog.
      await rowButton('libraryDialog', 0, '.delete-local').click();
      prompt = await driver.switchTo().alert();
      await prompt.accept();
      library = await waitFor(
        async () => {
          const shown = await inPage(driver, readLibrary);
          return shown.rows.length === 1 && shown;
        },
        { what: 'the rebuilt list' },
      );
      assert.equal(library.open, true);
      assert.deepEqual(
        library.rows.map((r) => r.name),
        ['fivePages.pdf'],
      );
      assert.equal((await page()).toast, 'PDF e historial eliminados del almacenamiento local.');
      assert.deepEqual(
        (await store()).map((d) => d.id),
        [five.id],
      );
      assert.deepEqual(
        await inPage(
          driver,
          (id) =>
            new Promise((resolve) => {
              const request = indexedDB.open('folvopdf-local');
              request.onsuccess = () => {
                const all = request.result
                  .transaction('revisions')
                  .objectStore('revisions')
                  .index('documentId')
                  .getAll(id);
                all.onsuccess = () => {
                  request.result.close();
                  resolve(all.result);
                };
              };
            }),
          known.id,
        ),
        [],
      );
      await inPage(driver, () => document.querySelector('#libraryDialog').close());
    });

    test('deleting the document on show: history off, doc gone; the next edit stores it afresh with its label', async () => {
      await freshPage();
      const { id } = await openFile(fixtures.knownText);
      await showLibrary();
      await rowButton('libraryDialog', 0, '.delete-local').click();
      await (await driver.switchTo().alert()).accept();
      await waitFor(async () => (await inPage(driver, readLibrary)).empty !== null, { what: 'the emptied list' });
      await inPage(driver, () => document.querySelector('#libraryDialog').close());
      const state = await page();
      assert.deepEqual([state.doc, state.historyDisabled, state.fileName], [null, true, 'knownText.pdf']);
      assert.deepEqual(await store(), []);

      await retype('Importe total', '!');
      const again = await waitFor(
        async () => {
          const documents = await store();
          return documents.length === 1 && documents[0].revisions.length === 1 && documents[0];
        },
        { what: 'the document stored again' },
      );
      assert.notEqual(again.id, id);
      assert.deepEqual(
        again.revisions.map((r) => r.label),
        ['Texto modificado'],
      );
      assert.deepEqual(again.texts, ['Importe total!']);
      const after = await page();
      assert.deepEqual([after.doc, after.historyDisabled], [again.id, false]);
    });

    test('restoring a revision adds "Restaurada: …" on top and keeps the name; restoring that one again', async () => {
      await freshPage();
      const { id } = await openFile(fixtures.knownText);
      await retype('Firma', ' 1');
      await waitForRevisions(id, 2);
      await inPage(driver, () => {
        const text = document.querySelector('#annotationText');
        text.value = 'Otra firma';
        text.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await waitForRevisions(id, 3);

      let history = await showHistory();
      assert.deepEqual(
        history.rows.map((r) => r.label),
        ['Texto modificado', 'Texto modificado', 'Documento importado'],
      );
      // The middle one: "Firma 1".
      await rowButton('historyDialog', 1, 'button').click();
      let revisions = await waitForRevisions(id, 4);
      assert.deepEqual(revisions[0], { ...revisions[0], label: 'Restaurada: Texto modificado', texts: ['Firma 1'] });
      let state = await page();
      assert.deepEqual(
        [state.overlay, state.fileName, state.doc, state.toast],
        [['Firma 1'], 'knownText.pdf', id, 'Revisión restaurada. La versión posterior permanece en el historial.'],
      );
      assert.equal(await inPage(driver, () => document.querySelector('#historyDialog').open), false);
      const record = (await store()).find((d) => d.id === id);
      assert.deepEqual(record.texts, ['Firma 1']);

      history = await showHistory();
      assert.equal(history.rows[0].label, 'Restaurada: Texto modificado');
      await rowButton('historyDialog', 0, 'button').click();
      revisions = await waitForRevisions(id, 5);
      assert.equal(revisions[0].label, 'Restaurada: Restaurada: Texto modificado');
      // The state left behind stays restorable: "Otra firma" is still in the history.
      assert.ok(revisions.some((r) => r.texts[0] === 'Otra firma'));
      state = await page();
      assert.deepEqual(state.overlay, ['Firma 1']);
    });

    test('reloading with ?doc reopens the document on its page; an unknown doc is dropped with its toast', async () => {
      await freshPage();
      const { id } = await openFile(fixtures.fivePages);
      await afterRender(driver, () => driver.findElement(By.css('#nextPage')).click(), { page: 1, what: 'page 2' });
      assert.equal((await page()).status, 'Página 2 de 5');
      await retype('Pagina 2', ' revisada');
      await waitForRevisions(id, 2);

      let state = await loaded(() => driver.get(`${engine.url}?v=7&doc=${encodeURIComponent(id)}#x`));
      assert.deepEqual(
        [state.status, state.doc, state.page, state.overlay, state.fileName],
        [RECOVERED, id, '2', ['Pagina 2 revisada'], 'fivePages.pdf'],
      );
      assert.equal(state.search, `?doc=${id}`);

      state = await loaded(() => driver.get(`${engine.url}?doc=no-such-document&v=2`));
      assert.equal(state.toast, 'Ese PDF no está guardado en este dispositivo o fue eliminado.');
      assert.deepEqual(
        [state.search, state.fileName],
        ['', await inPage(driver, () => document.querySelector('#fileName').textContent)],
      );
      assert.equal(await inPage(driver, () => document.querySelector('#documentView').hidden), true);
    });

    test('a start with nothing named offers the document changed last, and reopens it with its edits', async () => {
      await freshPage();
      const offer = () =>
        inPage(driver, () => {
          const button = document.querySelector('#resumeButton');
          return button.hidden ? null : button.textContent;
        });
      assert.equal(await offer(), null);
      const { id } = await openFile(fixtures.fivePages);
      await afterRender(driver, () => driver.findElement(By.css('#nextPage')).click(), { page: 1, what: 'page 2' });
      await retype('Pagina 2', ' revisada');
      await waitForRevisions(id, 2);

      let state = await loaded(() => driver.get(engine.url));
      assert.deepEqual([state.doc, state.fileName === 'fivePages.pdf'], [null, false]);
      assert.equal(await offer(), 'Seguir con fivePages.pdf');
      const { outcome } = await afterOpening(driver, () => driver.findElement(By.css('#resumeButton')).click(), {
        what: 'the offered document',
      });
      assert.equal(outcome, SHOWN);
      state = await page();
      assert.deepEqual(
        [state.status, state.doc, state.page, state.overlay, state.fileName],
        [RECOVERED, id, '2', ['Pagina 2 revisada'], 'fivePages.pdf'],
      );
      assert.equal(await offer(), null);

      // A document opened later is the one offered next; one named in the address is not offered.
      await openFile(fixtures.knownText);
      await loaded(() => driver.get(engine.url));
      assert.equal(await offer(), 'Seguir con knownText.pdf');
      await loaded(() => driver.get(`${engine.url}?doc=${encodeURIComponent(id)}`));
      assert.equal(await offer(), null);
    });

    test('an edit 100 ms before following the brand link or reloading is kept', async () => {
      await freshPage();
      const { id } = await openFile(fixtures.knownText);
      await driver.findElement(By.css('[data-tool="text"]')).click();
      await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Firma"]')).click();
      const type = (text) =>
        inPage(
          driver,
          (value) => {
            const field = document.querySelector('#annotationText');
            field.value = value;
            field.dispatchEvent(new Event('input', { bubbles: true }));
          },
          text,
        );

      await type('Antes del enlace');
      await delay(100);
      await driver.findElement(By.css('a.app-brand')).click();
      await waitFor(async () => new URL(await driver.getCurrentUrl()).pathname === '/es/', { what: 'the site page' });
      let state = await loaded(() => driver.get(`${engine.url}?doc=${encodeURIComponent(id)}`));
      assert.deepEqual([state.status, state.overlay], [RECOVERED, ['Antes del enlace']]);
      assert.deepEqual(
        (await revisionsOf(id)).map((r) => r.label),
        ['Texto modificado', 'Documento importado'],
      );

      await driver.findElement(By.css('[data-tool="select"]')).click();
      await driver.findElement(By.css('[data-tool="text"]')).click();
      await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Importe total"]')).click();
      await type('Antes de recargar');
      await delay(100);
      state = await loaded(() => driver.navigate().refresh());
      assert.deepEqual([state.status, state.overlay.sort()], [RECOVERED, ['Antes de recargar', 'Antes del enlace']]);
      assert.deepEqual(
        (await revisionsOf(id)).map((r) => r.label),
        ['Texto modificado', 'Texto modificado', 'Documento importado'],
      );
    });

    // The page on show is in no snapshot until the next edit's: a reload 100 ms after an edit
    // cuts that snapshot's write off at a different moment each time, and the page must still be
    // the one the edit was made on (the first revision, on the first page, is written already).
    test('a reload 100 ms after an edit on page 3 comes back on page 3 with the edit', needsCorpus, async () => {
      for (let run = 0; run < 4; run += 1) {
        await freshPage();
        const { id } = await openFile(corpusPath('35_cropbox-origin__cropbox.pdf'));
        for (const index of [1, 2])
          await afterRender(driver, () => driver.findElement(By.css('#nextPage')).click(), { page: index });
        await driver.findElement(By.css('[data-tool="highlight"]')).click();
        const point = await inPage(driver, () => {
          const r = document.querySelector('#canvasStage').getBoundingClientRect();
          return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + Math.min(r.height / 2, 200)) };
        });
        await driver.actions().move({ origin: 'viewport', x: point.x, y: point.y }).click().perform();
        await waitForState(driver, (s) => s.edits === 1, { what: 'the highlight' });
        await delay(100);
        await loaded(() => driver.navigate().refresh());
        const state = await waitForState(driver, (s) => s.ready, { what: 'the reopening' });
        assert.deepEqual([run, state.document, state.page, state.edits], [run, id, 2, 1]);
      }
    });

    test('a file opened while the stored document named in the address loads takes its place, with no failure told', async () => {
      await freshPage();
      const { id } = await openFile(fixtures.dingbats);
      // The reopening cannot draw its first page while its font is held back, so it is still
      // loading when the file is chosen.
      assetHold.hold(DINGBATS_FONT);
      try {
        await driver.get(`${engine.url}?doc=${encodeURIComponent(id)}`);
        // The reopening has begun (its bytes are read); the file is opened from here on.
        await waitForState(driver, (s) => s.opening >= 1, { what: 'the stored document loading' });
        await recordTexts(driver);
        const { outcome } = await openDocument(driver, fixtures.knownText);
        assert.equal(outcome, SHOWN);
        const state = await page();
        const { statuses, toasts } = await recordedTexts(driver);
        assert.deepEqual([state.fileName, state.toast, toasts], ['knownText.pdf', null, []]);
        // The file overtook the reopening: that one never got to show its document.
        assert.ok(!statuses.includes(RECOVERED), statuses.join(' | '));
        // The file is stored under a new id of its own, and named.
        await waitForState(driver, (s) => s.doc && s.doc === s.document && s.doc !== id, {
          what: 'the file named in the address',
        });
      } finally {
        assetHold.release();
      }
      // The reopening's font arrives late and changes nothing.
      await waitForState(driver, (s) => s.ready, { what: 'the page at rest' });
      assert.equal((await page()).fileName, 'knownText.pdf');
    });

    test('a file that loads but cannot be shown never overwrites the stored document that was open', async () => {
      await freshPage();
      const known = await openFile(fixtures.knownText);
      await retype('Firma', ' original');
      await waitForRevisions(known.id, 2);
      // Copy the edit, to paste it into the next document.
      await driver.findElement(By.css('[data-tool="select"]')).click();
      await driver.findElement(By.css('#annotationLayer .annotation')).click();
      await driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform();
      assert.equal((await page()).status, 'Elemento copiado · pulsa Ctrl+V para pegarlo');

      const { outcome } = await openDocument(driver, fixtures.firstPageBroken);
      let state = await page();
      assert.deepEqual(
        [outcome, state.status, state.fileName, state.doc, state.historyDisabled],
        ['failed', 'Error al abrir el documento', 'firstPageBroken.pdf', null, true],
      );

      await driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
      const broken = await waitFor(
        async () => {
          const list = await stored('firstPageBroken.pdf');
          return list.length === 1 && list[0].revisions.length === 1 && list[0];
        },
        { what: 'the broken file stored under its own id' },
      );
      assert.notEqual(broken.id, known.id);
      assert.deepEqual(
        broken.revisions.map((r) => r.label),
        ['Texto añadido'],
      );
      const before = (await stored('knownText.pdf'))[0];
      assert.deepEqual(
        [before.id, before.size, before.texts, before.revisions.length],
        [known.id, known.size, ['Firma original'], 2],
      );
      state = await page();
      assert.equal(state.doc, broken.id);
    });

    if (engineName === 'shell') {
      test('with the storage quota reached the toast says so and the open document stays intact', async () => {
        // A shell whose data directory may hold far less than one copy of the file.
        const small = await startEditor('shell', { extraEnv: { FOLVO_TEST_STORAGE_QUOTA: '1M' } });
        try {
          const { driver: own } = small;
          const { outcome } = await openDocument(own, fixtures.bulky);
          assert.equal(outcome, SHOWN);
          // The failed write of its first revision is told by the toast alone.
          const toastShown = async () => {
            const state = await inPage(own, readPage);
            return state.toast === NO_ROOM && state;
          };
          const state = await waitFor(toastShown, { timeoutMs: 30000, what: 'the toast' });
          assert.deepEqual([state.fileName, state.status], ['bulky.pdf', 'Documento listo']);
          assert.equal(
            (await inPage(own, readStore)).every((d) => d.revisions.length === 0),
            true,
          );
          await inPage(own, () => {
            document.querySelector('#toast').hidden = true;
          });
          await own.findElement(By.css('[data-tool="text"]')).click();
          await own.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Volumen"]')).click();
          await own.findElement(By.css('#annotationText')).sendKeys(' 2');
          const after = await waitFor(toastShown, { timeoutMs: 30000, what: 'the second toast' });
          assert.deepEqual(after.overlay, ['Volumen 2']);
          assert.equal(await inPage(own, () => document.querySelectorAll('#pageList .page-item').length), 1);
          // A small document still fits.
          assert.equal((await openDocument(own, fixtures.knownText)).outcome, SHOWN);
          await waitFor(
            async () =>
              (await inPage(own, readStore)).some((d) => d.name === 'knownText.pdf' && d.revisions.length === 1),
            { timeoutMs: 30000, what: 'the small document stored' },
          );
        } finally {
          await small.stop();
        }
      });

      test('the library survives a restart on the same data directory', async () => {
        const profile = makeProfile();
        let first = await startEditor('shell', { profile });
        let id;
        try {
          const { driver: own } = first;
          const { outcome } = await openDocument(own, fixtures.threePages);
          assert.equal(outcome, SHOWN);
          id = (await waitForState(own, (s) => s.doc, { what: 'the address naming the document' })).doc;
          assert.ok(id, 'the address names the stored document');
          await own.findElement(By.css('[data-tool="text"]')).click();
          await own.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Pagina 1"]')).click();
          await own.findElement(By.css('#annotationText')).sendKeys(' guardada');
          await waitFor(async () => (await inPage(own, readStore))[0]?.revisions.length === 2, {
            what: 'the edit stored',
          });
        } finally {
          await first.stop();
        }
        const second = await startEditor('shell', { profile });
        try {
          const { driver: own } = second;
          await own.findElement(By.css('#menuButton')).click();
          await own.findElement(By.css('#libraryButton')).click();
          await waitFor(() => inPage(own, () => document.querySelector('#libraryDialog').open), {
            what: 'the library',
          });
          const library = await inPage(own, readLibrary);
          assert.deepEqual(
            library.rows.map((r) => [r.name, r.open]),
            [['threePages.pdf', 'Abrir']],
          );
          await afterOpening(
            own,
            () => own.findElement(By.css('#libraryDialog .local-document-actions > button:not(.delete-local)')).click(),
            { what: 'the reopened document' },
          ).catch(async (error) => {
            console.log(
              await inPage(own, readPage),
              (
                await own
                  .manage()
                  .logs()
                  .get('browser')
                  .catch(() => [])
              ).map((e) => e.message),
            );
            throw error;
          });
          const state = await inPage(own, readPage);
          assert.deepEqual([state.status, state.doc, state.overlay], [RECOVERED, id, ['Pagina 1 guardada']]);
        } finally {
          await second.stop();
          profile.remove();
        }
      });

      test('the shell asks the page to write a pending change before its window closes', async () => {
        await freshPage();
        const { id } = await openFile(fixtures.knownText);
        const hook = await inPage(driver, () => {
          const descriptor = Object.getOwnPropertyDescriptor(globalThis, '__FOLVO_BEFORE_CLOSE__');
          return { type: typeof descriptor?.value, enumerable: descriptor?.enumerable };
        });
        assert.deepEqual(hook, { type: 'function', enumerable: false });
        await retype('Firma', ' al cerrar');
        const written = await inPage(driver, async () => {
          const started = Date.now();
          await globalThis.__FOLVO_BEFORE_CLOSE__();
          return Date.now() - started;
        });
        // Written at once, not 700 ms later.
        const revisions = await revisionsOf(id);
        assert.deepEqual(
          revisions.map((r) => [r.label, r.texts]),
          [
            ['Texto modificado', ['Firma al cerrar']],
            ['Documento importado', []],
          ],
        );
        assert.ok(written < 700, `${written} ms`);
        await delay(1000);
        assert.equal((await revisionsOf(id)).length, 2);
      });
    } else {
      test('the page offers no close hook outside the shell', async () => {
        assert.equal(await inPage(driver, () => '__FOLVO_BEFORE_CLOSE__' in globalThis), false);
      });

      test('with the storage quota reached the toast says so and the open document stays intact', async () => {
        await freshPage();
        const origin = new URL(engine.url).origin;
        // Room for far less than one copy of the file. (Chromium compares each write with the
        // quota; what the origin already holds counts only once its usage has been measured again.)
        await driver.sendDevToolsCommand('Storage.overrideQuotaForOrigin', { origin, quotaSize: 256 * 1024 });
        // The new quota reaches the storage a moment later: wait until a write of the file's size
        // is refused.
        await waitFor(
          () =>
            inPage(
              driver,
              () =>
                new Promise((resolve) => {
                  const request = indexedDB.open('quota-probe', 1);
                  request.onupgradeneeded = () => request.result.createObjectStore('probe');
                  request.onsuccess = () => {
                    const transaction = request.result.transaction('probe', 'readwrite');
                    transaction.objectStore('probe').put(
                      new Uint8Array(2048 * 1024).map((_, i) => (i * 2654435761) >>> 24),
                      1,
                    );
                    transaction.oncomplete = () => {
                      request.result.close();
                      resolve(false);
                    };
                    transaction.onabort = () => {
                      request.result.close();
                      resolve(transaction.error?.name === 'QuotaExceededError');
                    };
                  };
                }),
            ),
          { timeoutMs: 60000, stepMs: 200, what: 'the smaller quota' },
        );
        try {
          assert.equal((await openDocument(driver, fixtures.bulky)).outcome, SHOWN);
          // The failed write of its first revision is told by the toast alone.
          const state = await waitFor(
            async () => {
              const s = await page();
              return s.toast === NO_ROOM && s;
            },
            { what: 'the toast' },
          );
          assert.deepEqual([state.fileName, state.status], ['bulky.pdf', 'Documento listo']);
          assert.equal(
            (await stored('bulky.pdf')).every((d) => d.revisions.length === 0),
            true,
          );
          // The document still works: an edit shows, and its snapshot fails the same way.
          await inPage(driver, () => {
            document.querySelector('#toast').hidden = true;
          });
          await retype('Volumen', ' 2');
          const after = await waitFor(
            async () => {
              const s = await page();
              return s.toast === NO_ROOM && s;
            },
            { what: 'the second toast' },
          );
          assert.deepEqual(after.overlay, ['Volumen 2']);
          assert.equal(await inPage(driver, () => document.querySelectorAll('#pageList .page-item').length), 1);
        } finally {
          await driver.sendDevToolsCommand('Storage.overrideQuotaForOrigin', { origin });
          await inPage(
            driver,
            () =>
              new Promise((resolve) => {
                indexedDB.deleteDatabase('quota-probe').onsuccess = () => resolve();
              }),
          );
        }
        // With room again, the next change is stored.
        await inPage(driver, () => {
          const text = document.querySelector('#annotationText');
          text.value = 'Volumen 3';
          text.dispatchEvent(new Event('input', { bubbles: true }));
        });
        const bulky = await waitFor(
          async () => {
            const list = await stored('bulky.pdf');
            return list.length === 1 && list[0].revisions.length >= 1 && list[0];
          },
          { what: 'the change stored with room again' },
        );
        assert.deepEqual([bulky.revisions[0].label, bulky.texts], ['Texto modificado', ['Volumen 3']]);
      });
    }
  });
}
