// The shell's side of the local library, in the real web view under Xvfb: a close request gives
// the page a bounded time to write what it has pending, the test-only storage quota really
// limits, and two processes on one data directory share the database.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { after, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { PDFDocument } from '@cantoo/pdf-lib';
import { By } from 'selenium-webdriver';
import { readState, recordTexts, recordedTexts, waitForState } from './editor-page.mjs';
import { writeFixtures } from './fixtures.mjs';
import {
  appOrigin,
  automationBinary,
  buildDir,
  closeWindowUntil,
  inPage,
  makeProfile,
  shellEnvironment,
  startShell,
  waitFor,
  waitForEditorReady,
} from './harness.mjs';

const run = promisify(execFile);
const editorUrl = `${appOrigin}/editor/`;
const fixtures = await writeFixtures();
after(() => rmSync(fixtures.folder, { recursive: true, force: true }));

// Starts the automation build through a small wrapper that records the program's process id and,
// when it ends, its exit status: the driver starts the program, so its status is not ours to see.
async function startWatchedShell(profile, { extraEnv = {}, name = 'shell' } = {}) {
  const folder = join(profile.root, name);
  const wrapper = `${folder}.sh`;
  writeFileSync(
    wrapper,
    `#!/bin/sh
mkdir -p "${folder}"
"${automationBinary}" "$@" &
child=$!
echo "$child" > "${folder}/pid"
trap 'kill -TERM "$child"' TERM
wait "$child"; status=$?
while kill -0 "$child" 2>/dev/null; do wait "$child"; status=$?; done
echo "$status" > "${folder}/status.part" && mv "${folder}/status.part" "${folder}/status"
`,
  );
  chmodSync(wrapper, 0o755);
  const shell = await startShell(profile, { extraEnv, binary: wrapper });
  await shell.driver.get(editorUrl);
  const pid = Number(readFileSync(join(folder, 'pid'), 'utf8'));
  const statusFile = join(folder, 'status');
  return {
    ...shell,
    pid,
    ended: () => existsSync(statusFile),
    async windowId() {
      return waitFor(
        async () => {
          try {
            const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]);
            return stdout.trim().split('\n').filter(Boolean)[0];
          } catch {
            return undefined; // xdotool exits 1 while nothing matches
          }
        },
        { what: `the window of process ${pid}` },
      );
    },
    // Sends the window manager's close request, as many times as asked, and waits for the
    // program to end. Resolves with its exit status, and how long after the first request the
    // window was gone and the program had ended.
    async close({ requests = 1 } = {}) {
      const id = await this.windowId();
      const start = Date.now();
      for (let i = 0; i < requests; i += 1) await run(join(buildDir, 'tests', 'close-window'), [id]);
      // Gone from the screen: hidden, or destroyed.
      const windowShown = () =>
        run('xwininfo', ['-id', id]).then(
          ({ stdout }) => /IsViewable/.test(stdout),
          () => false,
        );
      await waitFor(async () => !(await windowShown()), { timeoutMs: 15000, stepMs: 10, what: 'the window to go' });
      const goneMs = Date.now() - start;
      await waitFor(() => existsSync(statusFile), { timeoutMs: 15000, stepMs: 10, what: 'the program to end' });
      const endedMs = Date.now() - start;
      return { code: Number(await readFile(statusFile, 'utf8')), goneMs, endedMs };
    },
    async quit() {
      if (!existsSync(statusFile)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          /* gone already */
        }
      }
      await shell.quit();
    },
  };
}

// Page-side helpers on a probe database of the app origin, independent of the editor's library.
function installProbe() {
  const request = (r) =>
    new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
  const finished = (t) =>
    new Promise((resolve, reject) => {
      t.oncomplete = () => resolve();
      t.onabort = () => reject(t.error ?? new Error('aborted'));
    });
  const open = () => {
    const r = indexedDB.open('shell-probe', 1);
    r.onupgradeneeded = () => {
      r.result.createObjectStore('records', { keyPath: 'id', autoIncrement: true });
      r.result.createObjectStore('blobs');
    };
    return request(r);
  };
  window.probe = {
    async add(record) {
      const db = await open();
      try {
        const t = db.transaction('records', 'readwrite');
        const id = await request(t.objectStore('records').add(record));
        await finished(t);
        return id;
      } finally {
        db.close();
      }
    },
    async list() {
      const db = await open();
      try {
        return await request(db.transaction('records').objectStore('records').getAll());
      } finally {
        db.close();
      }
    },
    async putBytes(key, size) {
      const db = await open();
      try {
        const t = db.transaction('blobs', 'readwrite');
        t.objectStore('blobs').put(new Uint8Array(size).fill(7).buffer, key);
        await finished(t);
        return 'stored';
      } catch (error) {
        return `${error.name}: ${error.message}`;
      } finally {
        db.close();
      }
    },
  };
  return true;
}

