// Small PDFs that cost a reader far more than their size: one page with 200,000 text runs,
// 100,000 and 10,000 pages, and one page whose content stream inflates to 4 GiB. Written by hand
// (objects, cross-reference table, trailer), because a general writer takes minutes and
// gigabytes to lay out 100,000 pages.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync, constants } from 'node:zlib';

const latin1 = (text) => Buffer.from(text, 'latin1');

// `objects`: bodies of objects 1…n (Buffers or text), object 1 being the catalogue.
function assemble(objects) {
  const parts = [latin1('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n')];
  let offset = parts[0].length;
  const offsets = [];
  objects.forEach((body, index) => {
    const bytes = Buffer.concat([
      latin1(`${index + 1} 0 obj\n`),
      typeof body === 'string' ? latin1(body) : body,
      latin1('\nendobj\n'),
    ]);
    offsets.push(offset);
    offset += bytes.length;
    parts.push(bytes);
  });
  const xref = [
    `xref\n0 ${objects.length + 1}\n`,
    '0000000000 65535 f \n',
    ...offsets.map((at) => `${String(at).padStart(10, '0')} 00000 n \n`),
  ].join('');
  parts.push(latin1(`${xref}trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${offset}\n%%EOF\n`));
  return Buffer.concat(parts);
}

function stream(dictionary, data) {
  return Buffer.concat([latin1(`<< ${dictionary} /Length ${data.length} >>\nstream\n`), data, latin1('\nendstream')]);
}

const FONT = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';

// One page whose text is `runs` separate runs of tiny text, each placed on its own spot.
export function manyTextRuns(runs = 200_000) {
  const lines = ['BT /F1 1 Tf'];
  const columns = 400;
  for (let n = 0; n < runs; n += 1) {
    const x = 6 + (n % columns) * 1.5;
    const y = 780 - Math.floor(n / columns) * 1.5;
    lines.push(`1 0 0 1 ${x.toFixed(1)} ${y.toFixed(1)} Tm (r${n % 10}) Tj`);
  }
  lines.push('ET');
  const content = deflateSync(latin1(lines.join('\n')), { level: 9 });
  return assemble([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    stream('/Filter /FlateDecode', content),
    FONT,
  ]);
}

// `count` pages under a balanced page tree, each with its own number drawn on it.
export function manyPages(count) {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', null, FONT];
  const fontRef = '3 0 R';
  const leaves = [];
  for (let n = 1; n <= count; n += 1) {
    const contentNumber = objects.length + 1;
    objects.push(stream('', latin1(`BT /F1 36 Tf 72 700 Td (Pagina ${n}) Tj ET`)));
    const pageNumber = objects.length + 1;
    objects.push({ page: contentNumber });
    leaves.push(pageNumber);
  }
  // Intermediate nodes of at most 100 kids each, up to one root (object 2).
  let level = leaves.map((number) => ({ number, count: 1 }));
  while (level.length > 100) {
    const next = [];
    for (let start = 0; start < level.length; start += 100) {
      const kids = level.slice(start, start + 100);
      objects.push({ kids });
      const number = objects.length;
      next.push({ number, count: kids.reduce((sum, kid) => sum + kid.count, 0) });
    }
    level = next;
  }
  objects[1] = { kids: level, root: true };
  const parents = new Map();
  objects.forEach((object, index) => {
    if (object?.kids) for (const kid of object.kids) parents.set(kid.number, index + 1);
  });
  const bodies = objects.map((object, index) => {
    if (object === null || typeof object === 'string' || Buffer.isBuffer(object)) return object;
    if (object.page) {
      return (
        `<< /Type /Page /Parent ${parents.get(index + 1)} 0 R /MediaBox [0 0 612 792] ` +
        `/Resources << /Font << /F1 ${fontRef} >> >> /Contents ${object.page} 0 R >>`
      );
    }
    const parent = object.root ? '' : ` /Parent ${parents.get(index + 1)} 0 R`;
    const total = object.kids.reduce((sum, kid) => sum + kid.count, 0);
    return `<< /Type /Pages${parent} /Kids [${object.kids.map((kid) => `${kid.number} 0 R`).join(' ')}] /Count ${total} >>`;
  });
  return assemble(bodies);
}

// One page that draws a line of text, then a content stream that goes on with `inflated` bytes
// of blanks. The compressed stream is one flushed piece of deflate data repeated: a piece
// compressed with a full flush starts afresh, so copies of it decode one after another.
export function inflatingContent(inflated = 4 * 1024 ** 3) {
  const chunk = 1024 * 1024;
  const piece = deflateSync(Buffer.alloc(chunk, 0x20), {
    level: 9,
    finishFlush: constants.Z_FULL_FLUSH,
    windowBits: 15,
  });
  // deflateSync with a zlib header: keep the header once, then the raw flushed pieces.
  const header = piece.subarray(0, 2);
  const body = piece.subarray(2);
  const head = deflateSync(latin1('BT /F1 36 Tf 72 700 Td (Contenido enorme) Tj ET\n'), {
    finishFlush: constants.Z_FULL_FLUSH,
  }).subarray(2);
  const end = Buffer.from([0x03, 0x00]); // an empty final block of fixed codes
  const copies = Math.ceil(inflated / chunk);
  const data = Buffer.concat([header, head, ...Array(copies).fill(body), end]);
  return assemble([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    stream('/Filter /FlateDecode', data),
    FONT,
  ]);
}

// Writes the four files into `folder` and gives their paths by name.
export function writeHostilePdfs(folder) {
  const made = {
    textRuns: manyTextRuns(),
    pages100k: manyPages(100_000),
    pages10k: manyPages(10_000),
    inflating: inflatingContent(),
  };
  const paths = {};
  for (const [name, bytes] of Object.entries(made)) {
    paths[name] = join(folder, `hostile-${name}.pdf`);
    writeFileSync(paths[name], bytes);
  }
  return paths;
}
