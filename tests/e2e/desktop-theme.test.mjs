// The window follows the desktop's light or dark preference, read from the settings portal.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildDir, inPage, makeProfile, startShell, waitFor } from './harness.mjs';

// Starts a process and resolves with it once a line of its output matches `pattern`; a process
// that exits or stays silent for 20 s is a failure (and is ended).
function startUntil(command, args, env, pattern) {
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  return new Promise((done, fail) => {
    let output = '';
    const collect = (chunk) => {
      output += chunk;
    };
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      fail(new Error(`${command} printed nothing matching ${pattern} within 20 s: ${output}`));
    }, 20000);
    child.stderr.on('data', collect);
    child.stdout.on('data', (chunk) => {
      collect(chunk);
      const match = pattern.exec(output);
      if (match) {
        clearTimeout(timer);
        done({ child, match });
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`${command} exited with ${code}: ${output}`));
    });
  });
}

// A session bus of the test's own that starts no services: the program must find the settings
// portal the test provides, whatever portals and accessibility services the machine has.
function busConfig(directory) {
  const path = join(directory, 'session.conf');
  writeFileSync(
    path,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${directory}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  return path;
}

describe('desktop colour scheme', () => {
  let bus;
  let busDirectory;
  let portal;
  let profile;
  let shell;
  const prefersDark = () => inPage(shell.driver, () => matchMedia('(prefers-color-scheme: dark)').matches);

  before(async () => {
    busDirectory = mkdtempSync(join(tmpdir(), 'folvo-bus-'));
    bus = await startUntil(
      'dbus-daemon',
      [`--config-file=${busConfig(busDirectory)}`, '--nofork', '--print-address=1'],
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
    if (busDirectory) rmSync(busDirectory, { recursive: true, force: true });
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
