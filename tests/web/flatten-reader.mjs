// Reading written PDFs back with tools independent of the writer that made them: poppler
// (pdfinfo, pdftotext, pdftoppm) and qpdf. Every tool runs with a timeout.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const TIMEOUT_MS = 60000;

function run(tool, args) {
  return execFileSync(tool, args, { encoding: 'latin1', timeout: TIMEOUT_MS, maxBuffer: 1 << 28 });
}

// Runs `use(path)` with the bytes written to a temporary file.
export function withFile(bytes, use) {
  const folder = mkdtempSync(join(tmpdir(), 'folvo-flatten-'));
  const path = join(folder, 'copy.pdf');
  try {
    writeFileSync(path, bytes);
    return use(path);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// `qpdf --check`: exit status 0 (clean) or 3 (warnings only) counts as readable; the text is
// given for the message.
// `options`: qpdf's own, such as a password.
export function qpdfCheck(path, options = []) {
  try {
    return {
      ok: true,
      text: execFileSync('qpdf', [...options, '--check', path], { encoding: 'utf8', timeout: TIMEOUT_MS }),
    };
  } catch (error) {
    return { ok: error.status === 3, text: `${error.stdout}${error.stderr}` };
  }
}

export function pdfInfo(path) {
  const text = execFileSync('pdfinfo', ['-isodates', path], { encoding: 'utf8', timeout: TIMEOUT_MS });
  return Object.fromEntries(
    text
      .split('\n')
      .filter(Boolean)
      .map((line) => {
        const at = line.indexOf(':');
        return [line.slice(0, at).trim(), line.slice(at + 1).trim()];
      }),
  );
}

// One page's view box as poppler finds it (its crop box, already clipped to the media box), its
// media box and its rotation: [x0, y0, x1, y1] and degrees.
export function pageGeometry(path, pageNumber) {
  const text = execFileSync('pdfinfo', ['-box', '-f', String(pageNumber), '-l', String(pageNumber), path], {
    encoding: 'utf8',
    timeout: TIMEOUT_MS,
  });
  const box = (name) => {
    const match = new RegExp(`Page\\s+${pageNumber} ${name}:\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)`).exec(text);
    return match.slice(1).map(Number);
  };
  const rotation = Number(new RegExp(`Page\\s+${pageNumber} rot:\\s+(\\d+)`).exec(text)[1]);
  return { view: box('CropBox'), media: box('MediaBox'), rotation };
}

// Where a point of page space (default user space) appears on the page as shown: fractions of the
// shown width and height from its top-left corner, within `box` and turned by `rotation`.
export function shownFraction([px, py], box, rotation) {
  const [x0, y0, x1, y1] = box;
  const w = x1 - x0;
  const h = y1 - y0;
  const u = (px - x0) / w;
  const v = (y1 - py) / h;
  switch (rotation) {
    case 90:
      return [1 - v, u];
    case 180:
      return [1 - u, 1 - v];
    case 270:
      return [v, 1 - u];
    default:
      return [u, v];
  }
}

// The words of one page with their boxes, in the units of the shown media box (what
// `pdftotext -bbox` reports).
export function words(path, pageNumber) {
  const html = execFileSync('pdftotext', ['-bbox', '-f', String(pageNumber), '-l', String(pageNumber), path, '-'], {
    encoding: 'utf8',
    timeout: TIMEOUT_MS,
  });
  const found = [];
  const pattern = /<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)<\/word>/g;
  for (const match of html.matchAll(pattern)) {
    const [xMin, yMin, xMax, yMax] = match.slice(1, 5).map(Number);
    const text = match[5]
      .replace(/&amp;/g, '&')
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&quot;/g, '"');
    found.push({ text, xMin, yMin, xMax, yMax });
  }
  return found;
}

export function pageText(path, pageNumber) {
  return execFileSync('pdftotext', ['-f', String(pageNumber), '-l', String(pageNumber), '-layout', path, '-'], {
    encoding: 'utf8',
    timeout: TIMEOUT_MS,
  });
}

