// A large file picked in the shell's open dialog: its first page is on show before the file has
// crossed the bridge whole, the opening ends once it has, and what is saved then holds every
// byte. A file that changes while it is read gives the usual failure and an empty editor.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { fillerBytes, writeLargeFile } from './fixtures.mjs';
import { FAILED, SHOWN, afterRender, openDocument, readState as pageState, waitForState } from './editor-page.mjs';
import { inPage, startEditorWithDialogs, waitFor } from './harness.mjs';

const OPEN_FAILED = 'No se pudo abrir el PDF. El archivo puede estar dañado o protegido.';
const MEGABYTES = 64;

const folder = mkdtempSync(join(tmpdir(), 'folvo-large-'));
after(() => rmSync(folder, { recursive: true, force: true }));

function recordStatuses() {
  window.statusLog = [];
  const status = document.querySelector('#statusText');
  window.statusObserver?.disconnect();
  window.statusObserver = new MutationObserver(() => {
    if (window.statusLog.at(-1) !== status.textContent) window.statusLog.push(status.textContent);
  });
  window.statusObserver.observe(status, { childList: true, characterData: true, subtree: true });
}

function readState() {
  const toast = document.querySelector('#toast');
  const mark = (name) => performance.getEntriesByName(name, 'mark')[0]?.startTime ?? null;
  return {
    statuses: window.statusLog,
    status: document.querySelector('#statusText').textContent,
    busy: document.querySelector('#openButton').disabled,
    toast: toast.hidden ? null : toast.textContent,
    fileName: document.querySelector('#fileName').textContent,
    empty: document.querySelector('#editorGrid').dataset.empty,
    pages: document.querySelector('#pageTotal').textContent,
    targets: [...document.querySelectorAll('#pdfTextLayer .pdf-text-target')].map((b) => b.getAttribute('aria-label')),
    marks: {
      open: mark('folvo:open'),
      firstPage: mark('folvo:open:first-page'),
      read: mark('folvo:open:read'),
    },
  };
}