async function listProbe(driver) {
  await inPage(driver, installProbe);
  return inPage(driver, () => window.probe.list());
}

describe('closing the main window', () => {
  // What the page registers as its close hook, and how a close request must then end: at once
  // (when the page has answered) or at the time limit, which the shell notes on standard error.
  // A promise that nothing refers to may be collected, and the web view then reports the call as
  // failed, which closes the window early: the hooks that never settle keep theirs reachable.
  // The editor page defines its own hook, read-only: the tests put theirs in its place.
  const neverSettles = () => {
    globalThis.pendingForever = new Promise(() => {});
    Object.defineProperty(globalThis, '__FOLVO_BEFORE_CLOSE__', {
      value: () => globalThis.pendingForever,
      configurable: true,
    });
  };
  const cases = [
    {
      name: 'without a hook closes at once',
      hook: () => {
        delete globalThis.__FOLVO_BEFORE_CLOSE__;
      },
      atLimit: false,
    },
    {
      name: 'with a hook that fails closes at once',
      hook: () => {
        const value = async () => {
          throw new Error('hook failed');
        };
        Object.defineProperty(globalThis, '__FOLVO_BEFORE_CLOSE__', { value, configurable: true });
      },
      atLimit: false,
      note: /the page's hook failed: .*hook failed/,
    },
    {
      name: 'with a hook that is not a function closes at once',
      hook: () => {
        Object.defineProperty(globalThis, '__FOLVO_BEFORE_CLOSE__', { value: 'not a function', configurable: true });
      },
      atLimit: false,
    },
    { name: 'with a hook that never settles closes at the time limit', hook: neverSettles, atLimit: true },
    {
      name: 'with a hook that never settles closes at once on a second request',
      hook: neverSettles,
      requests: 2,
      atLimit: false,
    },
    {
      name: 'with a hook that hangs the page closes at the time limit',
      hook: () => {
        const value = async () => {
          for (;;);
        };
        Object.defineProperty(globalThis, '__FOLVO_BEFORE_CLOSE__', { value, configurable: true });
      },
      atLimit: true,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const profile = makeProfile();
      const shell = await startWatchedShell(profile);
      try {
        // The page puts its own hook in place as it starts: the test's replaces it after that.
        await waitForEditorReady(shell.driver);
        await inPage(shell.driver, c.hook);
        const { code, goneMs, endedMs } = await shell.close({ requests: c.requests ?? 1 });
        assert.equal(code, 0);
        assert.ok(endedMs < 10000, `program ended after ${endedMs} ms`);
        const timedOut = /the page took longer than 4000 ms/.test(shell.stderr());
        assert.equal(timedOut, c.atLimit, shell.stderr());
        // At the limit the window left the screen after a second, and the program ended later.
        if (c.atLimit) {
          assert.ok(goneMs >= 950 && goneMs < 3500, `window gone after ${goneMs} ms`);
          assert.ok(endedMs >= 3950, `program ended after ${endedMs} ms`);
        }
        if (c.note) assert.match(shell.stderr(), c.note);
      } finally {
        await shell.quit();
        profile.remove();
      }
    });
  }

  test('closes when the web process is gone', async () => {
    const profile = makeProfile();
    const shell = await startWatchedShell(profile);
    try {
      await inPage(shell.driver, () => {
        globalThis.pendingForever = new Promise(() => {});
        Object.defineProperty(globalThis, '__FOLVO_BEFORE_CLOSE__', {
          value: () => globalThis.pendingForever,
          configurable: true,
        });
      });
      const { stdout } = await run('pgrep', ['-P', String(shell.pid), '-f', 'WebKitWebProcess']);
      const webProcesses = stdout.trim().split('\n').filter(Boolean).map(Number);
      assert.ok(webProcesses.length > 0);
      for (const pid of webProcesses) process.kill(pid, 'SIGKILL');
      const { code, endedMs } = await shell.close();
      assert.equal(code, 0);
      assert.ok(endedMs < 10000, `program ended after ${endedMs} ms`);
    } finally {
      await shell.quit();
      profile.remove();
    }
  });

  test('a hook that writes to the database is given the time, even after the window has left the screen, and its record is there after a restart', async () => {
    const profile = makeProfile();
    try {
      const first = await startWatchedShell(profile);
      try {
        await inPage(first.driver, installProbe);
        await inPage(first.driver, () => {
          const value = async () => {
            await new Promise((resolve) => setTimeout(resolve, 2000));
            await window.probe.add({ label: 'written while closing' });
          };
          Object.defineProperty(globalThis, '__FOLVO_BEFORE_CLOSE__', { value, configurable: true });
        });
        const { code, goneMs, endedMs } = await first.close();
        assert.equal(code, 0);
        assert.ok(
          goneMs >= 950 && goneMs < 2000 && endedMs >= 2000 && endedMs < 10000,
          `window gone after ${goneMs} ms, program ended after ${endedMs} ms`,
        );
      } finally {
        await first.quit();
      }
      const second = await startWatchedShell(profile, { name: 'restarted' });
      try {
        assert.deepEqual(await listProbe(second.driver), [{ id: 1, label: 'written while closing' }]);
      } finally {
        await second.quit();
      }
    } finally {
      profile.remove();
    }
  });
});

