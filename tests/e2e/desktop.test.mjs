// The program as the desktop starts it, in the real shell under Xvfb: a file named on the command
// line (a path, relative or not, or a file URI as file managers pass it) opens at start without a
// dialog; one that cannot be opened is told like a file that does not load; two processes each
// open their own file; the window's class names the desktop entry; the options print and exit;
// and under a Spanish locale the native chooser speaks Spanish.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { after, describe, test } from 'node:test';
import {
  appOrigin,
  automationBinary,
  corpusPath,
  inPage,
  makeProfile,
  needsCorpus,
  shellBinary,
  startShell,
  waitFor,
  waitForEditorReady,
} from './harness.mjs';
import { SHOWN, readState, storedDocumentNames, waitForState } from './editor-page.mjs';

const run = promisify(execFile);
const rotation = corpusPath('32_rotated__rotation.pdf'); // 2 pages
const cropbox = corpusPath('35_cropbox-origin__cropbox.pdf'); // 6 pages
const notAPdf = corpusPath('27_not-a-pdf__bad1.pdf');
const OPEN_FAILED = 'No se pudo abrir el PDF. El archivo puede estar dañado o protegido.';
const OPEN_FAILED_STATUS = 'Error al abrir el documento';
const SPANISH = 'es_ES.UTF-8';

const files = mkdtempSync(join(tmpdir(), 'folvo-desktop-'));
after(() => rmSync(files, { recursive: true, force: true }));

const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;

// Starts the automation build through a wrapper that runs it in `cwd` with `args` after the
// driver's own arguments, as the desktop would start the program with a file. An argument given
// as { octal } is spelled with printf, so that it can hold bytes that are not UTF-8.
let wrappers = 0;
async function startWith(profile, args, { cwd = files, extraEnv = {} } = {}) {
  const spelled = args.map((arg) => (typeof arg === 'string' ? quote(arg) : `"$(printf '${arg.octal}')"`));
  const wrapper = join(profile.root, `start-${(wrappers += 1)}.sh`);
  writeFileSync(
    wrapper,
    `#!/bin/sh\ncd ${quote(cwd)} || exit 1\nexec ${quote(automationBinary)} "$@" ${spelled.join(' ')}\n`,
  );
  chmodSync(wrapper, 0o755);
  const shell = await startShell(profile, { binary: wrapper, extraEnv });
  // The window loads the editor by itself; the test waits for that load instead of making its own.
  await waitFor(
    async () => {
      try {
        return await inPage(
          shell.driver,
          () => location.pathname === '/editor/' && document.documentElement.dataset.started === 'true',
        );
      } catch {
        return false;
      }
    },
    { timeoutMs: 20000, what: 'the editor page' },
  );
  return shell;
}

// What the page shows once it is done with the start-up file (its start-up work has ended and
// nothing is under way): opened, or refused.
async function settled(driver) {
  await waitForEditorReady(driver, { timeoutMs: 30000 });
  return inPage(driver, () => {
    const toast = document.querySelector('#toast');
    return {
      outcome: document.documentElement.dataset.outcome ?? null,
      status: document.querySelector('#statusText').textContent,
      toast: toast.hidden ? null : toast.textContent,
      empty: document.querySelector('#editorGrid').dataset.empty,
      fileName: document.querySelector('#fileName').textContent,
      meta: document.querySelector('#documentMeta').textContent,
      doc: new URL(location.href).searchParams.get('doc'),
    };
  });
}

const readThroughBridge = (driver, path) =>
  inPage(
    driver,
    (p) =>
      window.__FOLVO_BRIDGE__.invoke('fs.read_file', { path: p }).then(
        (b) => b.byteLength,
        (e) => String(e),
      ),
    path,
  );

function dialogFolder(profile) {
  const folder = join(profile.root, 'dialogs');
  mkdirSync(folder, { recursive: true });
  return folder;
}

