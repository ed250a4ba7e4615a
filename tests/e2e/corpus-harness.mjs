// Helpers for running real-world PDF files through the editor in the shell: the corpus manifest,
// opening a file through the page's file input, reading back what the main canvas shows, and the
// memory of the shell's processes.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { corpusDir } from './harness.mjs';

export { corpusDir };

export const READY = 'Documento listo';
export const OPEN_FAILED = 'Error al abrir el documento';
export const OPEN_FAILED_TOAST = 'No se pudo abrir el PDF. El archivo puede estar dañado o protegido.';

// One record per file of the corpus manifest, with the columns the tests use.
export function readManifest() {
  const [header, ...lines] = readFileSync(join(corpusDir, 'MANIFEST.tsv'), 'utf8').trimEnd().split('\n');
  const columns = header.split('\t');
  return lines.map((line) => {
    const cells = line.split('\t');
    const row = Object.fromEntries(columns.map((name, i) => [name, cells[i] ?? '']));
    return {
      file: row.file,
      path: join(corpusDir, row.file),
      category: row.category,
      password: row.password,
      // "yes, …", or "attachments only …": some part needs its key.
      encrypted: row.encryption !== '' && !row.encryption.startsWith('no'),
      popplerOpens: row.poppler_opens.startsWith('yes'),
      pages: row.pages,
      // What PDF.js reported for the file: "N pp, p1 M chars" or "FAIL …".
      pdfjs: row[columns.find((name) => name.startsWith('pdfjs'))],
      size: Number(row.size),
    };
  });
}

export function corpusFile(number) {
  const prefix = `${String(number).padStart(2, '0')}_`;
  const name = readdirSync(corpusDir).find((file) => file.startsWith(prefix));
  if (!name) throw new Error(`no corpus file ${prefix}*`);
  return join(corpusDir, name);
}

// A page that does not answer a script for this long counts as hung. Generous, because a busy
// machine can hold a page's thread for a few seconds while it draws a large scan.
export const HANG_MS = 30000;