// The editor's library, read with IndexedDB directly: per document its id, name and annotation
// texts, and the labels and texts of its revisions in the order they were added. Reading never
// creates the database: an empty one would keep the page from making its stores.
function readLibraryStore() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('folvopdf-local');
    let absent = false;
    request.onupgradeneeded = () => {
      absent = true;
      request.transaction.abort();
    };
    request.onerror = () => (absent ? resolve([]) : reject(request.error));
    request.onsuccess = () => {
      const database = request.result;
      if (!database.objectStoreNames.contains('documents')) {
        database.close();
        resolve([]);
        return;
      }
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
            texts: texts(d.annotations),
            revisions: revisions.result
              .filter((r) => r.documentId === d.id)
              .map((r) => [r.label, texts(r.annotations)]),
          })),
        );
      };
    };
  });
}

describe('closing the editor', () => {
  test('an edit made 100 ms before the window is closed is in the library at the next start', async () => {
    const profile = makeProfile();
    try {
      const first = await startWatchedShell(profile);
      let id;
      try {
        const { driver } = first;
        await driver.findElement(By.css('#fileInput')).sendKeys(fixtures.knownText);
        [{ id }] = await waitFor(
          async () => {
            const documents = await inPage(driver, readLibraryStore);
            return documents.length === 1 && documents[0].revisions.length === 1 && documents;
          },
          { timeoutMs: 30000, what: 'the opened file in the library' },
        );
        await driver.findElement(By.css('[data-tool="text"]')).click();
        await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Firma"]')).click();
        await driver.findElement(By.css('#annotationText')).sendKeys(' al cerrar');
        await waitFor(
          () =>
            inPage(driver, () =>
              [...document.querySelectorAll('#annotationLayer .annotation')].some(
                (a) => a.textContent === 'Firma al cerrar',
              ),
            ),
          { what: 'the edit on the page' },
        );
        await delay(100);
        const { code } = await first.close();
        assert.equal(code, 0);
      } finally {
        await first.quit();
      }
      const second = await startWatchedShell(profile, { name: 'restarted' });
      try {
        assert.deepEqual(await inPage(second.driver, readLibraryStore), [
          {
            id,
            name: 'knownText.pdf',
            texts: ['Firma al cerrar'],
            revisions: [
              ['Documento importado', []],
              ['Texto modificado', ['Firma al cerrar']],
            ],
          },
        ]);
      } finally {
        await second.quit();
      }
    } finally {
      profile.remove();
    }
  });
});

