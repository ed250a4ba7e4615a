// The app protocol and the page policy inside the real web view (automation build of the shell).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { appOrigin, inPage, makeProfile, startShell, waitFor } from './harness.mjs';

describe('app protocol in the shell', () => {
  let profile;
  let shell;

  before(async () => {
    profile = makeProfile();
    shell = await startShell(profile);
    await shell.driver.get(`${appOrigin}/editor/`);
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
  });

  test('every asset path resolves with its media type and pages carry their policy', async () => {
    const cases = [
      { path: '/editor/', type: 'text/html', page: 'editor' },
      { path: '/editor', type: 'text/html', page: 'editor' },
      { path: '/editor/index.html', type: 'text/html', page: 'editor' },
      { path: '/', type: 'text/html', page: 'root' },
      { path: '/en/', type: 'text/html', page: 'en' },
      { path: '/es%2Findex.html', type: 'text/html', page: 'es' },
      { path: '/nothing/here', type: 'text/html', page: 'root' },
      { path: '/favicon.svg?v=16', type: 'image/svg+xml' },
      { path: '/view', type: 'application/json' },
      // The PDF engine's data files, licences and the server rules are data, never pages.
      { path: '/pdfjs/cmaps/78-H.bcmap', type: 'application/octet-stream' },
      { path: '/pdfjs/standard_fonts/FoxitSerif.pfb', type: 'application/octet-stream' },
      { path: '/pdfjs/iccs/CGATS001Compat-v2-micro.icc', type: 'application/octet-stream' },
      { path: '/pdfjs/standard_fonts/LiberationSans-Regular.ttf', type: 'font/ttf' },
      { path: '/pdfjs/iccs/LICENSE', type: 'text/plain' },
      { path: '/pdfjs/wasm/LICENSE_QCMS', type: 'text/plain' },
      { path: '/.htaccess', type: 'text/plain' },
    ];
    const answers = await inPage(
      shell.driver,
      async (paths) =>
        Promise.all(
          paths.map(async (path) => {
            const response = await fetch(path);
            const body = await response.text();
            return {
              status: response.status,
              type: response.headers.get('content-type'),
              nosniff: response.headers.get('x-content-type-options'),
              policy: response.headers.get('content-security-policy'),
              page: body.includes('http-equiv="refresh"')
                ? 'root'
                : body.includes('<title>FolvoPDF — Editor local</title>')
                  ? 'editor'
                  : (/<html lang="(\w+)"/.exec(body)?.[1] ?? null),
              body: body.slice(0, 60),
            };
          }),
        ),
      cases.map((c) => c.path),
    );

    cases.forEach((c, i) => {
      const answer = answers[i];
      assert.equal(answer.status, 200, c.path);
      assert.equal(answer.type, c.type, c.path);
      assert.equal(answer.nosniff, 'nosniff', c.path);
      if (c.page) {
        assert.equal(answer.page, c.page, c.path);
        assert.match(answer.policy, /script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+;/, c.path);
        assert.match(answer.policy, /connect-src 'self' ipc:;/, c.path);
        assert.match(
          answer.policy,
          c.page === 'editor' ? /frame-src 'none'; frame-ancestors 'none'/ : /frame-ancestors 'self'/,
          c.path,
        );
      } else {
        assert.equal(answer.policy, "default-src 'none'; frame-ancestors 'none'; sandbox", c.path);
      }
    });
    assert.match(answers[7].body, /^<svg/);
    assert.match(answers[8].body, /"project": "folvopdf"/);
  });

  test('the editor policy runs the bundle, blob workers and blob or data images only', async () => {
    const result = await inPage(shell.driver, async () => {
      const outcome = {};
      // The page script marks the stage with the active tool once it has started.
      outcome.bundle = document.querySelector('#canvasStage').dataset.tool ?? null;

      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      const inline = document.createElement('script');
      inline.textContent = 'window.inlineScriptRan = true;';
      document.body.append(inline);
      outcome.inlineRan = window.inlineScriptRan === true;

      try {
        outcome.eval = String(eval('6 * 7'));
      } catch (error) {
        outcome.eval = error.name;
      }
      try {
        outcome.fn = String(new Function('return 1')());
      } catch (error) {
        outcome.fn = error.name;
      }

      const worker = new Worker(URL.createObjectURL(new Blob(['postMessage(6 * 7)'], { type: 'text/javascript' })));
      outcome.worker = await new Promise((done) => {
        worker.onmessage = (e) => done(e.data);
        worker.onerror = () => done('refused');
      });
      worker.terminate();

      const loadImage = (src) =>
        new Promise((done) => {
          const image = new Image();
          image.onload = () => done(`${image.naturalWidth}x${image.naturalHeight}`);
          image.onerror = () => done('refused');
          image.src = src;
        });
      const canvas = document.createElement('canvas');
      canvas.width = 3;
      canvas.height = 2;
      const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
      outcome.blobImage = await loadImage(URL.createObjectURL(blob));
      outcome.dataImage = await loadImage(canvas.toDataURL('image/png'));
      outcome.remoteImage = await loadImage('http://127.0.0.1:9/x.png');
      try {
        await fetch('http://127.0.0.1:9/counter');
        outcome.remoteFetch = 'sent';
      } catch (error) {
        outcome.remoteFetch = error.name;
      }
      await new Promise((done) => setTimeout(done, 100));
      outcome.violations = ['connect-src', 'img-src', 'script-src'].filter((directive) =>
        violations.some((seen) => seen.startsWith(directive)),
      );
      return outcome;
    });
    assert.deepEqual(result, {
      bundle: 'select',
      inlineRan: false,
      eval: 'EvalError',
      fn: 'EvalError',
      worker: 42,
      blobImage: '3x2',
      dataImage: '3x2',
      remoteImage: 'refused',
      remoteFetch: 'TypeError',
      violations: ['connect-src', 'img-src', 'script-src'],
    });
  });

  // The site pages' own inline script (the visit counter) is tested in site-shell.test.mjs.
  test('the root page redirects by its hashed inline script to the home of the preferred language', async () => {
    await shell.driver.get(`${appOrigin}/`);
    const url = await waitFor(
      async () => {
        const current = await shell.driver.getCurrentUrl();
        return /\/(en|es)\/$/.test(current) && current;
      },
      { what: 'the language redirect' },
    );
    const lang = /\/(en|es)\/$/.exec(url)[1];
    const page = await inPage(shell.driver, () => ({
      lang: document.documentElement.lang,
      preferred: navigator.language.toLowerCase().startsWith('es') ? 'es' : 'en',
    }));
    assert.deepEqual(page, { lang, preferred: lang });
  });
});

