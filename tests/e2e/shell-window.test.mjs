// The shipped program in a real window under Xvfb: geometry, title, icon hints, data directory,
// exit statuses.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import {
  automationBinary,
  buildDir,
  closeWindowUntil,
  makeProfile,
  requireDisplay,
  shellBinary,
  shellEnvironment,
  waitFor,
} from './harness.mjs';

const run = promisify(execFile);

async function x(command, ...args) {
  const { stdout } = await run(command, args);
  return stdout;
}

function startProgram(env, binary = shellBinary) {
  const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal, stderr })));
  return { child, exited };
}

async function findWindow(title) {
  return waitFor(
    async () => {
      try {
        const ids = (await x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`)).trim().split('\n');
        return ids.filter(Boolean)[0];
      } catch {
        return undefined; // xdotool exits 1 while nothing matches
      }
    },
    { timeoutMs: 20000, what: `a window titled ${title}` },
  );
}

describe('the main window', () => {
  let profile;
  let program;
  let windowId;

  before(async () => {
    requireDisplay();
    profile = makeProfile();
    program = startProgram(shellEnvironment(profile));
    windowId = await findWindow('FolvoPDF — Editor local');
  });

  after(() => {
    if (program.child.exitCode === null) program.child.kill('SIGKILL');
    profile.remove();
  });

  test('opens centred at 1280 × 820 with the title, minimum size and icon', async () => {
    const [screenWidth, screenHeight] = (await x('xdotool', 'getdisplaygeometry')).trim().split(' ').map(Number);
    const info = await x('xwininfo', '-id', windowId);
    const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
    assert.equal(field('Width'), 1280);
    assert.equal(field('Height'), 820);
    assert.equal(field('Absolute upper-left X'), Math.round((screenWidth - 1280) / 2));
    assert.equal(field('Absolute upper-left Y'), Math.round((screenHeight - 820) / 2));

    const hints = await x('xprop', '-id', windowId, 'WM_NORMAL_HINTS', '_NET_WM_NAME', '_NET_WM_ICON');
    assert.match(hints, /_NET_WM_NAME\(UTF8_STRING\) = "FolvoPDF — Editor local"/);
    assert.match(hints, /program specified minimum size: 760 by 560/);
    assert.doesNotMatch(hints, /maximum size/);
    assert.match(hints, /Icon \(32 x 32\)/);
  });

  test('creates the web view data directory under XDG_DATA_HOME', () => {
    assert.ok(statSync(profile.dataDirectory).isDirectory());
  });

  test('closing the window ends the process with status 0', async () => {
    await x(join(buildDir, 'tests', 'close-window'), windowId);
    const { code, signal } = await program.exited;
    assert.equal(signal, null);
    assert.equal(code, 0);
  });
});

describe('a failed start', () => {
  const blockedDataHome = (profile) => {
    const blocker = join(profile.root, 'not-a-folder');
    writeFileSync(blocker, 'x');
    return shellEnvironment(profile, { XDG_DATA_HOME: blocker });
  };
  const cases = [
    {
      name: 'without a display',
      env: (profile) => {
        const env = shellEnvironment(profile);
        delete env.DISPLAY;
        delete env.WAYLAND_DISPLAY;
        return env;
      },
      message: /^error while running FolvoPDF: cannot open display/m,
    },
    {
      name: 'when the data directory cannot be created',
      env: blockedDataHome,
      message:
        /^error while running FolvoPDF: cannot create data directory .*not-a-folder\/app\.folvo\.folvopdf: Not a directory$/m,
      // With a display the message is shown in a dialog too, and the program waits for it.
      dialog: true,
    },
  ];
  for (const c of cases) {
    test(`${c.name} exits with 101 and says why on standard error`, async () => {
      const profile = makeProfile();
      try {
        const { child, exited } = startProgram(c.env(profile));
        if (c.dialog) {
          const dialog = await findWindow('FolvoPDF');
          assert.equal(child.exitCode, null, 'ended before its dialog was closed');
          await closeWindowUntil(dialog, exited);
        }
        const { code, stderr } = await exited;
        assert.equal(code, 101);
        assert.match(stderr, c.message);
        assert.equal(existsSync(profile.dataDirectory), false);
      } finally {
        profile.remove();
      }
    });
  }

  test('the dialog says what standard error says', async () => {
    const profile = makeProfile();
    const seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    try {
      const { exited } = startProgram({ ...blockedDataHome(profile), FOLVO_TEST_DIALOGS: seam }, automationBinary);
      const dialog = await findWindow('FolvoPDF');
      const shown = await waitFor(
        () => existsSync(join(seam, 'failure-dialog')) && readFileSync(join(seam, 'failure-dialog'), 'utf8'),
        { what: 'the dialog to report its texts' },
      );
      const { code, stderr } = await closeWindowUntil(dialog, exited);
      assert.equal(code, 101);
      const [title, ...texts] = shown.trim().split('\n');
      assert.equal(title, 'FolvoPDF');
      assert.equal(texts.length, 1, shown);
      assert.match(texts[0], /^error while running FolvoPDF: cannot create data directory .*: Not a directory$/);
      assert.ok(stderr.split('\n').includes(texts[0]), stderr);
    } finally {
      profile.remove();
      rmSync(seam, { recursive: true, force: true });
    }
  });
});
