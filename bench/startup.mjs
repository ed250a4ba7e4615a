// Start-up time: from process start to the editor page's load-finished, side by side with a bare
// WebKitGTK window loading a one-line page, alternating runs in one session.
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

function timeToLoadFinished(binary) {
  return new Promise((done, fail) => {
    const started = process.hrtime.bigint();
    const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let finished = null;
    child.stdout.on('data', (chunk) => {
      if (finished === null && String(chunk).includes('load-finished')) {
        finished = Number(process.hrtime.bigint() - started) / 1e6;
      }
    });
    child.once('exit', (code) => (finished === null ? fail(new Error(`${binary} exited ${code}`)) : done(finished)));
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const programs = {
  folvopdf: join(buildDir, 'bench', 'folvopdf-startup-probe'),
  bare: join(buildDir, 'bench', 'bare-webview'),
};
const times = { folvopdf: [], bare: [] };
try {
  // One warm-up each: the first start creates the data directory and fills the system caches.
  await timeToLoadFinished(programs.folvopdf);
  await timeToLoadFinished(programs.bare);
  for (let i = 0; i < runs; ++i) {
    times.folvopdf.push(await timeToLoadFinished(programs.folvopdf));
    times.bare.push(await timeToLoadFinished(programs.bare));
  }
} finally {
  rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
const folvo = median(times.folvopdf);
const bare = median(times.bare);
console.log(`runs: ${runs} each, alternating`);
console.log(`folvopdf, start to editor load-finished: median ${folvo.toFixed(0)} ms (min ${Math.min(...times.folvopdf).toFixed(0)})`);
console.log(`bare WebKitGTK window, one-line page:   median ${bare.toFixed(0)} ms (min ${Math.min(...times.bare).toFixed(0)})`);
console.log(`ratio: ${(folvo / bare).toFixed(2)}`);