describe('the test-only storage quota', () => {
  const cases = [
    {
      name: 'with FOLVO_TEST_STORAGE_QUOTA=2M a large put fails',
      extraEnv: { FOLVO_TEST_STORAGE_QUOTA: '2M' },
      quotaExceeded: true,
    },
    { name: 'without it the same put succeeds', extraEnv: {}, quotaExceeded: false },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const profile = makeProfile();
      const shell = await startShell(profile, { extraEnv: c.extraEnv });
      try {
        await shell.driver.get(editorUrl);
        await inPage(shell.driver, installProbe);
        assert.equal(await inPage(shell.driver, () => window.probe.putBytes('small', 100_000)), 'stored');
        const large = await inPage(shell.driver, () => window.probe.putBytes('large', 8_000_000));
        if (c.quotaExceeded) assert.match(large, /^QuotaExceededError/);
        else assert.equal(large, 'stored');
        // A failed put leaves room for small ones.
        assert.equal(await inPage(shell.driver, () => window.probe.putBytes('small again', 100_000)), 'stored');
      } finally {
        await shell.quit();
        profile.remove();
      }
    });
  }

  test('a quota that is not a byte count fails the start', async () => {
    const profile = makeProfile();
    const seam = join(profile.root, 'dialogs');
    mkdirSync(seam);
    // The failed start shows its error dialog (the test dialogs report it) and ends with 101 once
    // the dialog is closed.
    const child = spawn(automationBinary, [], {
      env: shellEnvironment(profile, { FOLVO_TEST_STORAGE_QUOTA: '2 MB', FOLVO_TEST_DIALOGS: seam }),
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
    });
    const exited = new Promise((done) => child.once('exit', (code) => done(code)));
    try {
      const shown = await waitFor(
        () => existsSync(join(seam, 'failure-dialog')) && readFileSync(join(seam, 'failure-dialog'), 'utf8'),
        { what: 'the error dialog' },
      );
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid)]);
      assert.equal(await closeWindowUntil(stdout.trim().split('\n')[0], exited), 101);
      const message = 'error while running FolvoPDF: FOLVO_TEST_STORAGE_QUOTA is not a byte count: 2 MB';
      assert.match(stderr, new RegExp(`^${message}$`, 'm'));
      assert.equal(shown.trim().split('\n').at(-1), message);
    } finally {
      if (child.exitCode === null) child.kill('SIGKILL');
      profile.remove();
    }
  });
});

describe('two processes on one data directory', () => {
  test('both store and list, and every stored record is there after a restart', async () => {
    const profile = makeProfile();
    try {
      const a = await startWatchedShell(profile, { name: 'a' });
      const b = await startWatchedShell(profile, { name: 'b' });
      try {
        for (const shell of [a, b]) await inPage(shell.driver, installProbe);
        // One at a time: each sees the other's records, and the key generator is shared.
        const ids = [];
        for (const [who, shell] of [
          ['a', a],
          ['b', b],
          ['a', a],
          ['b', b],
        ]) {
          ids.push(await inPage(shell.driver, (label) => window.probe.add({ label }), who));
        }
        assert.deepEqual(ids, [1, 2, 3, 4]);
        const expected = [
          { id: 1, label: 'a' },
          { id: 2, label: 'b' },
          { id: 3, label: 'a' },
          { id: 4, label: 'b' },
        ];
        assert.deepEqual(await listProbe(a.driver), expected);
        assert.deepEqual(await listProbe(b.driver), expected);

        // Both at once: a write may fail when the other process holds the database, but it fails
        // to its caller and leaves nothing behind; every write reported as done is stored once,
        // under its own key. Tried again after a short pause, a failed write goes through.
        const writeMany = async (label, attempts) => {
          const outcome = { stored: [], failed: [] };
          for (let i = 0; i < 40; i += 1) {
            for (let attempt = 1; ; attempt += 1) {
              try {
                outcome.stored.push([await window.probe.add({ label: `${label}${i}` }), `${label}${i}`]);
                break;
              } catch (error) {
                outcome.failed.push(`${error.name}: ${error.message}`);
                if (attempt === attempts) break;
                await new Promise((resolve) => setTimeout(resolve, 20 + Math.random() * 100));
              }
            }
          }
          return outcome;
        };
        const listed = [];
        for (const [round, attempts] of [
          ['', 1],
          ['again ', 10],
        ]) {
          const outcomes = await Promise.all([
            inPage(a.driver, writeMany, `${round}a`, attempts),
            inPage(b.driver, writeMany, `${round}b`, attempts),
          ]);
          const stored = outcomes.flatMap((o) => o.stored).sort((x, y) => x[0] - y[0]);
          const added = (await listProbe(b.driver)).slice(4 + listed.length).map((r) => [r.id, r.label]);
          assert.deepEqual(added, stored);
          listed.push(...added);
          const failures = outcomes.flatMap((o) => o.failed);
          console.log(
            `simultaneous writes, ${attempts} attempt(s) each: ${stored.length} of 80 stored, ` +
              `${failures.length} attempts failed${failures.length ? `, first: ${failures[0]}` : ''}`,
          );
          for (const failure of failures) assert.match(failure, /^(ConstraintError|UnknownError): /);
          if (attempts > 1) assert.equal(stored.length, 80);
        }

        const { code } = await a.close();
        assert.equal(code, 0);
        assert.equal((await b.close()).code, 0);
        const c = await startWatchedShell(profile, { name: 'c' });
        try {
          assert.deepEqual(
            (await listProbe(c.driver)).map((r) => [r.id, r.label]),
            [[1, 'a'], [2, 'b'], [3, 'a'], [4, 'b'], ...listed],
          );
        } finally {
          await c.quit();
        }
      } finally {
        await a.quit();
        await b.quit();
      }
    } finally {
      profile.remove();
    }
  });
});