describe('web view storage across runs', () => {
  // Stores `text` when given, and answers what the store holds.
  const storeNote = async (text) => {
    const db = await new Promise((done, fail) => {
      const request = indexedDB.open('folvo-persistence-check', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('notes');
      request.onsuccess = () => done(request.result);
      request.onerror = () => fail(request.error);
    });
    const tx = db.transaction('notes', 'readwrite');
    const store = tx.objectStore('notes');
    if (text) store.put(text, 'note');
    const read = store.get('note');
    await new Promise((done, fail) => {
      tx.oncomplete = done;
      tx.onerror = () => fail(tx.error);
    });
    db.close();
    return read.result ?? null;
  };

  async function inFreshRun(profile, body, ...args) {
    const shell = await startShell(profile);
    try {
      await shell.driver.get(`${appOrigin}/editor/`);
      return await inPage(shell.driver, body, ...args);
    } finally {
      await shell.quit();
    }
  }

  test('a record stored in IndexedDB in one run is there in the next', async () => {
    const profile = makeProfile();
    try {
      const stamp = `stored at ${Date.now()}`;
      assert.equal(await inFreshRun(profile, storeNote, stamp), stamp);
      assert.equal(await inFreshRun(profile, storeNote, null), stamp);
      // A different profile does not see it: the data lives in the data directory.
      const other = makeProfile();
      try {
        assert.equal(await inFreshRun(other, storeNote, null), null);
      } finally {
        other.remove();
      }
    } finally {
      profile.remove();
    }
  });
});
