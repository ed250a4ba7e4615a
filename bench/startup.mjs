// Start-up time: from process start to the editor page's load-finished, side by side with a bare
// WebKitGTK window loading a one-line page, alternating runs in one session. The program runs as
// shipped and with its drawing path forced through FOLVO_RENDERING ("cpu" draws as the automatic
// choice does on a machine without a real GPU). As shipped it keeps, for the rest of the boot,
// its sandbox check's answer and the display's GL renderer: a later start of a boot asks neither;
// "first start of a boot" starts with both answers gone, so it tries the sandbox and asks the GL
// renderer (as every start did before the answers were kept).
// Usage (from the project root, after a build): xvfb-run -a node bench/startup.mjs [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const buildDir = resolve(process.env.FOLVO_BUILD_DIR || 'build');
const runs = Number(process.argv[2] || 15);
const profile = mkdtempSync(join(tmpdir(), 'folvo-startup-'));
const env = {
  ...process.env,
  XDG_DATA_HOME: join(profile, 'data'),
  XDG_CACHE_HOME: join(profile, 'cache'),
  GSETTINGS_BACKEND: 'memory',
  NO_AT_BRIDGE: '1',
};

function timeToLoadFinished(binary, extraEnv = {}) {
  return new Promise((done, fail) => {
    const started = process.hrtime.bigint();
    const child = spawn(binary, [], { env: { ...env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (chunk) => {
      errors += chunk;
    });
    let finished = null;
    child.stdout.on('data', (chunk) => {
      if (finished === null && String(chunk).includes('load-finished')) {
        finished = Number(process.hrtime.bigint() - started) / 1e6;
      }
    });
    child.once('exit', (code) =>
      finished === null ? fail(new Error(`${binary} exited ${code}: ${errors}`)) : done(finished),
    );
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const probe = join(buildDir, 'bench', 'folvopdf-startup-probe');
const keptAnswers = ['sandbox-check', 'gl-renderer'].map((name) => join(profile, 'cache', 'app.folvo.folvopdf', name));
const programs = {
  folvopdf: [probe, {}],
  tried: [probe, {}, () => keptAnswers.forEach((path) => rmSync(path, { force: true }))],
  cpu: [probe, { FOLVO_RENDERING: 'cpu' }],
  gpu: [probe, { FOLVO_RENDERING: 'gpu' }],
  bare: [join(buildDir, 'bench', 'bare-webview'), {}],
};
const times = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
try {
  // One warm-up each: the first start creates the data directory and fills the system caches.
  for (const [binary, extraEnv, prepare] of Object.values(programs)) {
    prepare?.();
    await timeToLoadFinished(binary, extraEnv);
  }
  for (let i = 0; i < runs; ++i) {
    for (const [name, [binary, extraEnv, prepare]] of Object.entries(programs)) {
      prepare?.();
      times[name].push(await timeToLoadFinished(binary, extraEnv));
    }
  }
} finally {
  rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
const m = Object.fromEntries(Object.entries(times).map(([name, values]) => [name, median(values)]));
const line = (label, name) =>
  console.log(
    `${label.padEnd(58)} median ${m[name].toFixed(0).padStart(5)} ms (min ${Math.min(...times[name]).toFixed(0)})`,
  );
console.log(`runs: ${runs} each, alternating`);
line('folvopdf as shipped, a later start of the boot, to load-finished', 'folvopdf');
line('folvopdf as shipped, first start of a boot (sandbox and GL asked)', 'tried');
line('folvopdf, FOLVO_RENDERING=cpu (nothing asked)', 'cpu');
line('folvopdf, FOLVO_RENDERING=gpu (nothing asked)', 'gpu');
line('bare WebKitGTK window, one-line page', 'bare');
console.log(
  `ratio shipped/bare: ${(m.folvopdf / m.bare).toFixed(2)} (first start of a boot: ${(m.tried / m.bare).toFixed(2)}); ` +
    `cost of asking at a boot's first start: ${(m.tried - m.folvopdf).toFixed(0)} ms`,
);