describe('two shells editing one library at full speed', () => {
  // Every revision of the document `id`, oldest first: its label, its edits' texts, whether its
  // bytes are those of the first revision, and the first revision's bytes.
  function readRevisionsOf(id) {
    return new Promise((resolve, reject) => {
      const request = indexedDB.open('folvopdf-local');
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        const database = request.result;
        const transaction = database.transaction(['revisions']);
        const all = transaction.objectStore('revisions').index('documentId').getAll(IDBKeyRange.only(id));
        transaction.oncomplete = () => {
          database.close();
          const revisions = all.result.sort((a, b) => a.id - b.id);
          const first = revisions[0].bytes;
          const same = (bytes) => bytes.byteLength === first.byteLength && bytes.every((v, i) => v === first[i]);
          resolve({
            revisions: revisions.map((r) => [r.label, JSON.parse(r.annotations).map((a) => a.text), same(r.bytes)]),
            bytes: [...first],
          });
        };
      };
    });
  }

  test('for 60 s each stores a snapshot after every edit: afterwards every revision of both is there and opens', async () => {
    const profile = makeProfile();
    const shells = [];
    try {
      for (const name of ['a', 'b']) {
        const shell = await startWatchedShell(profile, { name });
        shells.push(shell);
        const { driver } = shell;
        await driver.findElement(By.css('#fileInput')).sendKeys(fixtures.knownText);
        shell.id = (await waitForState(driver, (s) => s.doc && s.ready, { what: `${name}: the file stored` })).doc;
        await driver.findElement(By.css('[data-tool="text"]')).click();
        await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Firma"]')).click();
        await recordTexts(driver);
      }
      // Each edit is written at once (the close request's flush), so the two write as fast as
      // they can, at the same moments.
      const until = Date.now() + 60000;
      const editAndStore = async (shell, name) => {
        let count = 0;
        while (Date.now() < until) {
          count += 1;
          await inPage(
            shell.driver,
            async (text) => {
              const field = document.querySelector('#annotationText');
              field.value = text;
              field.dispatchEvent(new Event('input', { bubbles: true }));
              await globalThis.__FOLVO_BEFORE_CLOSE__();
            },
            `${name} ${count}`,
          );
        }
        return count;
      };
      const counts = await Promise.all(shells.map((shell, index) => editAndStore(shell, 'ab'[index])));
      console.log(`snapshots stored in 60 s: ${counts.join(' and ')}`);
      for (const shell of shells) {
        assert.deepEqual((await recordedTexts(shell.driver)).toasts, [], 'no write was reported failed');
        assert.equal((await readState(shell.driver)).snapshotPending, false);
      }
      for (const [index, shell] of shells.entries()) {
        const name = 'ab'[index];
        const { revisions, bytes } = await inPage(shell.driver, readRevisionsOf, shells[1 - index].id);
        const other = 'ab'[1 - index];
        const expected = [['Documento importado', [], true]];
        for (let n = 1; n <= counts[1 - index]; n += 1) expected.push(['Texto modificado', [`${other} ${n}`], true]);
        assert.deepEqual(revisions, expected, `${name} reads every revision of ${other}`);
        // The stored bytes are a PDF that loads.
        assert.equal((await PDFDocument.load(new Uint8Array(bytes))).getPageCount(), 1);
      }
      for (const shell of shells) assert.equal((await shell.close()).code, 0);
      // At the next start both open with their last edit.
      const c = await startWatchedShell(profile, { name: 'c' });
      try {
        for (const [index, shell] of shells.entries()) {
          await c.driver.get(`${editorUrl}?doc=${encodeURIComponent(shell.id)}`);
          const state = await waitForState(
            c.driver,
            (s) => s.ready && s.document === shell.id && s.outcome === 'shown',
            {
              what: `document ${'ab'[index]} reopened`,
            },
          );
          assert.equal(state.edits, 1);
          const overlay = await inPage(c.driver, () =>
            [...document.querySelectorAll('#annotationLayer .annotation')].map((a) => a.textContent),
          );
          assert.deepEqual(overlay, [`${'ab'[index]} ${counts[index]}`]);
        }
      } finally {
        await c.quit();
      }
    } finally {
      for (const shell of shells) await shell.quit();
      profile.remove();
    }
  });
});
