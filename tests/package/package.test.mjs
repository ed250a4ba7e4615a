// The Debian package on this machine: installed with dpkg (so the test runs as root, as CI does),
// every file where the desktop looks for it, the program started from its desktop entry with a
// PDF as a file manager's "Open with" would, and the package removed again at the end, also when
// a check fails. FOLVO_PACKAGE names the .deb (scripts/package.sh builds it).
import assert from 'node:assert/strict';
import { execFile, spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import {
  buildDir,
  corpusPath,
  inPage,
  makeProfile,
  needsCorpus,
  shellEnvironment,
  startShell,
  waitFor,
} from '../e2e/harness.mjs';

const run = promisify(execFile);
const id = 'app.folvo.folvopdf';
const deb = process.env.FOLVO_PACKAGE;
const pdf = corpusPath('35_cropbox-origin__cropbox.pdf');
const iconSizes = [32, 48, 64, 128, 256];

// Everything the package installs, and nothing else: no automation build, no test tools.
const expectedFiles = [
  '/usr/bin/folvopdf',
  '/usr/libexec/folvopdf/folvopdf-helper',
  `/usr/share/applications/${id}.desktop`,
  `/usr/share/metainfo/${id}.metainfo.xml`,
  `/usr/share/icons/hicolor/scalable/apps/${id}.svg`,
  ...iconSizes.map((size) => `/usr/share/icons/hicolor/${size}x${size}/apps/${id}.png`),
  '/usr/share/locale/es/LC_MESSAGES/folvopdf.mo',
].sort();

const installed = () =>
  run('dpkg-query', ['-W', '-f=${Status}', 'folvopdf']).then(
    ({ stdout }) => stdout.includes('ok installed'),
    () => false,
  );

// The width and height in a PNG file's header.
function pngSize(path) {
  const header = readFileSync(path).subarray(0, 24);
  assert.equal(header.subarray(1, 4).toString(), 'PNG', path);
  return [header.readUInt32BE(16), header.readUInt32BE(20)];
}

function filesUnder(folder) {
  try {
    return readdirSync(folder, { recursive: true })
      .map((entry) => join(folder, entry))
      .filter((path) => statSync(path, { throwIfNoEntry: false })?.isFile());
  } catch {
    return [];
  }
}

// Alive, and not a zombie waiting for a parent to collect it.
function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

describe('the Debian package', () => {
  let installedByUs = false;

  before(async () => {
    assert.ok(deb && existsSync(deb), 'FOLVO_PACKAGE names the package to test (scripts/package.sh builds it)');
    assert.equal(process.getuid(), 0, 'installing a package needs root');
    // A package that is there already is the machine's own: the test neither replaces nor removes it.
    assert.equal(await installed(), false, 'folvopdf is installed already; remove it before this test');
    installedByUs = true;
    await run('dpkg', ['-i', deb]);
  });

  after(async () => {
    if (!installedByUs) return;
    await run('dpkg', ['--purge', 'folvopdf']);
    assert.equal(await installed(), false, 'the package is gone');
    for (const file of expectedFiles) assert.equal(existsSync(file), false, `${file} removed`);
  });

  test('installs exactly its files, depends on the libraries the program links and recommends the sandbox', async () => {
    const { stdout } = await run('dpkg', ['-L', 'folvopdf']);
    const files = stdout
      .split('\n')
      .filter((path) => path && existsSync(path) && statSync(path).isFile())
      .sort();
    assert.deepEqual(files, expectedFiles);
    const { stdout: depends } = await run('dpkg-query', ['-W', '-f=${Depends}', 'folvopdf']);
    for (const library of [
      'libgtk-3-0',
      'libwebkit2gtk-4.1-0',
      'libsoup-3.0-0',
      'libglib2.0-0',
      'libbrotli1',
      'libpoppler-glib8',
    ]) {
      assert.match(depends, new RegExp(`(^|, )${library.replaceAll('.', '\\.')} \\(>= `), library);
    }
    // Without these the web process, which parses untrusted PDFs, runs without WebKit's sandbox.
    const { stdout: recommends } = await run('dpkg-query', ['-W', '-f=${Recommends}', 'folvopdf']);
    assert.deepEqual(
      recommends
        .split(',')
        .map((name) => name.trim())
        .sort(),
      ['bubblewrap', 'xdg-dbus-proxy'],
    );
    const { stdout: version } = await run('/usr/bin/folvopdf', ['--version']);
    assert.equal(version, 'FolvoPDF 0.3.1\n');
    // The helper that the program starts for rebuilding a PDF runs where it is installed, with
    // the libraries the package depends on (the program itself links neither libqpdf nor poppler).
    const rebuilt = spawnSync('/usr/libexec/folvopdf/folvopdf-helper', ['--repair-pdf-child'], {
      input: readFileSync(pdf),
      maxBuffer: 64 << 20,
    });
    assert.equal(rebuilt.status, 0, String(rebuilt.stderr));
    assert.equal(rebuilt.stdout.subarray(0, 5).toString(), '%PDF-');
    const { stdout: linked } = await run('ldd', ['/usr/bin/folvopdf']);
    assert.doesNotMatch(linked, /libqpdf|libpoppler/);
  });

  test('puts the desktop entry, the icons, the metadata and the translation where the desktop reads them', async () => {
    const entry = `/usr/share/applications/${id}.desktop`;
    await run('desktop-file-validate', [entry]);
    const text = readFileSync(entry, 'utf8');
    assert.match(text, /^Exec=folvopdf %U$/m);
    assert.match(text, new RegExp(`^Icon=${id.replaceAll('.', '\\.')}$`, 'm'));
    assert.match(text, new RegExp(`^StartupWMClass=${id.replaceAll('.', '\\.')}$`, 'm'));
    const { stdout: onPath } = await run('sh', ['-c', 'command -v folvopdf'], {
      env: { PATH: '/usr/local/bin:/usr/bin:/bin' },
    });
    assert.equal(onPath.trim(), '/usr/bin/folvopdf');
    // The desktop's list of programs for PDF files has it (dpkg's trigger updated the cache).
    const { stdout: mime } = await run('gio', ['mime', 'application/pdf']);
    assert.match(mime, new RegExp(`${id.replaceAll('.', '\\.')}\\.desktop`));

    for (const size of iconSizes) {
      assert.deepEqual(pngSize(`/usr/share/icons/hicolor/${size}x${size}/apps/${id}.png`), [size, size], `${size} px`);
    }
    assert.match(readFileSync(`/usr/share/icons/hicolor/scalable/apps/${id}.svg`, 'utf8'), /<svg[\s>]/);

    await run('appstreamcli', ['validate', '--no-net', `/usr/share/metainfo/${id}.metainfo.xml`]);
    const metainfo = readFileSync(`/usr/share/metainfo/${id}.metainfo.xml`, 'utf8');
    assert.match(metainfo, /<release version="0\.3\.1" date="\d{4}-\d{2}-\d{2}"\/>/);
    assert.match(
      metainfo,
      new RegExp(`<launchable type="desktop-id">${id.replaceAll('.', '\\.')}\\.desktop</launchable>`),
    );

    const { stdout: spanish } = await run('gettext', ['-d', 'folvopdf', 'Open File'], {
      env: { ...process.env, LANGUAGE: '', LC_ALL: 'es_ES.UTF-8', TEXTDOMAINDIR: '/usr/share/locale' },
    });
    assert.equal(spanish, 'Abrir archivo');
  });

  test(
    'started from its desktop entry with a PDF, the program opens it in a window grouped under the entry',
    needsCorpus,
    async () => {
      const profile = makeProfile();
      let pid = null;
      let reader = null;
      try {
        // As a file manager's "Open with" does: the entry's Exec line with the file.
        // The program keeps no pipe of ours open: gio hands it our standard streams.
        const launcher = spawn('gio', ['launch', `/usr/share/applications/${id}.desktop`, pdf], {
          env: shellEnvironment(profile),
          stdio: 'ignore',
        });
        const [code] = await once(launcher, 'exit');
        assert.equal(code, 0, 'gio launch');
        const windowId = await waitFor(
          () =>
            run('xdotool', ['search', '--onlyvisible', '--class', `^${id.replaceAll('.', '\\.')}$`]).then(
              ({ stdout }) => stdout.trim().split('\n')[0],
              () => null,
            ),
          { timeoutMs: 30000, what: "the installed program's window" },
        );
        pid = Number((await run('xdotool', ['getwindowpid', windowId])).stdout.trim());
        assert.equal(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0], 'folvopdf');
        const { stdout: wmClass } = await run('xprop', ['-id', windowId, 'WM_CLASS']);
        assert.equal(wmClass.trim(), `WM_CLASS(STRING) = "${id}", "${id}"`);

        // What it opened enters the library. Once the name is in the database's files, the window
        // is closed, which ends the program; then the automation build (run from the build folder)
        // reads the library on the same data directory.
        const name = Buffer.from(basename(pdf));
        const holdsName = (file) => {
          try {
            return readFileSync(file).includes(name);
          } catch {
            return false; // a journal the engine has just removed
          }
        };
        await waitFor(() => filesUnder(profile.dataDirectory).some(holdsName), {
          timeoutMs: 30000,
          stepMs: 250,
          what: 'the opened file to be stored',
        });
        await run(join(buildDir, 'tests', 'close-window'), [windowId]);
        await waitFor(() => !running(pid), { timeoutMs: 15000, what: 'the installed program to end' });
        pid = null;

        reader = await startShell(profile);
        await reader.driver.get('folvopdf://app/editor/');
        const stored = await inPage(
          reader.driver,
          () =>
            new Promise((resolve, reject) => {
              const request = indexedDB.open('folvopdf-local');
              request.onerror = () => reject(request.error);
              request.onsuccess = () => {
                const database = request.result;
                const all = database.transaction('documents').objectStore('documents').getAll();
                all.onsuccess = () => {
                  database.close();
                  resolve(all.result.map((d) => [d.name, d.pages]));
                };
                all.onerror = () => reject(all.error);
              };
            }),
        );
        assert.deepEqual(stored, [[basename(pdf), 6]]);
      } finally {
        await reader?.quit();
        if (pid !== null && running(pid)) process.kill(pid, 'SIGKILL');
        profile.remove();
      }
    },
  );
});
