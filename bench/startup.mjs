// Start-up time: from process start to the editor page's load-finished, side by side with a bare
// WebKitGTK window, alternating runs in one session. The program runs as shipped and with its
// drawing path forced through FOLVO_RENDERING ("cpu" draws as the automatic choice does on a
// machine without a real GPU). As shipped it keeps, for the rest of the boot, its sandbox check's
// answer and the display's GL renderer: a later start of a boot asks neither; "first start of a
// boot" starts with both answers gone, so it tries the sandbox and asks the GL renderer (as every
// start did before the answers were kept).
//
// The bare window runs twice over: with a one-line page (WebKit's own start), and with the editor
// page itself, its files answering the app scheme straight from the front end's build, as WebKit
// sets a view up by default and drawing on the CPU (the faster of the two counts): what the same
// page costs in WebKit without anything of the program's. The program against the one-line page
// is the program's start-up cost with its page; against the same page, what the program adds.
//
// Every program says when it reaches each phase of its start (bench/startup_probe.h): main, the
// toolkit's start, the web context, the window made, its mapping, the first request of the app
// scheme, the load's commit and finish, then the page's own (its markup read, first contentful
// paint, DOMContentLoaded, the load event, the editor started and ready, the first frame after).
// The table gives each phase's median, in milliseconds from the process's start.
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

// One start: the time from the spawn to "load-finished" on standard output, and each phase the
// program said, from the spawn (the probe's clock is the monotonic one, as process.hrtime's).
function start(binary, args, extraEnv = {}) {
  return new Promise((done, fail) => {
    const started = process.hrtime.bigint();
    const child = spawn(binary, args, { env: { ...env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (chunk) => {
      errors += chunk;
    });
    let output = '';
    let finished = null;
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (finished === null && output.includes('load-finished\n')) {
        finished = Number(process.hrtime.bigint() - started) / 1e6;
      }
    });
    child.once('exit', (code) => {
      if (finished === null) return fail(new Error(`${binary} exited ${code}: ${errors}`));
      const phases = {};
      const sinceStart = (monotonicMicroseconds) => monotonicMicroseconds / 1000 - Number(started) / 1e6;
      for (const line of output.split('\n')) {
        const phase = /^phase (\S+) (\d+)$/.exec(line);
        if (phase) phases[phase[1]] = sinceStart(Number(phase[2]));
        // The page's phases are on its wall clock; the probe gave both clocks at one moment.
        const page = /^page-phases (\{.*\}) (\d+) (\d+)$/.exec(line);
        if (page) {
          const offset = Number(page[3]) - Number(page[2]);
          for (const [name, wallMs] of Object.entries(JSON.parse(page[1]))) {
            if (wallMs) phases[`page: ${name}`] = sinceStart(wallMs * 1000 + offset);
          }
        }
      }
      done({ finished, phases });
    });
  });
}

const median = (values) => {
  const sorted = values.filter((value) => value !== undefined).sort((a, b) => a - b);
  if (!sorted.length) return undefined;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const probe = join(buildDir, 'bench', 'folvopdf-startup-probe');
const bare = join(buildDir, 'bench', 'bare-webview');
const pageFolder = join(buildDir, 'web');
const keptAnswers = ['sandbox-check', 'gl-renderer'].map((name) => join(profile, 'cache', 'app.folvo.folvopdf', name));
const programs = {
  folvopdf: [probe, [], {}],
  tried: [probe, [], {}, () => keptAnswers.forEach((path) => rmSync(path, { force: true }))],
  cpu: [probe, [], { FOLVO_RENDERING: 'cpu' }],
  gpu: [probe, [], { FOLVO_RENDERING: 'gpu' }],
  bare: [bare, [], {}],
  barePage: [bare, [pageFolder], {}],
  barePageCpu: [bare, [pageFolder, 'cpu'], {}],
};
const results = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
try {
  // One warm-up each: the first start creates the data directory and fills the system caches.
  for (const [binary, args, extraEnv, prepare] of Object.values(programs)) {
    prepare?.();
    await start(binary, args, extraEnv);
  }
  for (let i = 0; i < runs; ++i) {
    for (const [name, [binary, args, extraEnv, prepare]] of Object.entries(programs)) {
      prepare?.();
      results[name].push(await start(binary, args, extraEnv));
    }
  }
} finally {
  rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
const times = Object.fromEntries(Object.entries(results).map(([name, list]) => [name, list.map((r) => r.finished)]));
const m = Object.fromEntries(Object.entries(times).map(([name, values]) => [name, median(values)]));
const line = (label, name) =>
  console.log(
    `${label.padEnd(64)} median ${m[name].toFixed(0).padStart(5)} ms (min ${Math.min(...times[name]).toFixed(0)})`,
  );
console.log(`runs: ${runs} each, alternating`);
line('folvopdf as shipped, a later start of the boot, to load-finished', 'folvopdf');
line('folvopdf as shipped, first start of a boot (sandbox and GL asked)', 'tried');
line('folvopdf, FOLVO_RENDERING=cpu (nothing asked)', 'cpu');
line('folvopdf, FOLVO_RENDERING=gpu (nothing asked)', 'gpu');
line('bare WebKitGTK window, one-line page', 'bare');
line("bare WebKitGTK window, the editor page (WebKit's default drawing)", 'barePage');
line('bare WebKitGTK window, the editor page, drawing on the CPU', 'barePageCpu');
const samePage = Math.min(m.barePage, m.barePageCpu);
console.log(
  `ratio shipped/bare: ${(m.folvopdf / m.bare).toFixed(2)} (first start of a boot: ${(m.tried / m.bare).toFixed(2)}); ` +
    `cost of asking at a boot's first start: ${(m.tried - m.folvopdf).toFixed(0)} ms`,
);
console.log(
  `ratio shipped/bare with the same page: ${(m.folvopdf / samePage).toFixed(2)} ` +
    `(first start of a boot: ${(m.tried / samePage).toFixed(2)}); ` +
    `the editor page's own cost in a bare window: ${(samePage - m.bare).toFixed(0)} ms`,
);

// The phases side by side, each a median over the runs, from the process's start.
const columns = { folvopdf: 'shipped', tried: 'first', bare: 'bare', barePage: 'page', barePageCpu: 'page cpu' };
const phaseNames = [];
for (const name of Object.keys(columns)) {
  for (const result of results[name]) {
    for (const phase of Object.keys(result.phases)) if (!phaseNames.includes(phase)) phaseNames.push(phase);
  }
}
const phaseMedians = Object.fromEntries(
  Object.keys(columns).map((name) => [
    name,
    Object.fromEntries(phaseNames.map((phase) => [phase, median(results[name].map((r) => r.phases[phase]))])),
  ]),
);
// In the order the program as shipped reaches them.
phaseNames.sort((a, b) => (phaseMedians.folvopdf[a] ?? Infinity) - (phaseMedians.folvopdf[b] ?? Infinity));
console.log(
  `\n${'phase (median ms from process start)'.padEnd(40)}${Object.values(columns)
    .map((c) => c.padStart(10))
    .join('')}`,
);
for (const phase of phaseNames) {
  const cells = Object.keys(columns).map((name) => {
    const value = phaseMedians[name][phase];
    return (value === undefined ? '–' : value.toFixed(0)).padStart(10);
  });
  console.log(`${phase.padEnd(40)}${cells.join('')}`);
}
