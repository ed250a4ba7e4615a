// Bridge throughput: reading and writing a 100 MB file through the page-side bridge modules, from
// the page's call to the resolved promise, beside a plain fetch of a 100 MB asset from the app
// protocol and a write sent as one single request, all in the same run of the shell.
// Usage (from the project root, after a build): xvfb-run -a node bench/bridge.mjs [runs]
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appOrigin, buildDir, inPage, makeProfile, startShell } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] || 5);
const size = 100 * 1024 * 1024;

const profile = makeProfile();
const seam = mkdtempSync(join(tmpdir(), 'folvo-bench-dialogs-'));
const files = mkdtempSync(join(tmpdir(), 'folvo-bench-files-'));
const source = join(files, 'source.pdf');
const target = join(files, 'target.pdf');
writeFileSync(source, randomBytes(size));
// Every dialog of the run answers with one of the two files.
writeFileSync(join(seam, 'answers'), `${JSON.stringify(source)}\n${JSON.stringify(target)}\n`);

const shell = await startShell(profile, {
  extraEnv: { FOLVO_TEST_DIALOGS: seam },
  binary: join(buildDir, 'bench', 'folvopdf-bridge-bench'),
});
const { driver } = shell;

const asset = (name) =>
  `${appOrigin}/assets/${readdirSync(join(buildDir, 'web', 'assets')).find((f) => f.startsWith(`${name}.`))}`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rate = (ms) => size / (1024 * 1024) / (ms / 1000);

try {
  await driver.manage().setTimeouts({ script: 600000 });
  await driver.get(`${appOrigin}/editor/`);
  const key = readFileSync(join(seam, 'key'), 'utf8');
  await inPage(
    driver,
    async (fileModule, dialogModule) => {
      const { open, save } = await import(dialogModule);
      window.benchFile = await import(fileModule);
      window.benchPaths = { source: await open({}), target: await save({}) };
    },
    asset('file'),
    asset('dialog'),
  );

  const times = { asset: [], read: [], write: [], singleWrite: [] };
  for (let run = 0; run < runs; run += 1) {
    const result = await inPage(
      driver,
      async (k) => {
        const { readFile, writeFile } = window.benchFile;
        const { source: from, target: to } = window.benchPaths;
        const time = async (work) => {
          const start = performance.now();
          await work();
          return performance.now() - start;
        };
        const out = {};
        out.asset = await time(async () => {
          window.benchAsset = await (await fetch('/bench/large.bin')).arrayBuffer();
        });
        out.read = await time(async () => {
          window.benchData = await readFile(from);
        });
        out.write = await time(() => writeFile(to, window.benchData));
        // The same write as one request carrying the whole body.
        out.singleWrite = await time(async () => {
          const response = await fetch('ipc://localhost/fs.write_file', {
            method: 'POST',
            body: window.benchData,
            headers: {
              'Content-Type': 'application/octet-stream',
              'Folvo-Invoke-Key': k,
              path: encodeURIComponent(to),
            },
          });
          if (response.status !== 200) throw new Error(await response.text());
        });
        out.sizes = [window.benchAsset.byteLength, window.benchData.length];
        window.benchAsset = null;
        return out;
      },
      key,
    );
    if (result.sizes[0] !== size || result.sizes[1] !== size) throw new Error(`wrong sizes ${result.sizes}`);
    for (const name of Object.keys(times)) times[name].push(result[name]);
  }
  if (statSync(target).size !== size) throw new Error('the written file has the wrong size');

  const line = (label, values) =>
    console.log(
      `${label.padEnd(54)} median ${rate(median(values)).toFixed(0).padStart(4)} MB/s (${median(values).toFixed(0)} ms; best ${rate(Math.min(...values)).toFixed(0)} MB/s)`,
    );
  console.log(`100 MiB each, ${runs} runs, alternating`);
  line('app protocol: fetch of a 100 MiB asset', times.asset);
  line('bridge: readFile, call to resolved promise', times.read);
  line('bridge: writeFile, call to resolved promise', times.write);
  line('bridge: write sent as one single request', times.singleWrite);
} finally {
  await shell.quit();
  profile.remove();
  rmSync(seam, { recursive: true, force: true });
  rmSync(files, { recursive: true, force: true });
}