// The page as poppler draws it within its crop box, at `dpi`: { width, height, pixel(x, y) }.
// `extra`: more of pdftoppm's options (such as -hide-annotations).
export function renderPage(path, pageNumber, dpi = 72, extra = []) {
  const folder = mkdtempSync(join(tmpdir(), 'folvo-render-'));
  try {
    const prefix = join(folder, 'page');
    run('pdftoppm', [
      ...extra,
      '-cropbox',
      '-r',
      String(dpi),
      '-f',
      String(pageNumber),
      '-l',
      String(pageNumber),
      '-singlefile',
      path,
      prefix,
    ]);
    const { width, height, pixels } = readNetpbm(readFileSync(`${prefix}.ppm`));
    return {
      width,
      height,
      pixel(x, y) {
        const px = Math.min(width - 1, Math.max(0, Math.round(x)));
        const py = Math.min(height - 1, Math.max(0, Math.round(y)));
        const i = (py * width + px) * 3;
        return [pixels[i], pixels[i + 1], pixels[i + 2]];
      },
    };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The pixel of `image` at a shown fraction, moved by (dx, dy) pixels.
export function pixelAt(image, [fx, fy], dx = 0, dy = 0) {
  return image.pixel(fx * image.width + dx, fy * image.height + dy);
}

// A Netpbm picture (P4 bitmap, P5 grey, P6 colour) as { width, height, channels, pixels (its
// samples as stored), sample(x, y) }: each sample an array of 0…255 values (a bitmap's black is 0).
export function readNetpbm(data) {
  const fields = [];
  let at = 0;
  const count = String.fromCharCode(data[1]) === '4' ? 3 : 4;
  while (fields.length < count) {
    while (/\s/.test(String.fromCharCode(data[at]))) at += 1;
    let field = '';
    while (!/\s/.test(String.fromCharCode(data[at]))) field += String.fromCharCode(data[at++]);
    fields.push(field);
  }
  at += 1;
  const [magic, width, height] = [fields[0], Number(fields[1]), Number(fields[2])];
  const pixels = data.subarray(at);
  if (magic === 'P4') {
    const stride = Math.ceil(width / 8);
    return {
      width,
      height,
      channels: 1,
      pixels,
      sample: (x, y) => [(pixels[y * stride + (x >> 3)] >> (7 - (x & 7))) & 1 ? 0 : 255],
    };
  }
  const channels = magic === 'P5' ? 1 : 3;
  return {
    width,
    height,
    channels,
    pixels,
    sample: (x, y) => Array.from(pixels.subarray((y * width + x) * channels, (y * width + x + 1) * channels)),
  };
}

// The images of a file as `pdfimages` extracts them from their streams (not as drawn), in file
// order of their appearance on the pages.
export function extractImages(path) {
  const folder = mkdtempSync(join(tmpdir(), 'folvo-images-'));
  try {
    execFileSync('pdfimages', [path, join(folder, 'image')], { timeout: TIMEOUT_MS });
    return readdirSync(folder)
      .sort()
      .map((file) => readNetpbm(readFileSync(join(folder, file))));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// `qpdf --qdf` of a file: its objects with every stream it can decode written out plainly.
export function qdfText(path) {
  const folder = mkdtempSync(join(tmpdir(), 'folvo-qdf-'));
  try {
    const out = join(folder, 'qdf.pdf');
    try {
      execFileSync('qpdf', ['--qdf', '--object-streams=disable', path, out], { timeout: TIMEOUT_MS });
    } catch (error) {
      if (error.status !== 3) throw error;
    }
    return readFileSync(out, 'latin1');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The SVG poppler's cairo back end draws of one page: its painted shapes, not the file's objects.
export function pageSvg(path, pageNumber) {
  const folder = mkdtempSync(join(tmpdir(), 'folvo-svg-'));
  try {
    const out = join(folder, 'page.svg');
    execFileSync('pdftocairo', ['-svg', '-f', String(pageNumber), '-l', String(pageNumber), path, out], {
      timeout: TIMEOUT_MS,
    });
    return readFileSync(out, 'utf8');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The fonts `pdffonts` lists for a file: { name, type } each, in its order.
export function fontList(path) {
  const lines = run('pdffonts', [path]).split('\n').slice(2).filter(Boolean);
  return lines.map((line) => ({ name: line.slice(0, 36).trim(), type: line.slice(37, 54).trim() }));
}
