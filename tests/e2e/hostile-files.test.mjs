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
import { automationBinary, inPage, makeProfile, startEditorWithDialogs, startShell, waitFor } from './harness.mjs';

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
      const before = await inPage(shell.driver, readOutcome);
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
      await waitFor(async () => !(await inPage(shell.driver, readOutcome)).busy, { what: 'the opening to end' });
      assert.deepEqual(await inPage(shell.driver, readOutcome), before);
    });
  }

  test('after them all the shell still opens a real PDF', async () => {
    await pick(fixtures.threePages);
    const state = await waitFor(
      async () => {
        const shown = await inPage(shell.driver, readOutcome);
        return !shown.busy && shown.status === 'Documento listo' && shown;
      },
      { timeoutMs: 30000, what: 'the real PDF to open' },
    );
    assert.equal(state.fileName, 'threePages.pdf');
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
        const state = await waitFor(
          async () => {
            try {
              const shown = await inPage(shell.driver, readOutcome);
              return shown.status === OPEN_FAILED_STATUS && shown;
            } catch {
              return false; // the window is still loading the editor
            }
          },
          { timeoutMs: 30000, what: 'the start-up file to fail' },
        );
        assert.equal(state.toast, OPEN_FAILED);
        assert.equal(await inPage(shell.driver, () => document.querySelector('#emptyEditor').hidden), false);
      } finally {
        await shell.quit();
        profile.remove();
      }
    });
  }
});