// Rejects when `promise` has not settled after `ms`: a page that stops answering must fail a
// test, not hold it forever.
export function within(ms, promise, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, fail) => {
      timer = setTimeout(() => fail(new Error(`no answer within ${ms} ms: ${what}`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

const statusScript = `const state = document.documentElement.dataset;
return {
  status: document.querySelector('#statusText').textContent,
  toasts: [...(window.openingToasts ?? [])],
  fileName: document.querySelector('#fileName').textContent,
  pageCount: document.querySelector('#pageCount').textContent,
  busy: state.busy === 'true',
  ready: state.ready === 'true',
  opening: Number(state.opening),
  opened: Number(state.opened ?? 0),
  outcome: state.outcome ?? null,
  page: Number(state.page),
  rendered: Number(state.rendered),
  renderedPage: Number(state.renderedPage ?? -1),
  passwordAsked: document.querySelector('#passwordDialog')?.open ? document.querySelector('#passwordDialog').dataset.state : null,
};`;

export function readOpeningState(driver) {
  return driver.executeScript(statusScript);
}

// Starts recording every toast shown from now on (a toast hides itself after a while, so reading
// it later could miss it).
const prepareScript = `window.openingToasts = [];
  if (!window.openingToastRecorder) {
    const toast = document.querySelector('#toast');
    window.openingToastRecorder = new MutationObserver(() => {
      if (!toast.hidden) window.openingToasts.push(toast.textContent);
    });
    window.openingToastRecorder.observe(toast,
      { attributes: true, childList: true, characterData: true, subtree: true });
  }`;

// Picks the file in the page's hidden file input, as the browser's file chooser would, and waits
// until that opening has ended (the page's opening count has gone past the one read before the
// file was picked) and the editor is ready, and, when it shows the document, until its page is
// drawn (a first page slower than the opening's wait is drawn after it has ended). Returns its outcome ("shown", "failed"…), the status,
// the toasts shown meanwhile, header name, page count, and the time it took.
//
// A file that asks for its password is given `password` (asked again, or never told, fails);
// with `password` null the question is cancelled.
export async function openThroughFileInput(driver, path, { timeoutMs = 60000, password } = {}) {
  await within(HANG_MS, driver.executeScript(prepareScript), 'preparing the page');
  const before = await within(HANG_MS, readOpeningState(driver), 'reading the state');
  const started = Date.now();
  await within(
    HANG_MS,
    driver.findElement({ css: '#fileInput' }).then((input) => input.sendKeys(path)),
    'choosing the file',
  );
  let answered = false;
  for (;;) {
    const state = await within(HANG_MS, readOpeningState(driver), 'reading the state');
    if (state.passwordAsked) {
      if (password === undefined || answered) {
        throw new Error(`opening ${path} asked for a password (${state.passwordAsked})`);
      }
      answered = true;
      if (password === null) {
        await within(
          HANG_MS,
          driver.findElement({ css: '#passwordCancel' }).then((b) => b.click()),
          'cancelling',
        );
      } else {
        const field = await driver.findElement({ css: '#passwordInput' });
        await within(HANG_MS, field.sendKeys(password), 'typing the password');
        await within(
          HANG_MS,
          driver.findElement({ css: '#passwordOpen' }).then((b) => b.click()),
          'answering',
        );
      }
      continue;
    }
    const ended = state.opened > before.opening && state.ready;
    const drawn = state.rendered > before.rendered && state.renderedPage === state.page;
    if (ended && (state.outcome !== 'shown' || drawn)) return { ...state, elapsedMs: Date.now() - started };
    if (Date.now() - started > timeoutMs) {
      throw new Error(`opening ${path} did not end within ${timeoutMs} ms (status "${state.status}")`);
    }
    await delay(100);
  }
}

// The page still runs its event loop and paints: a frame and a timer both come round.
export async function pageAnswers(driver, ms = HANG_MS) {
  return within(
    ms,
    driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => setTimeout(() => done(true), 0));`),
    'a frame and a timer',
  );
}

// What the main canvas shows: its buffer size, the share of opaque pixels (the engine paints the
// page's white background first, so a drawn page is opaque), the share of dark pixels, and the
// mean darkness of a grid of cells `columns` wide (for comparing with a reference rendering).
export function readCanvas(driver, columns = 16) {
  return within(
    HANG_MS,
    driver.executeScript(
      `const columns = arguments[0];
    const canvas = document.querySelector('#pdfCanvas');
    const { width, height } = canvas;
    if (!width || !height) return { width, height, opaque: 0, ink: 0, grid: [] };
    const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const rows = Math.max(1, Math.round(columns * height / width));
    const sums = new Array(columns * rows).fill(0);
    const counts = new Array(columns * rows).fill(0);
    let opaque = 0;
    let ink = 0;
    for (let y = 0; y < height; y += 1) {
      const row = Math.min(rows - 1, Math.floor(y * rows / height));
      for (let x = 0; x < width; x += 1) {
        const i = 4 * (y * width + x);
        const luminance = 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2];
        if (data[i + 3] === 255) opaque += 1;
        if (data[i + 3] > 0 && luminance < 160) ink += 1;
        const cell = Math.min(columns - 1, Math.floor(x * columns / width)) + columns * row;
        sums[cell] += (255 - luminance) * data[i + 3] / 255;
        counts[cell] += 1;
      }
    }
    const area = width * height;
    return { width, height, opaque: opaque / area, ink: ink / area,
      grid: sums.map((sum, cell) => sum / counts[cell] / 255) };`,
      columns,
    ),
    'reading the canvas',
  );
}

// A page of the file (page 1 unless given) rendered by poppler at the given pixel size, as the
// same darkness grid.
export function referenceGrid(path, width, height, { page = 1, columns = 16 } = {}) {
  const pgm = execFileSync(
    'pdftoppm',
    [
      '-f',
      String(page),
      '-l',
      String(page),
      '-gray',
      '-scale-to-x',
      String(width),
      '-scale-to-y',
      String(height),
      path,
    ],
    { timeout: 60000, maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] },
  );
  // Binary PGM: "P5 width height maxval" and one byte per pixel.
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(pgm.subarray(0, 64).toString('latin1'));
  if (!header) throw new Error('pdftoppm gave no PGM image');
  const [, w, h] = header.map(Number);
  const pixels = pgm.subarray(header[0].length);
  const rows = Math.max(1, Math.round((columns * h) / w));
  const sums = new Float64Array(columns * rows);
  const counts = new Float64Array(columns * rows);
  for (let y = 0; y < h; y += 1) {
    const row = Math.min(rows - 1, Math.floor((y * rows) / h));
    for (let x = 0; x < w; x += 1) {
      const cell = Math.min(columns - 1, Math.floor((x * columns) / w)) + columns * row;
      sums[cell] += 255 - pixels[y * w + x];
      counts[cell] += 1;
    }
  }
  return { width: w, height: h, grid: Array.from(sums, (sum, cell) => sum / counts[cell] / 255) };
}

export function correlation(a, b) {
  const n = a.length;
  const meanA = a.reduce((s, v) => s + v, 0) / n;
  const meanB = b.reduce((s, v) => s + v, 0) / n;
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < n; i += 1) {
    ab += (a[i] - meanA) * (b[i] - meanB);
    aa += (a[i] - meanA) ** 2;
    bb += (b[i] - meanB) ** 2;
  }
  return aa && bb ? ab / Math.sqrt(aa * bb) : 0;
}

function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      table.set(Number(entry), {
        name: stat.slice(stat.indexOf('(') + 1, close),
        parent: Number(stat.slice(close + 2).split(' ')[1]),
      });
    } catch {
      // The process ended while the table was read.
    }
  }
  return table;
}

// The shell's processes for a profile: the program (recognised by the profile's data home in its
// environment) and everything it started (WebKit's web and network processes). Sizes in KiB:
// `rss` now, `peak` the process's own high-water mark.
export function shellProcesses(profile) {
  const table = processTable();
  const marker = `XDG_DATA_HOME=${profile.dataHome}\0`;
  const roots = [...table]
    .filter(([pid, { name, parent }]) => {
      if (!name.startsWith('folvopdf')) return false;
      try {
        return (
          readFileSync(`/proc/${pid}/environ`, 'latin1').includes(marker) &&
          !(table.get(parent)?.name ?? '').startsWith('folvopdf')
        );
      } catch {
        return false;
      }
    })
    .map(([pid]) => pid);
  const pids = [...roots];
  for (let i = 0; i < pids.length; i += 1) {
    for (const [pid, { parent }] of table) if (parent === pids[i]) pids.push(pid);
  }
  const processes = [];
  for (const pid of pids) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)?.[1] ?? 0);
      processes.push({ pid, name: table.get(pid).name, rss: field('VmRSS'), peak: field('VmHWM') });
    } catch {
      // Gone meanwhile.
    }
  }
  return processes;
}

// Samples the summed resident size of the shell's processes every `stepMs` until stopped.
// `stop()` gives the highest sum seen and the sum of the processes' own high-water marks (an upper
// bound of the true peak, since the processes need not peak at the same moment), both in MiB.
export function sampleShellMemory(profile, stepMs = 100) {
  let highest = 0;
  const sample = () => {
    const total = shellProcesses(profile).reduce((sum, p) => sum + p.rss, 0);
    highest = Math.max(highest, total);
  };
  sample();
  const timer = setInterval(sample, stepMs);
  return {
    stop() {
      clearInterval(timer);
      sample();
      const processes = shellProcesses(profile);
      return {
        sampledPeakMiB: highest / 1024,
        highWaterMiB: processes.reduce((sum, p) => sum + p.peak, 0) / 1024,
        processes: processes.map((p) => ({ name: p.name, rssMiB: p.rss / 1024, peakMiB: p.peak / 1024 })),
      };
    },
  };
}
