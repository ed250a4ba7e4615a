// What a page script or a hostile file can do to the shell, tried in the real web view
// (automation build) under Xvfb: take the window off the app, run code the policy forbids, or
// leave the user with a dead window.
import assert from 'node:assert/strict';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { writeFixtures } from './fixtures.mjs';
import {
  appOrigin,
  inPage,
  makeProfile,
  startShell,
  waitFor,
  waitForEditorReady,
  webProcessesUnder,
} from './harness.mjs';

const fixtures = await writeFixtures();
after(() => rmSync(fixtures.folder, { recursive: true, force: true }));

// A profile whose desktop opens web addresses with a "browser" that only writes them down.
function profileWithRecordingBrowser() {
  const profile = makeProfile();
  const opened = join(profile.root, 'opened.txt');
  const configHome = join(profile.root, 'config');
  const applications = join(profile.dataHome, 'applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(configHome, { recursive: true });
  const browser = join(profile.root, 'record-browser.sh');
  writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(browser, 0o755);
  writeFileSync(
    join(applications, 'folvo-test-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Recording browser',
      `Exec=${browser} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
      '',
    ].join('\n'),
  );
  writeFileSync(
    join(configHome, 'mimeapps.list'),
    [
      '[Default Applications]',
      'x-scheme-handler/http=folvo-test-browser.desktop',
      'x-scheme-handler/https=folvo-test-browser.desktop',
      '',
    ].join('\n'),
  );
  return {
    profile,
    configHome,
    opened: () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : []),
  };
}

describe('the main view stays on the app', () => {
  let home;
  let shell;
  let seam;
  let editorAddress; // the editor with its stored document
  const answerDialogs = (...answers) =>
    writeFileSync(join(seam, 'answers'), answers.map((a) => `${JSON.stringify(a)}\n`).join(''));
  const where = () =>
    inPage(shell.driver, () => ({
      href: location.href,
      marker: window.securityMarker ?? null,
      pages: document.querySelector('#pageCount')?.textContent ?? null,
    }));

  before(async () => {
    home = profileWithRecordingBrowser();
    seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    shell = await startShell(home.profile, {
      extraEnv: { FOLVO_TEST_DIALOGS: seam, XDG_CONFIG_HOME: home.configHome },
    });
    await shell.driver.get(`${appOrigin}/editor/`);
    await waitForEditorReady(shell.driver);
    answerDialogs(fixtures.threePages);
    await shell.driver.findElement(By.css('#openButton')).click();
    editorAddress = await waitFor(
      async () => {
        const url = await shell.driver.getCurrentUrl();
        return url.includes('?doc=') && url;
      },
      { timeoutMs: 20000, what: 'the stored document in the address' },
    );
    await waitFor(async () => (await where()).pages === '3', { what: 'the document on show' });
  });

  after(async () => {
    await shell?.quit();
    home?.profile.remove();
    rmSync(seam, { recursive: true, force: true });
  });

  // Each vector runs in the page; afterwards the same page (not a reload of it) must still show
  // the document.
  test('no script, form, refresh or data file takes the view off the editor', async () => {
    const vectors = {
      'location to http': () => {
        location.href = 'http://127.0.0.1:8009/';
      },
      'location to https': () => {
        location.href = 'https://example.com/';
      },
      'location to about:blank': () => {
        location.href = 'about:blank';
      },
      'location to a blob page': () => {
        location.href = URL.createObjectURL(new Blob(['<p>elsewhere</p>'], { type: 'text/html' }));
      },
      'location to data:': () => {
        location.href = 'data:text/html,<p>elsewhere</p>';
      },
      'location to file:': () => {
        location.href = 'file:///etc/passwd';
      },
      'location to a longer host': () => {
        location.href = 'folvopdf://app.editor/editor/';
      },
      'location to an upper-case host': () => {
        location.href = 'folvopdf://APP/editor/';
      },
      'location to a port': () => {
        location.href = 'folvopdf://app:8/editor/';
      },
      'location to the bridge scheme': () => {
        location.href = 'ipc://localhost/dialog.open';
      },
      'location to a character map': () => {
        location.href = '/pdfjs/cmaps/78-H.bcmap';
      },
      'location to a licence': () => {
        location.href = '/pdfjs/iccs/LICENSE';
      },
      'location to the descriptor': () => {
        location.href = '/view';
      },
      'form posted elsewhere': () => {
        const form = document.createElement('form');
        form.method = 'post';
        form.action = 'http://127.0.0.1:8009/collect';
        document.body.append(form);
        form.submit();
      },
      'inserted refresh': () => {
        const meta = document.createElement('meta');
        meta.httpEquiv = 'refresh';
        meta.content = '0;url=http://127.0.0.1:8009/';
        document.head.append(meta);
      },
      'window.open of the site': () => {
        window.open('/es/', '_blank');
      },
      'window.open of the web': () => {
        window.open('https://example.com/', '_blank');
      },
      'link to the web clicked by script': () => {
        const link = document.createElement('a');
        link.href = 'https://example.com/';
        document.body.append(link);
        link.click();
        link.remove();
      },
      'top-level target': () => {
        const link = document.createElement('a');
        link.href = 'about:blank';
        link.target = '_top';
        document.body.append(link);
        link.click();
        link.remove();
      },
    };
    for (const [name, vector] of Object.entries(vectors)) {
      await shell.driver
        .executeScript(`window.securityMarker = 'still here'; (${vector.toString()})();`)
        .catch(() => {});
      await delay(700);
      assert.deepEqual(await where(), { href: editorAddress, marker: 'still here', pages: '3' }, name);
    }
    assert.deepEqual(home.opened(), [], 'nothing went to the browser without a click');
  });

  test('a web link the user clicks opens in the browser; any other link stays refused', async () => {
    const addLink = (href, id) =>
      inPage(
        shell.driver,
        (h, i) => {
          const link = document.createElement('a');
          link.href = h;
          link.id = i;
          link.textContent = i;
          link.style.cssText =
            'position:fixed;left:40px;top:40px;z-index:99999;background:#fff;font-size:30px;padding:10px';
          document.body.append(link);
          window.securityMarker = 'still here';
        },
        href,
        id,
      );
    const removeLink = (id) => inPage(shell.driver, (i) => document.getElementById(i)?.remove(), id);

    const cases = [
      { href: 'http://127.0.0.1:8009/clicked', opens: 'http://127.0.0.1:8009/clicked' },
      { href: 'https://example.com/clicked', opens: 'https://example.com/clicked' },
      { href: 'file:///etc/passwd', opens: null },
      { href: 'about:blank', opens: null },
      { href: 'data:text/html,<p>elsewhere</p>', opens: null },
    ];
    for (const [index, c] of cases.entries()) {
      const id = `probe${index}`;
      await addLink(c.href, id);
      const link = await shell.driver.findElement(By.id(id));
      // (The driver's middle button arrives as the left one, and the view ignores real input while
      // the driver controls it: the middle button's rule is checked in the policy's unit test.)
      await link.click();
      if (c.opens) {
        await waitFor(() => home.opened().includes(c.opens), { what: `${c.href} in the browser` });
      } else {
        await delay(700);
      }
      await removeLink(id);
      assert.deepEqual(await where(), { href: editorAddress, marker: 'still here', pages: '3' }, c.href);
    }
    assert.deepEqual(home.opened(), ['http://127.0.0.1:8009/clicked', 'https://example.com/clicked']);
  });

  test('nothing the page plants on the prototypes sees the per-run key', async () => {
    const key = readFileSync(join(seam, 'key'), 'utf8');
    answerDialogs(null);
    const seen = await inPage(shell.driver, async () => {
      const seen = [];
      const getHeader = Headers.prototype.get;
      const look = (value) => {
        try {
          if (value instanceof Headers) seen.push(String(getHeader.call(value, 'Folvo-Invoke-Key')));
          else if (value && typeof value === 'object') for (const k of Object.keys(value)) look(value[k]);
          else seen.push(String(value));
        } catch (error) {
          seen.push(`unreadable ${error}`);
        }
      };
      // Every member the engine may look up on a request's options, and `then`.
      const members = [
        'method',
        'headers',
        'body',
        'cache',
        'signal',
        'credentials',
        'mode',
        'redirect',
        'referrer',
        'referrerPolicy',
        'integrity',
        'keepalive',
        'window',
        'priority',
        'duplex',
        'then',
      ];
      for (const name of members) {
        Object.defineProperty(Object.prototype, name, {
          configurable: true,
          get() {
            look(this);
            return undefined;
          },
        });
      }
      const { call, apply } = Function.prototype;
      Function.prototype.call = function (...args) {
        look(args);
        return apply.call(this, args[0], args.slice(1));
      };
      for (const method of ['set', 'append']) {
        const original = Headers.prototype[method];
        Headers.prototype[method] = function (name, value) {
          seen.push(String(value));
          return call.call(original, this, name, value);
        };
      }
      const results = [];
      try {
        results.push(await window.__FOLVO_BRIDGE__.invoke('dialog.open', { options: {} }));
        results.push(await window.__FOLVO_BRIDGE__.invoke('fs.read_file', { path: '/etc/hostname' }).catch((e) => e));
        results.push(
          await window.__FOLVO_BRIDGE__
            .invoke('fs.write_file', new Uint8Array(3 * 1024 * 1024), { headers: { path: '%2Ftmp%2Fnever-picked' } })
            .catch((e) => e),
        );
      } finally {
        for (const name of members) delete Object.prototype[name];
        Function.prototype.call = call;
      }
      return { seen, results };
    });
    assert.deepEqual(seen.results, [null, 'forbidden path: /etc/hostname', 'forbidden path: /tmp/never-picked']);
    assert.equal(seen.seen.filter((text) => text.includes(key)).length, 0, 'the key was seen');
  });

  test('no iterator, Headers, Array or Object method the page replaces sees the per-run key', async () => {
    const key = readFileSync(join(seam, 'key'), 'utf8');
    answerDialogs(null);
    const seen = await inPage(shell.driver, async () => {
      const seen = [];
      const restore = [];
      const { apply, ownKeys } = Reflect;
      const getHeader = Headers.prototype.get;
      let inside = false;
      // Writes down every long text a hook is handed (the key is one), reading headers and objects
      // with the originals.
      const note = (text) => {
        if (typeof text === 'string' && text.length >= 16) seen.push(text);
      };
      const look = (value, depth = 0) => {
        if (depth > 3) return;
        try {
          if (value instanceof Headers) note(apply(getHeader, value, ['Folvo-Invoke-Key']) ?? 'no key header');
          else if (value && (typeof value === 'object' || typeof value === 'function')) {
            const names = ownKeys(value);
            for (let i = 0; i < names.length; i += 1) {
              if (typeof names[i] === 'string') note(names[i]);
              look(value[names[i]], depth + 1);
            }
          } else note(value);
        } catch (error) {
          seen.push(`unreadable ${error}`);
        }
      };
      const watch = (owner, name) => {
        const original = owner[name];
        if (typeof original !== 'function') return;
        restore.push(() => {
          owner[name] = original;
        });
        owner[name] = function watched(...args) {
          if (!inside) {
            inside = true;
            try {
              look(this);
              look(args);
            } finally {
              inside = false;
            }
          }
          return apply(original, this, args);
        };
      };
      for (const owner of [Headers.prototype, Array.prototype, Object.prototype, Object, Array]) {
        for (const name of ownKeys(owner)) {
          if (name === 'constructor' || name === '__proto__') continue;
          const descriptor = Object.getOwnPropertyDescriptor(owner, name);
          if (descriptor && typeof descriptor.value === 'function' && descriptor.writable) watch(owner, name);
        }
      }
      const results = [];
      try {
        const bridge = window.__FOLVO_BRIDGE__;
        results.push(await bridge.invoke('dialog.open', { options: {} }));
        results.push(await bridge.invoke('fs.read_file', { path: '/etc/hostname' }).catch((e) => e));
        results.push(
          await bridge
            .invoke('fs.write_file', new Uint8Array(3 * 1024 * 1024), { headers: { path: '%2Ftmp%2Fnever-picked' } })
            .catch((e) => e),
        );
      } finally {
        for (let i = restore.length - 1; i >= 0; i -= 1) restore[i]();
      }
      return { seen, results };
    });
    assert.deepEqual(seen.results, [null, 'forbidden path: /etc/hostname', 'forbidden path: /tmp/never-picked']);
    assert.ok(seen.seen.length > 0, 'the hooks ran');
    assert.equal(seen.seen.filter((text) => text.includes(key)).length, 0, 'the key was seen');
  });

  test('a framed data file cannot run code, and the editor holds no frames at all', async () => {
    const tryFrames = (paths) =>
      inPage(
        shell.driver,
        async (list) =>
          Promise.all(
            list.map(async (path) => {
              const frame = document.createElement('iframe');
              frame.src = path;
              frame.style.cssText = 'width:10px;height:10px;position:fixed;left:-50px';
              document.body.append(frame);
              await new Promise((done) => {
                frame.onload = done;
                setTimeout(done, 1500);
              });
              let result;
              try {
                result = String(frame.contentWindow.eval('6*7'));
              } catch (error) {
                result = error.name;
              }
              let bridge;
              try {
                bridge = '__FOLVO_BRIDGE__' in frame.contentWindow && frame.contentWindow.location.pathname === path;
              } catch (error) {
                bridge = error.name;
              }
              frame.remove();
              return { path, result, bridge };
            }),
          ),
        paths,
      );
    const paths = ['/pdfjs/cmaps/78-H.bcmap', '/pdfjs/iccs/LICENSE', '/view', '/.htaccess', '/editor/', '/en/'];

    for (const answer of await tryFrames(paths)) {
      assert.notEqual(answer.result, '42', `editor framing ${JSON.stringify(answer)}`);
      assert.notEqual(answer.bridge, true, `editor framing ${JSON.stringify(answer)}`);
    }
    // A site page may frame its own pages, but still not data files.
    await shell.driver.get(`${appOrigin}/en/`);
    try {
      for (const answer of await tryFrames(paths.slice(0, 4))) {
        assert.notEqual(answer.result, '42', `site framing ${JSON.stringify(answer)}`);
        assert.notEqual(answer.bridge, true, `site framing ${JSON.stringify(answer)}`);
      }
    } finally {
      await shell.driver.get(editorAddress);
    }
  });

  test('no page frames the editor, while a site page may frame its own pages', async () => {
    const framings = ['/editor/', '/editor/index.html', '/editor?doc=x', '/editor/#x'];
    const refusals = () =>
      shell
        .stderr()
        .split('\n')
        .filter((line) => line.includes('refused as a frame')).length;
    await shell.driver.get(`${appOrigin}/en/`);
    try {
      const before = refusals();
      // A refused frame never finishes loading: the shell's word that it refused each is awaited.
      await inPage(
        shell.driver,
        (paths) => {
          window.editorFrames = paths.map((path) => {
            const frame = document.createElement('iframe');
            frame.src = path;
            document.body.append(frame);
            return frame;
          });
        },
        framings,
      );
      await waitFor(() => refusals() >= before + framings.length, { what: 'the framed editors to be refused' });
      const framed = await inPage(shell.driver, () =>
        window.editorFrames.map((frame) => ({
          shows: frame.contentWindow.location.href,
          bridge: '__FOLVO_BRIDGE__' in frame.contentWindow,
          editor: frame.contentDocument.querySelector('#editorGrid') !== null,
        })),
      );
      assert.deepEqual(
        framed,
        framings.map(() => ({ shows: 'about:blank', bridge: false, editor: false })),
      );
      // The site's own pages still show in its frames, with the bridge of the app origin.
      const own = await inPage(
        shell.driver,
        () =>
          new Promise((done) => {
            const frame = document.createElement('iframe');
            frame.addEventListener('load', () =>
              done({ shows: frame.contentWindow.location.href, bridge: '__FOLVO_BRIDGE__' in frame.contentWindow }),
            );
            frame.src = '/es/';
            document.body.append(frame);
          }),
      );
      assert.deepEqual(own, { shows: `${appOrigin}/es/`, bridge: true });
    } finally {
      await shell.driver.get(editorAddress);
    }
  });
});

describe('the web process', () => {
  let profile;
  let shell;
  let seam;
  let home; // the user's home folder as the program sees it
  const answerDialogs = (...answers) =>
    writeFileSync(join(seam, 'answers'), answers.map((a) => `${JSON.stringify(a)}\n`).join(''));
  const state = () =>
    inPage(shell.driver, () => ({
      pages: document.querySelector('#pageCount')?.textContent ?? null,
    }));

  before(async () => {
    profile = makeProfile();
    seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    home = join(profile.root, 'home');
    mkdirSync(home);
    writeFileSync(join(home, 'secret.txt'), 'never picked');
    shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam, HOME: home } });
    await shell.driver.get(`${appOrigin}/editor/`);
    await waitForEditorReady(shell.driver);
    answerDialogs(fixtures.threePages);
    await shell.driver.findElement(By.css('#openButton')).click();
    await waitFor(
      async () => {
        const url = await shell.driver.getCurrentUrl();
        return url.includes('?doc=') && url;
      },
      { timeoutMs: 20000, what: 'the stored document in the address' },
    );
    await waitFor(async () => (await state()).pages === '3', { what: 'the document on show' });
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
    rmSync(seam, { recursive: true, force: true });
  });

  test("runs in a sandbox that holds nothing of the user's home folder", () => {
    const [pid] = webProcessesUnder(process.pid);
    assert.ok(pid, 'a web process');
    assert.ok(existsSync(join(home, 'secret.txt')));
    assert.notEqual(
      readlinkSync(`/proc/${pid}/ns/mnt`),
      readlinkSync('/proc/self/ns/mnt'),
      'a mount namespace of its own',
    );
    assert.equal(existsSync(`/proc/${pid}/root${home}/secret.txt`), false);
    assert.equal(existsSync(`/proc/${pid}/root${fixtures.threePages}`), false, 'not even a file the user picked');
    // What it needs is there: the program's data directory.
    assert.equal(existsSync(`/proc/${pid}/root${profile.dataDirectory}`), true);
  });
});
