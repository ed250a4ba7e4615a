// Files the shell must not read whole, picked in the open dialog or named on the command line:
// one far over the size limit, a PDF name linked to an endless device, a pipe nobody writes to
// and a folder. The read is refused at once (a failed read of a picked file changes nothing on
// the page; one named on the command line is told as a PDF that cannot be opened), and the shell
// goes on working.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { writeFixtures } from './fixtures.mjs';
import { FAILED, SHOWN, openDocument, readState } from './editor-page.mjs';
import {
  automationBinary,
  editorReady,
  inPage,
  makeProfile,
  startEditorWithDialogs,
  startShell,
  waitFor,
} from './harness.mjs';

const OPEN_FAILED = 'No se pudo abrir el PDF. El archivo puede estar dañado o protegido.';
const OPEN_FAILED_STATUS = 'Error al abrir el documento';

const fixtures = await writeFixtures();
const folder = mkdtempSync(join(tmpdir(), 'folvo-hostile-'));
after(() => {
  rmSync(folder, { recursive: true, force: true });
  rmSync(fixtures.folder, { recursive: true, force: true });
});

const hostile = {
  'a 100 GB file (sparse)': [join(folder, 'huge.pdf'), 'File too large'],
  'a PDF name linked to /dev/zero': [join(folder, 'zero.pdf'), 'Not a regular file'],
  'a pipe nobody writes to': [join(folder, 'pipe.pdf'), 'Not a regular file'],
  'a folder': [join(folder, 'folder.pdf'), 'Is a directory'],
};
const pathOf = (label) => hostile[label][0];
writeFileSync(pathOf('a 100 GB file (sparse)'), '%PDF-1.7\n');
truncateSync(pathOf('a 100 GB file (sparse)'), 100 * 1024 ** 3);
symlinkSync('/dev/zero', pathOf('a PDF name linked to /dev/zero'));
execFileSync('mkfifo', [pathOf('a pipe nobody writes to')]);
mkdirSync(pathOf('a folder'));

// What the page shows once an opening has ended.
function readOutcome() {
  const status = document.querySelector('#statusText').textContent;
  const toast = document.querySelector('#toast');
  return {
    status,
    toast: toast.hidden ? null : toast.textContent,
    fileName: document.querySelector('#fileName').textContent,
    busy: document.querySelector('#openButton').disabled,
  };
}

describe('hostile files picked in the open dialog', () => {
  let editor;
  let shell;

  before(async () => {
    editor = await startEditorWithDialogs();
    shell = editor.shell;
  });

  after(async () => {
    await editor?.stop();
  });

  // Picks `path` in the open dialog; gives once the pick has been answered.
  const pick = (path) => editor.answerNext(path, '#openButton');

  for (const [label, [path, error]] of Object.entries(hostile)) {
    test(`${label}: the read is refused at once and the page stays as it was`, { timeout: 120000 }, async () => {
      const before = { shown: await inPage(shell.driver, readOutcome), state: await readState(shell.driver) };
      await pick(path);
      // The page's own read of the picked file, repeated here to see its answer.
      const answer = await inPage(
        shell.driver,
        (p) =>
          window.__FOLVO_BRIDGE__.invoke('fs.read_file', { path: p }).then(
            (bytes) => `${bytes.byteLength} bytes`,
            (e) => String(e),
          ),
        path,
      );
      assert.equal(answer, `failed to open file at path: ${path} with error: ${error}`);
      // The page's read was asked for before this one and has been refused too: no opening began.
      const after = await readState(shell.driver);
      assert.deepEqual([after.opening, after.ready], [before.state.opening, true]);
      assert.deepEqual(await inPage(shell.driver, readOutcome), before.shown);
    });
  }

  test('after them all the shell still opens a real PDF', async () => {
    const { outcome } = await openDocument(shell.driver, fixtures.threePages, { via: 'dialog', dialogs: editor });
    const state = await inPage(shell.driver, readOutcome);
    assert.deepEqual([outcome, state.status, state.fileName], [SHOWN, 'Documento listo', 'threePages.pdf']);
  });
});

describe('a hostile file named on the command line', () => {
  for (const label of ['a pipe nobody writes to', 'a 100 GB file (sparse)']) {
    test(`${label} gives the usual failure at start and an empty editor`, { timeout: 120000 }, async () => {
      const profile = makeProfile();
      const wrapper = join(profile.root, 'start.sh');
      writeFileSync(wrapper, `#!/bin/sh\nexec '${automationBinary}' "$@" '${pathOf(label)}'\n`);
      chmodSync(wrapper, 0o755);
      const shell = await startShell(profile, { binary: wrapper });
      try {
        await waitFor(() => editorReady(shell.driver).catch(() => false), {
          timeoutMs: 30000,
          what: 'the start-up file to be done with',
        });
        const state = await inPage(shell.driver, readOutcome);
        assert.deepEqual(
          [(await readState(shell.driver)).outcome, state.status, state.toast],
          [FAILED, OPEN_FAILED_STATUS, OPEN_FAILED],
        );
        assert.equal(await inPage(shell.driver, () => document.querySelector('#emptyEditor').hidden), false);
      } finally {
        await shell.quit();
        profile.remove();
      }
    });
  }
});