const shownRequests = (folder) => {
  try {
    return readFileSync(join(folder, 'requests'), 'utf8').trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
};

describe('a file named on the command line', needsCorpus, () => {
  // Each case names a link to a corpus file, made in a folder of its own.
  const cases = [
    {
      label: 'an absolute path',
      link: 'informe.pdf',
      target: rotation,
      arg: (folder) => join(folder, 'informe.pdf'),
      name: 'informe.pdf',
      pages: '2 páginas',
    },
    {
      label: 'a relative path',
      link: 'informe.pdf',
      target: cropbox,
      cwd: 'sub',
      arg: () => '../sub/../informe.pdf',
      name: 'informe.pdf',
      pages: '6 páginas',
    },
    {
      label: 'a file URI with escapes',
      link: 'informe de mayo é #2.pdf',
      target: rotation,
      arg: (folder) => pathToFileURL(join(folder, 'informe de mayo é #2.pdf')).href,
      name: 'informe de mayo é #2.pdf',
      pages: '2 páginas',
    },
    {
      label: 'a name that is not UTF-8',
      link: Buffer.from('caf\xe9.pdf', 'latin1'),
      target: cropbox,
      arg: (folder) => ({ octal: `${folder}/caf\\351.pdf` }),
      name: 'caf%E9.pdf',
      pages: '6 páginas',
    },
  ];

  for (const c of cases) {
    test(`${c.label} opens at start, without a dialog, into the library`, async () => {
      const profile = makeProfile();
      const dialogs = dialogFolder(profile);
      const folder = mkdtempSync(join(files, 'case-'));
      mkdirSync(join(folder, 'sub'));
      symlinkSync(
        c.target,
        typeof c.link === 'string' ? join(folder, c.link) : Buffer.concat([Buffer.from(`${folder}/`), c.link]),
      );
      const shell = await startWith(profile, [c.arg(folder)], {
        cwd: c.cwd ? join(folder, c.cwd) : files,
        extraEnv: { FOLVO_TEST_DIALOGS: dialogs },
      });
      try {
        const state = await settled(shell.driver);
        assert.deepEqual(
          { outcome: state.outcome, status: state.status, empty: state.empty, fileName: state.fileName },
          { outcome: 'shown', status: 'Documento listo', empty: 'false', fileName: c.name },
        );
        assert.match(state.meta, new RegExp(`^${c.pages} · `));
        // The address names the stored document once its first revision is written.
        await waitFor(() => inPage(shell.driver, () => new URL(location.href).searchParams.get('doc')), {
          what: 'the address naming the stored document',
        });
        assert.deepEqual(
          await waitFor(
            async () => {
              const names = await storedDocumentNames(shell.driver);
              return names.length ? names : null;
            },
            { what: 'the document in the library' },
          ),
          [c.name],
        );
        assert.deepEqual(shownRequests(dialogs), [], 'no dialog was shown');
      } finally {
        await shell.quit();
        profile.remove();
      }
    });
  }

  test('only that file joins the file scope', async () => {
    const profile = makeProfile();
    const folder = join(files, 'scope');
    mkdirSync(folder);
    writeFileSync(join(folder, 'a.pdf'), readFileSync(rotation));
    writeFileSync(join(folder, 'b.pdf'), 'beside it');
    const shell = await startWith(profile, [join(folder, 'a.pdf')]);
    try {
      assert.equal((await settled(shell.driver)).status, 'Documento listo');
      assert.equal(await readThroughBridge(shell.driver, join(folder, 'a.pdf')), statSync(rotation).size);
      assert.equal(
        await readThroughBridge(shell.driver, join(folder, 'b.pdf')),
        `forbidden path: ${join(folder, 'b.pdf')}`,
      );
    } finally {
      await shell.quit();
      profile.remove();
    }
  });

  test('a damaged or a missing file gives the opening failure and leaves the editor empty', async () => {
    for (const [label, args] of [
      ['damaged', [notAPdf]],
      ['missing', [join(files, 'no-existe.pdf')]],
      ['not a local file', ['https://example.com/informe.pdf']],
    ]) {
      const profile = makeProfile();
      const shell = await startWith(profile, args);
      try {
        const state = await settled(shell.driver);
        assert.deepEqual(
          { outcome: state.outcome, status: state.status, toast: state.toast, empty: state.empty, doc: state.doc },
          { outcome: 'failed', status: OPEN_FAILED_STATUS, toast: OPEN_FAILED, empty: 'true', doc: null },
          label,
        );
        assert.deepEqual(await storedDocumentNames(shell.driver), [], label);
        // The page goes on working: the open button is there for another file.
        assert.equal(await inPage(shell.driver, () => document.querySelector('#openButton').disabled), false, label);
      } finally {
        await shell.quit();
        profile.remove();
      }
    }
  });

  test('of several files the first opens', async () => {
    const profile = makeProfile();
    const shell = await startWith(profile, [cropbox, rotation]);
    try {
      const state = await settled(shell.driver);
      assert.equal(state.fileName, basename(cropbox));
      assert.equal(await readThroughBridge(shell.driver, rotation), `forbidden path: ${rotation}`);
    } finally {
      await shell.quit();
      profile.remove();
    }
  });

  test('is opened once per window: a later load of the editor shows what its address names', async () => {
    const profile = makeProfile();
    const shell = await startWith(profile, [rotation]);
    try {
      const { doc } = await settled(shell.driver);
      await waitFor(async () => (await storedDocumentNames(shell.driver)).length === 1, {
        what: 'the stored document',
      });
      await shell.driver.get(`${appOrigin}/editor/?doc=${doc}`);
      const again = await settled(shell.driver);
      assert.deepEqual(
        [again.status, again.doc, again.fileName],
        ['Documento recuperado del almacenamiento local', doc, basename(rotation)],
      );
      await delay(1500);
      assert.deepEqual(await storedDocumentNames(shell.driver), [basename(rotation)], 'no second copy was stored');
      // Without a `doc`, the editor starts empty.
      await shell.driver.get(`${appOrigin}/editor/`);
      const empty = await settled(shell.driver);
      assert.deepEqual(
        [empty.empty, await inPage(shell.driver, () => document.documentElement.dataset.opening)],
        ['true', '0'],
      );
    } finally {
      await shell.quit();
      profile.remove();
    }
  });

  test('a second process on the same data directory opens its own file while the first runs', async () => {
    const profile = makeProfile();
    const first = await startWith(profile, [rotation]);
    let second;
    try {
      assert.equal((await settled(first.driver)).fileName, basename(rotation));
      second = await startWith(profile, [cropbox]);
      assert.equal((await settled(second.driver)).fileName, basename(cropbox));
      const both = [basename(rotation), basename(cropbox)].sort();
      for (const driver of [first.driver, second.driver]) {
        assert.deepEqual(
          await waitFor(
            async () => {
              const names = await storedDocumentNames(driver);
              return names.length === 2 ? names : null;
            },
            { timeoutMs: 15000, what: 'both documents in the library' },
          ),
          both,
        );
      }
    } finally {
      await second?.quit();
      await first.quit();
      profile.remove();
    }
  });
});

describe('the window and the options', () => {
  test("the window's class is the desktop entry's name", async () => {
    const profile = makeProfile();
    const shell = await startWith(profile, []);
    try {
      const { stdout } = await waitFor(
        () => run('xdotool', ['search', '--onlyvisible', '--class', '^app\\.folvo\\.folvopdf$']).catch(() => null),
        { timeoutMs: 15000, what: 'the window by its class' },
      );
      const id = stdout.trim().split('\n')[0];
      const { stdout: wmClass } = await run('xprop', ['-id', id, 'WM_CLASS']);
      assert.equal(wmClass.trim(), 'WM_CLASS(STRING) = "app.folvo.folvopdf", "app.folvo.folvopdf"');
      // Without a file the editor starts empty, as before: its start-up work opened nothing.
      assert.equal((await settled(shell.driver)).empty, 'true');
      assert.equal(await inPage(shell.driver, () => document.documentElement.dataset.opening), '0');
    } finally {
      await shell.quit();
      profile.remove();
    }
  });

  test('--version, --help and an unknown option end at once', async () => {
    const version = await run(shellBinary, ['--version']);
    assert.equal(version.stdout, 'FolvoPDF 0.3.1\n');
    const help = await run(shellBinary, ['--help']);
    assert.match(help.stdout, /folvopdf \[OPTION…\] \[FILE…\]/);
    const refused = await run(shellBinary, ['--bogus']).then(
      () => null,
      (error) => error,
    );
    assert.equal(refused?.code, 101);
    assert.match(refused.stderr, /Unknown option --bogus/);
  });
});

describe('under a Spanish locale', () => {
  const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();

  test('the open dialog has a Spanish title and buttons', needsCorpus, async (t) => {
    if (
      !execFileSync('locale', ['-a'], { encoding: 'utf8' })
        .split('\n')
        .some((l) => /^es_ES\.utf-?8$/i.test(l))
    ) {
      assert.fail(`the locale ${SPANISH} is not installed: scripts/setup.sh generates it`);
    }
    const profile = makeProfile();
    const shell = await startWith(profile, [], { extraEnv: { LANG: SPANISH, LC_ALL: SPANISH, LANGUAGE: '' } });
    try {
      await settled(shell.driver);
      const before = await readState(shell.driver);
      await inPage(shell.driver, () => {
        document.querySelector('#openButton').click();
      });
      const id = await waitFor(
        () => {
          try {
            return xdotool('search', '--onlyvisible', '--name', '^Abrir archivo$').split('\n')[0];
          } catch {
            return null;
          }
        },
        { timeoutMs: 20000, what: 'the chooser titled "Abrir archivo"' },
      );
      xdotool('windowfocus', '--sync', id);
      await delay(300);
      // Typing "/" opens the location entry; Alt+A is the mnemonic of "_Abrir", the Spanish
      // open button ("_Open" would answer Alt+O).
      xdotool('type', '--delay', '15', '/');
      await delay(500);
      xdotool('type', '--delay', '15', rotation.slice(1));
      await delay(500);
      xdotool('key', '--clearmodifiers', 'alt+a');
      const opened = await waitForState(shell.driver, (s) => s.opened > before.opening && s.ready, {
        what: 'the file chosen in the Spanish chooser to open',
      });
      const state = await settled(shell.driver);
      assert.deepEqual([opened.outcome, state.fileName], [SHOWN, basename(rotation)]);
      t.diagnostic(`opened through the Spanish chooser: ${state.fileName}`);
    } finally {
      await shell.quit();
      profile.remove();
    }
  });
});
