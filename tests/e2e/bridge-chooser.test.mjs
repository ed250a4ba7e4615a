// The real GTK file chooser behind the bridge's dialogs, driven with xdotool. Without a session
// bus the native chooser is GTK's own dialog; typing a path that starts with "/" opens its
// location entry.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { appOrigin, inPage, makeProfile, startShell, waitFor } from './harness.mjs';

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();

// Waits for the chooser titled `title`, focuses it and answers it with `keys`.
async function answerChooser(title, typed, key = 'Return') {
  const id = await waitFor(
    () => {
      try {
        return xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
      } catch {
        return null; // not shown yet
      }
    },
    { timeoutMs: 15000, what: `the "${title}" chooser` },
  );
  xdotool('windowfocus', '--sync', id);
  await delay(300);
  if (typed !== null) {
    // In the save dialog the name field has the focus and a suggested name: replace it. In the
    // open dialog the first "/" opens the location entry, which needs a moment to appear.
    if (title === 'Save File') xdotool('key', '--clearmodifiers', 'ctrl+a');
    xdotool('type', '--delay', '15', typed.slice(0, 1));
    await delay(500);
    xdotool('type', '--delay', '15', typed.slice(1));
    await delay(500);
  }
  xdotool('key', '--clearmodifiers', key);
}

describe('the real GTK chooser', () => {
  let profile;
  let shell;
  let files;

  const startCall = (cmd, options) =>
    inPage(
      shell.driver,
      (c, o) => {
        window.chooserAnswer = undefined;
        window.__FOLVO_BRIDGE__.invoke(c, { options: o }).then(
          (value) => {
            window.chooserAnswer = { value };
          },
          (error) => {
            window.chooserAnswer = { error };
          },
        );
      },
      cmd,
      options,
    );
  const answer = () =>
    waitFor(() => inPage(shell.driver, () => window.chooserAnswer), { timeoutMs: 15000, what: 'the dialog answer' });

  before(async () => {
    profile = makeProfile();
    files = mkdtempSync(join(tmpdir(), 'folvo-chooser-'));
    shell = await startShell(profile);
    await shell.driver.get(`${appOrigin}/editor/`);
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
    rmSync(files, { recursive: true, force: true });
  });

  test('open and save through the chooser reach exactly the chosen files', async () => {
    const source = join(files, 'informe.pdf');
    writeFileSync(source, '%PDF-1.4 chooser test');
    writeFileSync(join(files, 'otro.pdf'), 'not chosen');
    const filters = [{ name: 'Documento PDF', extensions: ['pdf'] }];

    await startCall('dialog.open', { multiple: false, filters });
    await answerChooser('Open File', source);
    assert.deepEqual(await answer(), { value: source });

    const target = join(files, 'informe-editado'); // typed without ".pdf": kept as typed
    await startCall('dialog.save', { defaultPath: join(files, 'informe-editado.pdf'), filters });
    await answerChooser('Save File', target);
    assert.deepEqual(await answer(), { value: target });

    const copied = await inPage(
      shell.driver,
      async (from, to) => {
        const bridge = window.__FOLVO_BRIDGE__;
        const bytes = await bridge.invoke('fs.read_file', { path: from });
        await bridge.invoke('fs.write_file', bytes, { headers: { path: encodeURIComponent(to) } });
        return bridge.invoke('fs.read_file', { path: from.replace('informe.pdf', 'otro.pdf') }).catch((e) => e);
      },
      source,
      target,
    );
    assert.equal(copied, `forbidden path: ${join(files, 'otro.pdf')}`);
    assert.equal(readFileSync(target, 'utf8'), '%PDF-1.4 chooser test');
  });

  test('closing the chooser resolves with null', async () => {
    await startCall('dialog.open', {});
    await answerChooser('Open File', null, 'Escape');
    assert.deepEqual(await answer(), { value: null });
  });
});