describe('a large file picked in the open dialog', () => {
  let editor;
  let shell;

  before(async () => {
    editor = await startEditorWithDialogs();
    shell = editor.shell;
  });

  after(async () => {
    await editor?.stop();
  });

  // Answers the next dialog with `path` and presses `button`, recording the statuses from then on.
  const answerDialog = async (button, path) => {
    await inPage(shell.driver, recordStatuses);
    await editor.answerNext(path, button);
  };

  // Opens `path` through the open dialog and waits until that opening has ended: a large file's
  // once it has been read whole. Gives what the page shows, with the opening's outcome.
  const openThroughDialog = async (path) => {
    await inPage(shell.driver, recordStatuses);
    const { outcome } = await openDocument(shell.driver, path, { via: 'dialog', dialogs: editor, timeoutMs: 120000 });
    return { ...(await inPage(shell.driver, readState)), outcome };
  };

  const settled = (finals, what) =>
    waitFor(
      async () => {
        const state = await inPage(shell.driver, readState);
        // The statuses since the dialog was answered, not the previous opening's.
        return !state.busy && state.statuses.some((text) => finals.includes(text)) && state;
      },
      { timeoutMs: 120000, what },
    );

  test(`${MEGABYTES} MB: the first page shows before the file is read whole, and a saved copy has every byte`, async () => {
    const path = await writeLargeFile(folder, MEGABYTES);
    const opened = await openThroughDialog(path);
    assert.deepEqual([opened.outcome, opened.status], [SHOWN, 'Documento listo'], opened.toast ?? '');
    assert.deepEqual([opened.fileName, opened.pages, opened.empty], ['large.pdf', '3', 'false']);
    assert.deepEqual(opened.targets, ['Editar texto: Pagina 1']);
    // The page was drawn from the pieces the engine asked for, while the whole file still crossed.
    const { open, firstPage, read } = opened.marks;
    assert.ok(open !== null && firstPage !== null && read !== null, JSON.stringify(opened.marks));
    assert.ok(firstPage < read, `first page at ${firstPage - open} ms, file read at ${read - open} ms`);
    assert.ok(
      opened.statuses.some((text) => /^Leyendo el archivo… \d+ %$/.test(text)),
      opened.statuses.join(' | '),
    );

    // The library keeps the file whole.
    const stored = await waitFor(
      () =>
        inPage(
          shell.driver,
          () =>
            new Promise((resolve) => {
              // Never creates the database: the page's own opening does.
              const request = indexedDB.open('folvopdf-local');
              request.onupgradeneeded = () => request.transaction.abort();
              request.onerror = () => resolve(null);
              request.onsuccess = () => {
                const database = request.result;
                if (!database.objectStoreNames.contains('documents')) {
                  database.close();
                  resolve(null);
                  return;
                }
                const all = database.transaction('documents').objectStore('documents').getAll();
                all.onsuccess = () => {
                  database.close();
                  const record = all.result.find((d) => d.name === 'large.pdf');
                  resolve(record ? record.bytes.byteLength : null);
                };
                all.onerror = () => resolve(null);
              };
            }),
        ),
      { what: 'the stored document', timeoutMs: 60000 },
    );
    assert.equal(stored, statSync(path).size);

    // The last page, from the other end of the file.
    await inPage(shell.driver, () => document.querySelector('#pageInput').select());
    await afterRender(shell.driver, () => shell.driver.findElement(By.css('#pageInput')).sendKeys('3', Key.ENTER), {
      page: 2,
      what: 'page 3',
    });
    assert.deepEqual((await inPage(shell.driver, readState)).targets, ['Editar texto: Pagina 3']);

    const target = join(folder, 'large-copy.pdf');
    await answerDialog('#saveButton', target);
    const saved = await settled(['Copia guardada correctamente', 'No se pudo guardar la copia'], 'the save');
    assert.equal(saved.status, 'Copia guardada correctamente');
    const copy = readFileSync(target);
    assert.match(execFileSync('pdfinfo', [target], { encoding: 'utf8' }), /Pages:\s+3\n/);
    // The filler stream, written at the file's far end, came through whole.
    const filler = fillerBytes(MEGABYTES * 1024 * 1024);
    const at = copy.indexOf(Buffer.from(filler.subarray(0, 4096)));
    assert.ok(at > 0, 'the filler is in the copy');
    assert.ok(Buffer.from(filler).equals(copy.subarray(at, at + filler.length)), 'the filler is whole');
    rmSync(target);
    rmSync(path);
  });

  test('a file that changes while it is read gives the failure and an empty editor', async () => {
    // Large enough that its reading takes a few seconds, so that it can be changed meanwhile.
    const path = await writeLargeFile(folder, 400, 'changing.pdf');
    const before = await pageState(shell.driver);
    await answerDialog('#openButton', path);
    await waitFor(
      async () =>
        (await inPage(shell.driver, readState)).statuses.some((text) => text.startsWith('Leyendo el archivo')),
      { what: 'the first page on show while the file is read', timeoutMs: 60000 },
    );
    appendFileSync(path, '% one more line\n');
    const ended = await waitForState(shell.driver, (s) => s.opened > before.opening && s.ready, {
      what: 'the opening',
      timeoutMs: 120000,
    });
    const state = await inPage(shell.driver, readState);
    assert.deepEqual([ended.outcome, state.status], [FAILED, 'Error al abrir el documento']);
    assert.deepEqual([state.toast, state.fileName, state.empty], [OPEN_FAILED, 'Sin documento', 'true']);
    rmSync(path);

    // And the next file opens as usual.
    const next = await writeLargeFile(folder, 1, 'small.pdf');
    const opened = await openThroughDialog(next);
    assert.deepEqual(
      [opened.outcome, opened.status, opened.fileName, opened.pages],
      [SHOWN, 'Documento listo', 'small.pdf', '3'],
    );
  });
});
