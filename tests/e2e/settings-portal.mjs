// A desktop of the test's own: a private session bus that starts no services, and on it the fake
// settings portal (tests/tools/fake_settings_portal.cpp) with a colour-scheme preference the test
// sets, so the program finds that portal whatever portals the machine has.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDir } from './harness.mjs';

// The portal's "color-scheme" values.
export const PREFERS_DARK = 1;
export const PREFERS_LIGHT = 2;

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

// Starts the bus and the portal with `scheme`. Gives { env, set(scheme), stop() }: `env`, the
// environment entries that point a program at the bus.
export async function startDesktopSettings(scheme) {
  const directory = mkdtempSync(join(tmpdir(), 'folvo-bus-'));
  let bus = null;
  let portal = null;
  const stop = () => {
    portal?.child.kill();
    bus?.child.kill();
    rmSync(directory, { recursive: true, force: true });
  };
  try {
    bus = await startUntil(
      'dbus-daemon',
      [`--config-file=${busConfig(directory)}`, '--nofork', '--print-address=1'],
      process.env,
      /^(unix:\S+)\n/m,
    );
    const env = { DBUS_SESSION_BUS_ADDRESS: bus.match[1] };
    portal = await startUntil(
      join(buildDir, 'tests', 'fake-settings-portal'),
      [String(scheme)],
      { ...process.env, ...env },
      /^ready$/m,
    );
    return {
      env,
      set(value) {
        portal.child.stdin.write(`set ${value}\n`);
      },
      stop,
    };
  } catch (error) {
    stop();
    throw error;
  }
}
