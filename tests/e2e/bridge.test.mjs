// The page command bridge in the real web view (automation build of the shell), with real files.
// The dialogs are answered through the automation build's test seam (FOLVO_TEST_DIALOGS); the
// real GTK chooser has its own test in bridge-chooser.test.mjs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  unlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { appOrigin, corpusPath, inPage, makeProfile, needsCorpus, startShell, waitFor, webOutput } from './harness.mjs';
import { qpdfCheck } from '../web/flatten-reader.mjs';

const GLOBAL = '__FOLVO_BRIDGE__';
const assetNamed = (name) =>
  `${appOrigin}/assets/${readdirSync(join(webOutput, 'assets')).find((f) => f.startsWith(`${name}.`) && f.endsWith('.js'))}`;

describe('page command bridge in the shell', () => {
  let profile;
  let shell;
  let seam; // the folder through which the test answers the dialogs
  let files; // the user's files

  // Queues the answers of the next dialogs: null (cancel), a path, or a list of paths.
  const answerDialogs = (...answers) =>
    writeFileSync(join(seam, 'answers'), answers.map((a) => `${JSON.stringify(a)}\n`).join(''));
  const shownDialogs = () =>
    readFileSync(join(seam, 'requests'), 'utf8')
      .trim()
      .split('\n')
      .map((line) => JSON.parse(line));
  const invoke = (cmd, payload, options) =>
    inPage(
      shell.driver,
      async (name, c, p, o) => {
        try {
          return { value: await window[name].invoke(c, p, o) };
        } catch (error) {
          return { error };
        }
      },
      GLOBAL,
      cmd,
      payload,
      options,
    );
  // From a site page (which may frame the app's pages), into a frame of the English home page
  // sandboxed to an opaque origin.
  const enterSandboxedFrame = async () => {
    await inPage(
      shell.driver,
      () =>
        new Promise((done) => {
          const frame = document.createElement('iframe');
          frame.setAttribute('sandbox', 'allow-scripts');
          frame.id = 'sandboxed';
          frame.src = '/en/';
          frame.onload = done;
          document.body.append(frame);
        }),
    );
    await shell.driver.switchTo().frame(await shell.driver.findElement(By.id('sandboxed')));
  };
  // Picks `path` in the open dialog, so that it enters the file scope.
  const pick = async (path, cmd = 'dialog.open') => {
    answerDialogs(path);
    assert.deepEqual(await invoke(cmd, { options: {} }), { value: path });
  };

  before(async () => {
    profile = makeProfile();
    seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    files = mkdtempSync(join(tmpdir(), 'folvo-files-'));
    shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    await shell.driver.get(`${appOrigin}/editor/`);
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
    rmSync(seam, { recursive: true, force: true });
    rmSync(files, { recursive: true, force: true });
  });

  test('the bridge global is read-only and present on app pages only', async () => {
    const onEditor = await inPage(
      shell.driver,
      (name) => {
        const descriptor = Object.getOwnPropertyDescriptor(window, name);
        window[name] = null;
        try {
          delete window[name];
        } catch {
          /* not configurable */
        }
        return {
          present: typeof window[name].invoke === 'function',
          writable: descriptor.writable,
          configurable: descriptor.configurable,
          frozen: Object.isFrozen(window[name]),
        };
      },
      GLOBAL,
    );
    assert.deepEqual(onEditor, { present: true, writable: false, configurable: false, frozen: true });

    await shell.driver.get(`${appOrigin}/en/`);
    assert.equal(await inPage(shell.driver, (name) => name in window, GLOBAL), true);
    // The view never leaves the app origin; a sandboxed frame is the one page of another (opaque)
    // origin a page can make.
    await enterSandboxedFrame();
    try {
      assert.deepEqual(await inPage(shell.driver, (name) => [window.origin, name in window], GLOBAL), ['null', false]);
    } finally {
      await shell.driver.switchTo().defaultContent();
      await shell.driver.get(`${appOrigin}/editor/`);
    }
  });

  test('calls without the key or from a page of another origin are refused', async () => {
    const key = readFileSync(join(seam, 'key'), 'utf8');
    // Posts a dialog call from the current page; the text of the answer, or how the page saw it fail.
    const post = async (withKey) =>
      inPage(
        shell.driver,
        async (k) => {
          const headers = { 'Content-Type': 'application/json' };
          if (k) headers['Folvo-Invoke-Key'] = k;
          return fetch('ipc://localhost/dialog.open', { method: 'POST', body: '{"options":{}}', headers }).then(
            async (r) => `${r.status} ${await r.text()}`,
            (error) => `unreadable: ${error.message}`,
          );
        },
        withKey,
      );
    const dialogsShown = () => (existsSync(join(seam, 'requests')) ? shownDialogs().length : 0);
    const shownBefore = dialogsShown();
    // Any dialog the shell wrongly showed would be answered and would let the page in.
    answerDialogs(join(files, 'never.pdf'), join(files, 'never.pdf'), join(files, 'never.pdf'));

    assert.equal(await post(''), '400 invalid invoke key');
    assert.equal(await post('f'.repeat(key.length)), '400 invalid invoke key');

    // A page of another origin, holding the right key: the answer is not even readable there.
    await shell.driver.get(`${appOrigin}/en/`);
    await enterSandboxedFrame();
    try {
      assert.match(await post(key), /^(400 Command dialog\.open not allowed by ACL|unreadable)/);
    } finally {
      await shell.driver.switchTo().defaultContent();
      await shell.driver.get(`${appOrigin}/editor/`);
    }
    assert.equal(dialogsShown(), shownBefore, 'no dialog was shown');
    answerDialogs();
  });

  test('every refusal of the failure table reaches the page as its text', async () => {
    const picked = join(files, 'picked.pdf');
    const removed = join(files, 'removed.pdf');
    writeFileSync(picked, 'picked');
    writeFileSync(join(files, 'sibling.pdf'), 'sibling');
    writeFileSync(removed, 'soon gone');
    await pick(picked);
    await pick(removed);
    unlinkSync(removed);
    await pick('/proc/self/mem'); // opens, then fails on the first read
    await pick('/dev/full', 'dialog.save'); // a device: refused before anything is written

    const encoded = (path) => ({ headers: { path: encodeURIComponent(path) } });
    const bytes = [1, 2, 3];
    const cases = [
      ['dialog.message', {}, undefined, 'Command dialog.message not allowed by ACL'],
      ['dialog.confirm', {}, undefined, 'Command dialog.confirm not allowed by ACL'],
      ['fs.read_dir', { path: files }, undefined, 'Command fs.read_dir not allowed by ACL'],
      [
        'fs.read_file',
        { path: join(files, 'sibling.pdf') },
        undefined,
        `forbidden path: ${join(files, 'sibling.pdf')}`,
      ],
      ['fs.read_file', { path: files }, undefined, `forbidden path: ${files}`],
      [
        'fs.read_file',
        { path: `${files}/x/../picked.pdf` },
        undefined,
        'invalid args `path` for command `fs.read_file`: cannot traverse directory, rewrite the path without the use of `../`',
      ],
      ['fs.read_file', {}, undefined, 'invalid args `path` for command `fs.read_file`: missing required key path'],
      [
        'fs.read_file',
        { path: removed },
        undefined,
        `failed to open file at path: ${removed} with error: No such file or directory`,
      ],
      [
        'fs.read_file',
        { path: '/proc/self/mem' },
        undefined,
        'failed to read file as text at path: /proc/self/mem with error: Input/output error',
      ],
      [
        'fs.write_file',
        bytes,
        encoded('/dev/full'),
        'failed to open file at path: /dev/full with error: Not a regular file',
      ],
      ['fs.write_file', bytes, encoded(join(files, 'sibling.pdf')), `forbidden path: ${join(files, 'sibling.pdf')}`],
      [
        'fs.write_file',
        bytes,
        encoded(`${files}/../picked.pdf`),
        'cannot traverse directory, rewrite the path without the use of `../`',
      ],
      ['fs.write_file', bytes, undefined, 'missing file path'],
      ['fs.write_file', { not: 'bytes' }, encoded(picked), 'unexpected invoke body'],
      ['fs.write_file', bytes, { headers: { path: '%2Ftmp%2F%FF' } }, 'path is not a valid UTF-8'],
      ['fs.read_file', { path: 'x'.repeat(4 * 1024 * 1024) }, undefined, 'invoke body larger than 4194304 bytes'],
      // Printing takes a PDF's bytes and nothing else; no dialog opens for anything else.
      ['print.pdf', bytes, undefined, 'invalid args `document` for command `print.pdf`: expected the bytes of a PDF'],
      [
        'print.pdf',
        { path: picked },
        undefined,
        'invalid args `document` for command `print.pdf`: expected the bytes of a PDF',
      ],
    ];
    for (const [cmd, payload, options, text] of cases) {
      assert.deepEqual(await invoke(cmd, payload, options), { error: text }, `${cmd} ${JSON.stringify(payload)}`);
    }
    assert.equal(readFileSync(picked, 'utf8'), 'picked');
    assert.equal(readFileSync(join(files, 'sibling.pdf'), 'utf8'), 'sibling');
  });

  test('a body piece is refused before it is read when its command would be, and pieces are bounded', async () => {
    const picked = join(files, 'pieces.pdf');
    writeFileSync(picked, 'pieces');
    await pick(picked);
    const key = readFileSync(join(seam, 'key'), 'utf8');
    const piece = 2 * 1024 * 1024;
    const outside = join(files, 'outside.pdf');
    // [body id, piece size, headers beyond the key, answer]
    const cases = [
      ['p1', 10, {}, '400 unexpected invoke body'], // names no command
      ['p2', 10, { 'Folvo-Body-Command': 'dialog.message' }, '400 Command dialog.message not allowed by ACL'],
      [
        'p3',
        piece,
        { 'Folvo-Body-Command': 'fs.write_file', path: encodeURIComponent(outside) },
        `400 forbidden path: ${outside}`,
      ],
      [
        'p4',
        piece + 1,
        { 'Folvo-Body-Command': 'fs.write_file', path: encodeURIComponent(picked) },
        `400 invoke body larger than ${piece} bytes`,
      ],
      ...['q1', 'q2', 'q3', 'q4'].map((id) => [
        id,
        10,
        { 'Folvo-Body-Command': 'fs.write_file', path: encodeURIComponent(picked) },
        '200 null',
      ]),
      [
        'q5',
        10,
        { 'Folvo-Body-Command': 'fs.write_file', path: encodeURIComponent(picked) },
        '400 too many invoke bodies on their way',
      ],
    ];
    const answers = await inPage(
      shell.driver,
      async (k, rows) => {
        const out = [];
        for (const [id, size, headers] of rows) {
          const response = await fetch(`ipc://localhost/~body/${id}/0`, {
            method: 'POST',
            body: new Uint8Array(size),
            headers: { 'Content-Type': 'application/octet-stream', 'Folvo-Invoke-Key': k, ...headers },
          });
          out.push(`${response.status} ${await response.text()}`);
        }
        return out;
      },
      key,
      cases,
    );
    assert.deepEqual(
      answers,
      cases.map((c) => c[3]),
    );
    // The bodies that came ahead are taken by their commands, and the place is free again.
    const finish = await inPage(
      shell.driver,
      async (k, path) => {
        const out = [];
        for (const id of ['q1', 'q2', 'q3', 'q4']) {
          const response = await fetch('ipc://localhost/fs.write_file', {
            method: 'POST',
            body: new Uint8Array([33]),
            headers: {
              'Content-Type': 'application/octet-stream',
              'Folvo-Invoke-Key': k,
              path: encodeURIComponent(path),
              'Folvo-Body-Id': id,
              'Folvo-Body-Pieces': '2',
            },
          });
          out.push(`${response.status} ${await response.text()}`);
        }
        return out;
      },
      key,
      picked,
    );
    assert.deepEqual(finish, ['200 null', '200 null', '200 null', '200 null']);
    assert.equal(readFileSync(picked).length, 11);
    assert.equal(existsSync(outside), false);
  });

  test('readFile gives the exact bytes and writeFile writes exactly the bytes, large files too', async () => {
    const sizes = [0, 1, 2 * 1024 * 1024, 5 * 1024 * 1024 + 77]; // pieces of 2 MiB travel separately
    for (const size of sizes) {
      const source = join(files, `in-${size}.pdf`);
      const target = join(files, `out-${size}.pdf`);
      const content = randomBytes(size);
      writeFileSync(source, content);
      answerDialogs(source, target);
      const result = await inPage(
        shell.driver,
        async (fileModule, dialogModule, sizeOfFile) => {
          const { readFile, writeFile } = await import(fileModule);
          const { open, save } = await import(dialogModule);
          const opened = await open({ multiple: false, filters: [{ name: 'Documento PDF', extensions: ['pdf'] }] });
          const data = await readFile(opened);
          const saved = await save({
            defaultPath: opened.replace(/\.pdf$/i, '-editado.pdf'),
            filters: [{ name: 'Documento PDF', extensions: ['pdf'] }],
          });
          const written = await writeFile(saved, data);
          let digest = 0;
          for (const b of data) digest = (digest * 31 + b) >>> 0;
          return {
            isBytes: data instanceof Uint8Array,
            length: data.length,
            digest,
            written: written ?? null,
            expected: sizeOfFile,
          };
        },
        assetNamed('file'),
        assetNamed('dialog'),
        size,
      );
      let digest = 0;
      for (const b of content) digest = (digest * 31 + b) >>> 0;
      assert.deepEqual(result, { isBytes: true, length: size, digest, written: null, expected: size });
      assert.ok(readFileSync(target).equals(content), `written copy of ${size} bytes`);
    }
    const [open, save] = shownDialogs().slice(-2);
    assert.deepEqual(open, {
      save: false,
      title: 'Open File',
      filters: [{ name: 'Documento PDF', patterns: ['*.pdf'] }],
      multiple: false,
      folder: null,
      name: null,
    });
    assert.deepEqual(save, {
      save: true,
      title: 'Save File',
      filters: [{ name: 'Documento PDF', patterns: ['*.pdf'] }],
      multiple: false,
      folder: files,
      name: `in-${sizes.at(-1)}-editado.pdf`,
    });
    assert.equal(readdirSync(files).filter((f) => f.includes('.folvo-')).length, 0, 'no temporary file left');
  });

  test('twenty range reads in parallel, over a gigabyte together, all arrive whole', async () => {
    const MiB = 1024 * 1024;
    const source = join(files, 'parallel.pdf');
    const content = randomBytes(64 * MiB);
    writeFileSync(source, content);
    await pick(source);
    const ranges = Array.from({ length: 20 }, (_, i) => [i * 512 * 1024, 56 * MiB]);
    // Every 4093rd byte and the length: enough to tell a wrong or missing piece.
    const sample = (bytes) => {
      let sum = bytes.length;
      for (let i = 0; i < bytes.length; i += 4093) sum = (sum * 31 + bytes[i]) >>> 0;
      return sum;
    };
    // Started in the page and left running there: over a gigabyte takes longer than one script may.
    await inPage(
      shell.driver,
      async (fileModule, path, wanted) => {
        const { fileVersion, readFileRange } = await import(fileModule);
        // The same sample as below, on the page's side.
        const sampleOf = (bytes) => {
          let sum = bytes.length;
          for (let i = 0; i < bytes.length; i += 4093) sum = (sum * 31 + bytes[i]) >>> 0;
          return sum;
        };
        const { version } = await fileVersion(path);
        window.parallelReads = null;
        Promise.all(
          wanted.map(([offset, length]) =>
            readFileRange(path, offset, length, version).then(
              (bytes) => sampleOf(bytes),
              (error) => String(error),
            ),
          ),
        ).then((samples) => {
          window.parallelReads = samples;
        });
      },
      assetNamed('file'),
      source,
      ranges,
    );
    const results = await waitFor(() => inPage(shell.driver, () => window.parallelReads), {
      timeoutMs: 300000,
      stepMs: 250,
      what: 'the parallel reads',
    });
    assert.deepEqual(
      results,
      ranges.map(([offset, length]) => sample(content.subarray(offset, offset + length))),
    );
    unlinkSync(source);
  });

  test('saving over a file keeps its permissions and writes beside the real file of a link', async () => {
    const real = join(files, 'real');
    mkdirSync(real, { recursive: true });
    writeFileSync(join(real, 'doc.pdf'), 'old content that is longer');
    chmodSync(join(real, 'doc.pdf'), 0o640);
    symlinkSync(join(real, 'doc.pdf'), join(files, 'link.pdf'));
    answerDialogs(join(files, 'link.pdf'));
    const outcome = await inPage(
      shell.driver,
      async (fileModule, dialogModule, path) => {
        const { writeFile } = await import(fileModule);
        const { save } = await import(dialogModule);
        const chosen = await save({ defaultPath: path });
        await writeFile(new URL(`file://${chosen}`), new TextEncoder().encode('new'));
        try {
          await writeFile(new URL('https://example.com/x.pdf'), new Uint8Array(1));
          return 'no error';
        } catch (error) {
          return `${error.name}: ${error.message}`;
        }
      },
      assetNamed('file'),
      assetNamed('dialog'),
      join(files, 'link.pdf'),
    );
    assert.equal(outcome, 'TypeError: Must be a file URL.');
    assert.equal(readFileSync(join(real, 'doc.pdf'), 'utf8'), 'new');
    assert.equal(statSync(join(real, 'doc.pdf')).mode & 0o777, 0o640);
    assert.deepEqual(readdirSync(real), ['doc.pdf']);
  });

  test('link.open asks the user with the address and says whether it opened; other schemes never reach the question', async () => {
    const asked = () => (existsSync(join(seam, 'requests')) ? shownDialogs().filter((d) => 'link' in d) : []);
    const before = asked().length;
    // The seam's yes opens nothing, as no test may start a browser; it answers as the real one does.
    answerDialogs(true, null);
    assert.deepEqual(await invoke('link.open', { url: 'https://example.org/informe' }), { value: true });
    assert.deepEqual(await invoke('link.open', { url: 'mailto:ana@example.org' }), { value: false });
    assert.deepEqual(
      asked()
        .slice(before)
        .map((d) => d.link),
      ['https://example.org/informe', 'mailto:ana@example.org'],
    );
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'folvopdf://app/editor/', 'ftp://example.org/']) {
      const { error } = await invoke('link.open', { url });
      assert.match(String(error), /link refused/, url);
    }
    assert.equal(asked().length, before + 2, 'no question for a refused address');
  });

  test('pdf.repair answers the rebuilt bytes, in pieces when large, or the cause it cannot', needsCorpus, async () => {
    // The page's bytes travel as they are; the reply of the Brotli file is over one piece.
    const repair = (bytes) =>
      inPage(
        shell.driver,
        async (name, base64) => {
          const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          try {
            const reply = new Uint8Array(await window[name].invoke('pdf.repair', data));
            let binary = '';
            for (let i = 0; i < reply.length; i += 0x8000)
              binary += String.fromCharCode(...reply.subarray(i, i + 0x8000));
            return { value: btoa(binary) };
          } catch (error) {
            return { error: String(error) };
          }
        },
        GLOBAL,
        Buffer.from(bytes).toString('base64'),
      );
    const brotli = await repair(readFileSync(corpusPath('26_unsupported-filter__Brotli-Prototype-FileA.pdf')));
    assert.ok(brotli.value, brotli.error);
    const rebuilt = Buffer.from(brotli.value, 'base64');
    assert.ok(rebuilt.length > 2 * 1024 * 1024);
    assert.equal(rebuilt.includes('/BrotliDecode'), false);
    const copy = join(files, 'rebuilt.pdf');
    writeFileSync(copy, rebuilt);
    const check = qpdfCheck(copy);
    assert.ok(check.ok, check.text);

    const cases = [
      [Buffer.from('oops\n'), /^unreadable:/],
      [readFileSync(corpusPath('01_encrypted-empty-user-pw__enc-R3_V2_O_master.pdf')), /^protected:/],
    ];
    for (const [bytes, cause] of cases) assert.match((await repair(bytes)).error ?? 'answered', cause);
  });

  test('font.match names installed faces; font.read gives the bytes of those faces and of no other file', async () => {
    const matched = await invoke('font.match', { name: 'ABCDEF+Calibri,Bold', bold: true, text: 'Hola 日' });
    assert.ok(matched.value, JSON.stringify(matched));
    const { named, fallbacks, missing } = matched.value;
    assert.deepEqual([named.family, named.style, named.postscriptName], ['Carlito', 'Bold', 'Carlito-Bold']);
    assert.deepEqual(
      fallbacks.map(({ family, text }) => [family, text]),
      [['WenQuanYi Micro Hei', '日']],
    );
    assert.equal(missing, '');
    // The answer names faces by token, never by file.
    assert.doesNotMatch(JSON.stringify(matched.value), /\/usr\//);

    const read = (payload) =>
      inPage(
        shell.driver,
        async (name, p) => {
          try {
            const bytes = new Uint8Array(await window[name].invoke('font.read', p));
            let sum = 0;
            for (const byte of bytes) sum = (sum * 31 + byte) >>> 0;
            return { value: { length: bytes.length, sum } };
          } catch (error) {
            return { error: String(error) };
          }
        },
        GLOBAL,
        payload,
      );
    const file = execFileSync('fc-match', ['-f', '%{file}', 'Carlito:bold'], { encoding: 'utf8' });
    const expected = readFileSync(file);
    let sum = 0;
    for (const byte of expected) sum = (sum * 31 + byte) >>> 0;
    assert.deepEqual(await read({ token: named.token }), { value: { length: expected.length, sum } });

    const refused = 'font not named by a match of this process';
    for (const payload of [
      { token: file },
      { token: '/etc/passwd' },
      { token: 'face-999' },
      { token: `${named.token}/../x` },
    ]) {
      assert.deepEqual(await read(payload), { error: refused }, JSON.stringify(payload));
    }
    assert.deepEqual(await read({ path: file }), {
      error: 'invalid args `token` for command `font.read`: expected the token of a matched face',
    });
  });

  test('a cancelled dialog resolves with null and opens nothing', async () => {
    answerDialogs(null, null);
    const result = await inPage(
      shell.driver,
      async (dialogModule) => {
        const { open, save } = await import(dialogModule);
        return [await open({}), await save({ defaultPath: 'copia.pdf' })];
      },
      assetNamed('dialog'),
    );
    assert.deepEqual(result, [null, null]);
    assert.equal(shownDialogs().at(-1).name, 'copia.pdf');
  });

  test("confirm() returns the answer of the web view's own box", async () => {
    for (const [accept, expected] of [
      [true, true],
      [false, false],
    ]) {
      await inPage(shell.driver, () => {
        setTimeout(() => {
          window.confirmAnswer = window.confirm('¿Eliminar el documento?');
        }, 0);
      });
      // The box shows once the page's timer has run.
      await shell.driver.wait(until.alertIsPresent(), 10000);
      const box = await shell.driver.switchTo().alert();
      assert.equal(await box.getText(), '¿Eliminar el documento?');
      if (accept) await box.accept();
      else await box.dismiss();
      assert.equal(await inPage(shell.driver, () => window.confirmAnswer), expected);
    }
  });
});
