// The window follows the desktop's light or dark preference, read from the settings portal.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildDir, inPage, makeProfile, startShell, waitFor } from './harness.mjs';

// Starts a process and resolves with it once a line of its output matches `pattern`.
function startUntil(command, args, env, pattern) {
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    let output = '';
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = pattern.exec(output);
      if (match) done({ child, match });
    });
    child.once('exit', (code) => fail(new Error(`${command} exited with ${code}: ${output}`)));
  });
}

describe('desktop colour scheme', () => {
  let bus;
  let portal;
  let profile;
  let shell;
  const prefersDark = () => inPage(shell.driver, () => matchMedia('(prefers-color-scheme: dark)').matches);

  before(async () => {
    bus = await startUntil(
      'dbus-daemon',
      ['--session', '--nofork', '--print-address=1'],
      process.env,
      /^(unix:\S+)\n/m,
    );
    const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.match[1] };
    portal = await startUntil(join(buildDir, 'tests', 'fake-settings-portal'), ['1'], env, /^ready$/m);
    profile = makeProfile();
    shell = await startShell(profile, { extraEnv: { DBUS_SESSION_BUS_ADDRESS: bus.match[1] } });
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
    portal?.child.kill();
    bus?.child.kill();
  });

  test('a dark preference at start and later changes reach the page', async () => {
    await waitFor(prefersDark, { what: 'the dark preference' });
    portal.child.stdin.write('set 2\n');
    await waitFor(async () => !(await prefersDark()), { what: 'the change to light' });
    portal.child.stdin.write('set 1\n');
    await waitFor(prefersDark, { what: 'the change back to dark' });
    assert.equal(await prefersDark(), true);
  });
});
