// When the web process dies, the window brings the editor back with the document it showed; three
// deaths within a minute stop that and ask the user instead. Tried in the automation build under
// Xvfb: the program is started on its own and reached through WebKit's WebDriver aimed at it, so
// that a new session can address the same window after the old one died with its page.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { writeFixtures } from './fixtures.mjs';
import { SHOWN, afterOpening } from './editor-page.mjs';
import {
  appOrigin,
  closeWindowUntil,
  inPage,
  makeProfile,
  startShellProcess,
  waitFor,
  waitForEditorReady,
  webProcessesUnder,
} from './harness.mjs';

const run = promisify(execFile);
const fixtures = await writeFixtures();
after(() => rmSync(fixtures.folder, { recursive: true, force: true }));

const count = (text, pattern) => (text.match(pattern) ?? []).length;

// Whether the library holds the document `id` (written, not only announced in the address). A
// database the page has not made yet is left alone: opening it must not make an empty one.
const isStored = (driver, id) =>
  inPage(
    driver,
    (wanted) =>
      new Promise((done) => {
        const request = indexedDB.open('folvopdf-local');
        request.onupgradeneeded = () => request.transaction.abort();
        request.onerror = () => done(false);
        request.onsuccess = () => {
          const database = request.result;
          try {
            const get = database.transaction('documents').objectStore('documents').get(wanted);
            get.onsuccess = () => {
              database.close();
              done(Boolean(get.result));
            };
            get.onerror = () => {
              database.close();
              done(false);
            };
          } catch {
            database.close();
            done(false);
          }
        };
      }),
    id,
  );

// The visible dialog window of the program `pid`, if any.
async function programDialog(pid) {
  let ids;
  try {
    ids = (await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '.'])).stdout
      .trim()
      .split('\n');
  } catch {
    return undefined; // xdotool exits 1 while nothing matches
  }
  for (const id of ids.filter(Boolean)) {
    const { stdout } = await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']);
    if (stdout.includes('_NET_WM_WINDOW_TYPE_DIALOG')) return id;
  }
  return undefined;
}

function killWebProcess(shell) {
  const [pid] = webProcessesUnder(shell.pid);
  assert.ok(pid, 'a web process under the program');
  process.kill(pid, 'SIGKILL');
  return pid;
}

describe('killing the web process', () => {
  let profile;
  let seam;
  let shell;
  let documentId;

  before(async () => {
    profile = makeProfile();
    seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    shell = await startShellProcess(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    const { driver } = shell;
    await driver.get(`${appOrigin}/editor/`);
    await waitForEditorReady(driver);
    writeFileSync(join(seam, 'answers'), `${JSON.stringify(fixtures.threePages)}\n`);
    const { outcome, state } = await afterOpening(driver, () => driver.findElement(By.css('#openButton')).click());
    assert.deepEqual([outcome, state.pages], [SHOWN, 3]);
    const address = await waitFor(
      async () => {
        const url = await driver.getCurrentUrl();
        return url.includes('?doc=') && url;
      },
      { timeoutMs: 20000, what: 'the stored document in the address' },
    );
    documentId = new URL(address).searchParams.get('doc');
    await waitFor(() => isStored(driver, documentId), { timeoutMs: 20000, what: 'the document in the library' });
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
    rmSync(seam, { recursive: true, force: true });
  });

  test('brings the editor back in the same window with its document', async () => {
    const killed = killWebProcess(shell);
    await waitFor(() => shell.stderr().includes('the editor is back on'), {
      timeoutMs: 60000,
      what: 'the editor to come back',
    });
    assert.match(shell.stderr(), /the web process ended \(crashed\) on folvopdf:\/\/app\/editor\/\?doc=/);
    assert.match(shell.stderr(), new RegExp(`the editor is back on folvopdf://app/editor/\\?doc=${documentId}`));
    assert.equal(shell.pid > 0 && (await Promise.race([shell.exited, Promise.resolve('running')])), 'running');
    const [newPid] = webProcessesUnder(shell.pid);
    assert.ok(newPid && newPid !== killed, 'a new web process');

    // The session died with the page; a new one reaches the same window, now on the new page.
    const driver = await shell.newSession();
    const shown = await waitFor(
      async () => {
        const state = await inPage(driver, () => ({
          href: location.href,
          pages: document.querySelector('#pageCount')?.textContent,
          status: document.querySelector('#statusText')?.textContent,
          drawn: document.querySelector('#pdfCanvas')?.width > 0,
        }));
        return state.pages === '3' && state.drawn && state;
      },
      { timeoutMs: 20000, what: 'the document on show again' },
    );
    assert.equal(new URL(shown.href).searchParams.get('doc'), documentId);
    // The status line says what happened once the document is back, and keeps saying it.
    const told = 'El editor se detuvo inesperadamente y se ha vuelto a abrir con el documento.';
    const readStatus = () => inPage(driver, () => document.querySelector('#statusText').textContent);
    await waitFor(async () => (await readStatus()) === told, { timeoutMs: 20000, what: 'the status line to tell' });
    await new Promise((done) => setTimeout(done, 1500));
    assert.equal(await readStatus(), told);
  });

  test('three times within a minute asks the user, and closing that dialog ends the program', async () => {
    // The first death (previous test) counts: two more make three within the minute.
    for (let death = 2; death <= 3; death += 1) {
      const ended = count(shell.stderr(), /the web process ended/g);
      const back = count(shell.stderr(), /the editor is back on/g);
      killWebProcess(shell);
      await waitFor(() => count(shell.stderr(), /the web process ended/g) === ended + 1, { what: `death ${death}` });
      if (death < 3) {
        await waitFor(() => count(shell.stderr(), /the editor is back on/g) === back + 1, {
          timeoutMs: 60000,
          what: `the editor back after death ${death}`,
        });
        await waitFor(() => webProcessesUnder(shell.pid).length > 0, { what: 'a new web process' });
      }
    }
    // The third time, no reload: a dialog of the program's own, over its window.
    const dialog = await waitFor(() => programDialog(shell.pid), { timeoutMs: 20000, what: 'the crash-loop dialog' });
    const { stdout: texts } = await run('xprop', ['-id', dialog, 'WM_NAME', 'WM_TRANSIENT_FOR']);
    assert.match(texts, /WM_NAME\(\w+\) = "FolvoPDF"/);
    assert.match(texts, /WM_TRANSIENT_FOR\(WINDOW\): window id # 0x/);
    assert.equal(count(shell.stderr(), /the editor is back on/g), 2);
    assert.equal(webProcessesUnder(shell.pid).length, 0, 'no new web process while the dialog is up');

    // Closing it the way a window manager does counts as "Cerrar".
    const { code, signal } = await closeWindowUntil(dialog, shell.exited);
    assert.equal(signal, null);
    assert.equal(code, 0);
  });
});
