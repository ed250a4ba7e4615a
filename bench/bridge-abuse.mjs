// What a hostile page can make the shell hold through the bridge: the shell's peak memory (the
// program's own process, VmHWM) while the page abuses the transport, and what it still holds once
// the transport's idle limit has passed. Each abuse runs in a fresh shell.
// Usage (from the project root, after a build):
//   FOLVO_BUILD_DIR=build xvfb-run -a node bench/bridge-abuse.mjs [abuse ...]
// Abuses: orphan-ids, orphan-pieces, abandoned-replies, json-array, refused-body, refused-pieces.
import { mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appOrigin, inPage, makeProfile, startShellProcess } from '../tests/e2e/harness.mjs';

const settleSeconds = Number(process.env.SETTLE_SECONDS || 40);

// Each runs in the page with the key, a picked file (in the scope) and a path outside it.
const abuses = {
  // 400 pieces of 2 MiB, each of its own body, never followed by their command.
  'orphan-ids': async (key, picked) => {
    const piece = new Uint8Array(2 * 1024 * 1024);
    let kept = 0;
    for (let i = 0; i < 400; i += 1) {
      const response = await fetch(`ipc://localhost/~body/${crypto.randomUUID()}/${0}`, {
        method: 'POST',
        body: piece,
        headers: {
          'Content-Type': 'application/octet-stream',
          'Folvo-Invoke-Key': key,
          'Folvo-Body-Command': 'fs.write_file',
          path: encodeURIComponent(picked),
        },
      });
      await response.text();
      if (response.status === 200) kept += 1;
    }
    return `${kept} of 400 pieces kept`;
  },
  // 400 pieces of 2 MiB of one body whose command never comes.
  'orphan-pieces': async (key, picked) => {
    const piece = new Uint8Array(2 * 1024 * 1024);
    const id = crypto.randomUUID();
    let kept = 0;
    for (let i = 0; i < 400; i += 1) {
      const response = await fetch(`ipc://localhost/~body/${id}/${i}`, {
        method: 'POST',
        body: piece,
        headers: {
          'Content-Type': 'application/octet-stream',
          'Folvo-Invoke-Key': key,
          'Folvo-Body-Command': 'fs.write_file',
          path: encodeURIComponent(picked),
        },
      });
      await response.text();
      if (response.status === 200) kept += 1;
    }
    return `${kept} of 400 pieces kept`;
  },
  // 20 reads of a 300 MB file at once, each taking its first piece only.
  'abandoned-replies': async (key, picked) => {
    const read = async () => {
      const response = await fetch('ipc://localhost/fs.read_file', {
        method: 'POST',
        body: JSON.stringify({ path: picked }),
        headers: { 'Content-Type': 'application/json', 'Folvo-Invoke-Key': key },
      });
      const first = await response.arrayBuffer();
      return `${response.status}:${first.byteLength}`;
    };
    const answers = await Promise.all(Array.from({ length: 20 }, read));
    return answers.filter((a) => a.startsWith('200')).length + ' of 20 reads answered';
  },
  // A write whose body is a JSON array of 50 MB.
  'json-array': async (key, picked) => {
    const body = `[${'0,'.repeat(25 * 1024 * 1024 - 1)}0]`;
    const response = await fetch('ipc://localhost/fs.write_file', {
      method: 'POST',
      body,
      headers: { 'Content-Type': 'application/json', 'Folvo-Invoke-Key': key, path: encodeURIComponent(picked) },
    });
    return `${response.status} ${(await response.text()).slice(0, 60)}`;
  },
  // 300 MB in one request to a path outside the scope.
  'refused-body': async (key, picked, refused) => {
    const response = await fetch('ipc://localhost/fs.write_file', {
      method: 'POST',
      body: new Uint8Array(300 * 1024 * 1024),
      headers: {
        'Content-Type': 'application/octet-stream',
        'Folvo-Invoke-Key': key,
        path: encodeURIComponent(refused),
      },
    });
    return `${response.status} ${(await response.text()).slice(0, 60)}`;
  },
  // 300 MB through the bridge's own pieces to a path outside the scope.
  'refused-pieces': async (key, picked, refused) => {
    try {
      await window.__FOLVO_BRIDGE__.invoke('fs.write_file', new Uint8Array(300 * 1024 * 1024), {
        headers: { path: encodeURIComponent(refused) },
      });
      return 'written';
    } catch (error) {
      return `refused: ${String(error).slice(0, 60)}`;
    }
  },
};

const memory = (pid) => {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(status.match(new RegExp(`${name}:\\s+(\\d+) kB`))[1]) / 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
};

const chosen = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(abuses);
const files = mkdtempSync(join(tmpdir(), 'folvo-abuse-files-'));
const picked = join(files, 'picked.pdf');
const refused = join(files, 'refused.pdf');
writeFileSync(picked, '');
truncateSync(picked, 300 * 1000 * 1000);
console.log(`build ${process.env.FOLVO_BUILD_DIR || 'build'}; memory of the shell's own process in MiB`);
try {
  for (const name of chosen) {
    const profile = makeProfile();
    const seam = mkdtempSync(join(tmpdir(), 'folvo-abuse-dialogs-'));
    writeFileSync(join(seam, 'answers'), `${JSON.stringify(picked)}\n`);
    const shell = await startShellProcess(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    try {
      await shell.driver.manage().setTimeouts({ script: 600000 });
      await shell.driver.get(`${appOrigin}/editor/`);
      await inPage(
        shell.driver,
        (path) =>
          window.__FOLVO_BRIDGE__.invoke('dialog.open', { options: {} }).then((chosenPath) => {
            if (chosenPath !== path) throw new Error(`picked ${chosenPath}`);
          }),
        picked,
      );
      const key = readFileSync(join(seam, 'key'), 'utf8');
      const before = memory(shell.pid);
      const started = Date.now();
      let outcome;
      try {
        outcome = await inPage(shell.driver, abuses[name], key, picked, refused);
      } catch (error) {
        outcome = `page failed: ${error.message.slice(0, 80)}`;
      }
      const seconds = (Date.now() - started) / 1000;
      const during = memory(shell.pid);
      await new Promise((done) => setTimeout(done, settleSeconds * 1000));
      const later = memory(shell.pid);
      console.log(
        `${name.padEnd(18)} start ${before.rss.toFixed(0).padStart(5)}  peak ${during.peak.toFixed(0).padStart(6)}  ` +
          `after ${settleSeconds} s ${later.rss.toFixed(0).padStart(6)}  (${seconds.toFixed(1)} s; ${outcome})`,
      );
    } finally {
      await shell.quit();
      profile.remove();
      rmSync(seam, { recursive: true, force: true });
    }
  }
} finally {
  rmSync(files, { recursive: true, force: true });
}
