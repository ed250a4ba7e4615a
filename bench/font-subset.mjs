// Subsetting libraries side by side: fontkit 3.1.1 (the writer's today), @cantoo/fontkit and
// harfbuzz's hb-subset (harfbuzzjs' WebAssembly build), on installed fonts (TrueType, a
// collection, CFF-flavoured OpenType) and texts in several scripts. For each: the time to subset
// and embed (a fresh document, the face parsed, the text drawn, the copy saved; median of a few
// runs), the size of the embedded program, and whether independent readers read the copy back:
// pdffonts (embedded and subset), pdftotext (the text), pdftoppm (the glyphs, against the same
// glyphs drawn from the whole face) and qpdf --check. Prints a table.
//
//   node bench/font-subset.mjs            # FOLVO_BENCH_FONT_DIRS=dir:dir adds folders to look in
//
// The fontkit variants embed through the writer's own path (pdf-lib's embedFont with a subset);
// hb-subset keeps the glyph ids (RETAIN_GIDS), so its subset is embedded with the ids fontkit's
// layout chose, in a Type0 font written here, as the reference from the whole face is.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { promisify } from 'node:util';
import { PDFDocument, PDFHexString, PDFName, PDFOperator, PDFString, PDFNumber } from '@cantoo/pdf-lib';
import * as fontkit3 from 'fontkit';
import * as cantooFontkit from '@cantoo/fontkit';
import { readNetpbm } from '../tests/web/flatten-reader.mjs';

const run = promisify(execFile);
const require = createRequire(import.meta.url);
const RUNS = Number(process.env.FOLVO_BENCH_RUNS ?? 5);
const SIZE = 24;
const LINE = 32;
const MARGIN = 12;

const FONT_DIRS = [
  '/usr/share/fonts/truetype',
  '/usr/share/fonts/opentype',
  ...(process.env.FOLVO_BENCH_FONT_DIRS ?? '').split(':').filter(Boolean),
];
// [label, file (below one of FONT_DIRS), PostScript name of the face in a collection]
const FONTS = [
  ['DejaVu Sans', 'dejavu/DejaVuSans.ttf'],
  ['DejaVu Serif', 'dejavu/DejaVuSerif.ttf'],
  ['DejaVu Sans Mono', 'dejavu/DejaVuSansMono.ttf'],
  ['Liberation Serif', 'liberation2/LiberationSerif-Regular.ttf'],
  ['Carlito', 'crosextra/Carlito-Regular.ttf'],
  ['Droid Sans Fallback', 'droid/DroidSansFallbackFull.ttf'],
  ['WenQuanYi Micro Hei (.ttc)', 'wqy/wqy-microhei.ttc', 'WenQuanYiMicroHei'],
  ['Nimbus Roman (CFF .otf)', 'urw-base35/NimbusRoman-Regular.otf'],
  ['Dancing Script (CFF .otf)', 'dancingscript/DancingScript-Regular.otf'],
  ['Noto Sans CJK JP (CID CFF .ttc)', 'noto/NotoSansCJK-Regular.ttc', 'NotoSansCJKjp-Regular'],
  ['Noto Serif CJK JP (CID CFF .ttc)', 'NotoSerifCJK-Regular.ttc', 'NotoSerifCJKjp-Regular'],
];

const TEXTS = [
  ['mixed', 'Łódź Ωmega Привет →'],
  ['CJK', '日本語のテキスト'],
  [
    'Latin',
    'Sed ut perspiciatis unde omnis iste natus error sit voluptatem accusantium doloremque ' +
      'laudantium, totam rem aperiam, eaque ipsa quae ab illo inventore veritatis et quasi ' +
      'architecto beatae vitae dicta sunt explicabo. Nemo enim ipsam voluptatem quia voluptas ' +
      'sit aspernatur aut odit aut fugit, sed quia consequuntur magni dolores eos qui ratione ' +
      'officia deserunt, difficile fidem affirmat.',
  ],
];

function findFont(file) {
  for (const dir of FONT_DIRS) {
    const path = join(dir, file);
    if (existsSync(path)) return path;
  }
  for (const dir of FONT_DIRS) {
    const path = join(dir, file.split('/').at(-1));
    if (existsSync(path)) return path;
  }
  return null;
}

// Lines of at most 60 characters, broken at spaces.
function linesOf(text) {
  const lines = [];
  let line = '';
  for (const word of text.split(' ')) {
    if (line && [...`${line} ${word}`].length > 60) {
      lines.push(line);
      line = word;
    } else line = line ? `${line} ${word}` : word;
  }
  if (line) lines.push(line);
  return lines;
}

// The face named `postscriptName` of a collection, or the font itself.
function faceOf(lib, bytes, postscriptName) {
  return postscriptName ? lib.create(bytes, postscriptName) : lib.create(bytes);
}

// The index of the face named `postscriptName` in a collection (0 for a single font).
function faceIndex(bytes, postscriptName) {
  if (!postscriptName) return 0;
  const collection = fontkit3.create(bytes);
  const index = collection.fonts.findIndex((face) => face.postscriptName === postscriptName);
  if (index < 0) throw new Error(`No face ${postscriptName}`);
  return index;
}

// One face of a collection as a font file of its own (its tables copied after a new directory).
function standaloneFace(bytes, index) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0) !== 0x74746366) return bytes;
  const at = view.getUint32(12 + 4 * index);
  const count = view.getUint16(at + 4);
  const tables = [];
  for (let i = 0; i < count; i += 1) {
    const record = at + 12 + 16 * i;
    tables.push({
      tag: view.getUint32(record),
      checksum: view.getUint32(record + 4),
      offset: view.getUint32(record + 8),
      length: view.getUint32(record + 12),
    });
  }
  let size = 12 + 16 * count;
  const placed = tables.map((table) => {
    const offset = size;
    size += Math.ceil(table.length / 4) * 4;
    return { ...table, newOffset: offset };
  });
  const out = new Uint8Array(size);
  const write = new DataView(out.buffer);
  out.set(bytes.subarray(at, at + 12));
  placed.forEach((table, i) => {
    const record = 12 + 16 * i;
    write.setUint32(record, table.tag);
    write.setUint32(record + 4, table.checksum);
    write.setUint32(record + 8, table.newOffset);
    write.setUint32(record + 12, table.length);
    out.set(bytes.subarray(table.offset, table.offset + table.length), table.newOffset);
  });
  return out;
}

// hb-subset from harfbuzzjs' WebAssembly build (no imports: it needs no host functions).
let harfbuzz = null;
async function loadHarfbuzz() {
  if (!harfbuzz) {
    const wasm = await readFile(require.resolve('harfbuzzjs/dist/harfbuzz-subset.wasm'));
    const { instance } = await WebAssembly.instantiate(wasm, {});
    harfbuzz = instance.exports;
  }
  return harfbuzz;
}

const tag = (text) => [...text].reduce((value, ch) => ((value << 8) | ch.charCodeAt(0)) >>> 0, 0);
const RETAIN_GIDS = 1 << 1;
const SETS_DROP_TABLE_TAG = 3;
const MEMORY_MODE_WRITABLE = 2;

function hbSubset(hb, bytes, index, gids) {
  const pointer = hb.malloc(bytes.length);
  new Uint8Array(hb.memory.buffer).set(bytes, pointer);
  const blob = hb.hb_blob_create(pointer, bytes.length, MEMORY_MODE_WRITABLE, 0, 0);
  const face = hb.hb_face_create(blob, index);
  hb.hb_blob_destroy(blob);
  const input = hb.hb_subset_input_create_or_fail();
  const glyphs = hb.hb_subset_input_glyph_set(input);
  for (const gid of gids) hb.hb_set_add(glyphs, gid);
  const dropped = hb.hb_subset_input_set(input, SETS_DROP_TABLE_TAG);
  for (const name of ['GSUB', 'GPOS', 'GDEF', 'BASE', 'JSTF', 'MATH', 'kern', 'DSIG', 'vhea', 'vmtx', 'VORG']) {
    hb.hb_set_add(dropped, tag(name));
  }
  hb.hb_subset_input_set_flags(input, RETAIN_GIDS);
  const subset = hb.hb_subset_or_fail(face, input);
  hb.hb_subset_input_destroy(input);
  try {
    if (!subset) throw new Error('hb-subset failed');
    const out = hb.hb_face_reference_blob(subset);
    const length = hb.hb_blob_get_length(out);
    const data = hb.hb_blob_get_data(out, 0);
    const program = new Uint8Array(hb.memory.buffer, data, length).slice();
    hb.hb_blob_destroy(out);
    return program;
  } finally {
    if (subset) hb.hb_face_destroy(subset);
    hb.hb_face_destroy(face);
    hb.free(pointer);
  }
}

const hex4 = (value) => value.toString(16).padStart(4, '0');
function utf16(text) {
  let out = '';
  for (let i = 0; i < text.length; i += 1) out += hex4(text.charCodeAt(i));
  return out;
}

// A Type0 font (Identity-H, CIDs = the face's glyph ids) over `program`: the whole face or a
// subset that kept its glyph ids. `glyphs`: the glyphs drawn ({ id, advanceWidth, codePoints }).
function embedType0(pdf, face, program, glyphs, name) {
  const { context } = pdf;
  const cff = Boolean(face['CFF ']);
  const scale = 1000 / face.unitsPerEm;
  const used = [...new Map(glyphs.map((glyph) => [glyph.id, glyph])).values()].sort((a, b) => a.id - b.id);
  const widths = [];
  for (const glyph of used) widths.push(PDFNumber.of(glyph.id), context.obj([glyph.advanceWidth * scale]));
  const stream = context.flateStream(program, cff ? { Subtype: 'OpenType' } : {});
  const { minX, minY, maxX, maxY } = face.bbox;
  const descriptor = context.obj({
    Type: 'FontDescriptor',
    FontName: name,
    Flags: 4,
    FontBBox: [minX * scale, minY * scale, maxX * scale, maxY * scale],
    ItalicAngle: face.italicAngle,
    Ascent: face.ascent * scale,
    Descent: face.descent * scale,
    CapHeight: (face.capHeight || face.ascent) * scale,
    StemV: 80,
    [cff ? 'FontFile3' : 'FontFile2']: context.register(stream),
  });
  const cidFont = context.obj({
    Type: 'Font',
    Subtype: cff ? 'CIDFontType0' : 'CIDFontType2',
    BaseFont: name,
    CIDSystemInfo: { Registry: PDFString.of('Adobe'), Ordering: PDFString.of('Identity'), Supplement: 0 },
    FontDescriptor: context.register(descriptor),
    W: widths,
    ...(cff ? {} : { CIDToGIDMap: 'Identity' }),
  });
  const map = used
    .map((glyph) => `<${hex4(glyph.id)}> <${utf16(String.fromCodePoint(...glyph.codePoints))}>`)
    .join('\n');
  const cmap =
    '/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n' +
    '/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n' +
    '/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n' +
    `1 begincodespacerange\n<0000> <ffff>\nendcodespacerange\n${used.length} beginbfchar\n${map}\nendbfchar\n` +
    'endcmap CMapName currentdict /CMap defineresource pop end end';
  return context.register(
    context.obj({
      Type: 'Font',
      Subtype: 'Type0',
      BaseFont: name,
      Encoding: 'Identity-H',
      DescendantFonts: [context.register(cidFont)],
      ToUnicode: context.register(context.flateStream(cmap)),
    }),
  );
}

function pageFor(pdf, width, lines) {
  return pdf.addPage([width + 2 * MARGIN, lines * LINE + 2 * MARGIN]);
}

// Draws `runs` (one array of glyphs per line) with the font resource `ref`.
function drawGlyphs(page, ref, runs) {
  page.node.setFontDictionary(PDFName.of('F1'), ref);
  const height = page.getHeight();
  const ops = [PDFOperator.of('BT'), PDFOperator.of('Tf', [PDFName.of('F1'), PDFNumber.of(SIZE)])];
  runs.forEach((glyphs, row) => {
    ops.push(PDFOperator.of('Tm', [1, 0, 0, 1, MARGIN, height - MARGIN - SIZE - row * LINE].map(PDFNumber.of)));
    ops.push(PDFOperator.of('Tj', [PDFHexString.of(glyphs.map((glyph) => hex4(glyph.id)).join(''))]));
  });
  ops.push(PDFOperator.of('ET'));
  page.pushOperators(...ops);
}

const runWidth = (face, glyphs) => (glyphs.reduce((sum, g) => sum + g.advanceWidth, 0) * SIZE) / face.unitsPerEm;

// The variants: each gives { bytes (the saved copy), program (the embedded program's length),
// runs (the glyphs it drew, by line, with the face's own ids) }.
const VARIANTS = [
  ['fontkit 3.1.1', (font, text) => viaWriter(fontkit3, font, text)],
  ['@cantoo/fontkit 2.0.12', (font, text) => viaWriter(cantooFontkit, font, text)],
  ['harfbuzzjs 1.6.4 (hb-subset)', (font, text) => viaHarfbuzz(font, text)],
];

async function viaWriter(lib, font, text) {
  const pdf = await PDFDocument.create();
  pdf.registerFontkit(lib);
  const embedded = await pdf.embedFont(font.bytes, {
    subset: true,
    customName: 'ABCDEF+Bench',
    ...(font.postscriptName ? { postscriptName: font.postscriptName } : {}),
  });
  const face = embedded.embedder.font;
  const lines = linesOf(text);
  const runs = lines.map((line) => face.layout(line).glyphs);
  const width = Math.max(...runs.map((glyphs) => runWidth(face, glyphs)));
  const page = pageFor(pdf, width, lines.length);
  lines.forEach((line, row) => {
    page.drawText(line, { x: MARGIN, y: page.getHeight() - MARGIN - SIZE - row * LINE, size: SIZE, font: embedded });
  });
  const bytes = await pdf.save();
  return { bytes, program: (await embedded.embedder.serializeFont()).length, runs, face };
}

async function viaHarfbuzz(font, text) {
  const hb = await loadHarfbuzz();
  const pdf = await PDFDocument.create();
  const face = faceOf(fontkit3, font.bytes, font.postscriptName);
  const lines = linesOf(text);
  const runs = lines.map((line) => face.layout(line).glyphs);
  const program = hbSubset(hb, font.bytes, font.index, [0, ...runs.flat().map((glyph) => glyph.id)]);
  const ref = embedType0(pdf, face, program, runs.flat(), 'ABCDEF+Bench');
  const page = pageFor(pdf, Math.max(...runs.map((glyphs) => runWidth(face, glyphs))), lines.length);
  drawGlyphs(page, ref, runs);
  return { bytes: await pdf.save(), program: program.length, runs, face };
}

// The same glyphs drawn from the whole face: what every variant's rendering is compared with.
async function reference(font, face, runs) {
  const pdf = await PDFDocument.create();
  const ref = embedType0(pdf, face, font.whole, runs.flat(), 'Whole');
  const page = pageFor(pdf, Math.max(...runs.map((glyphs) => runWidth(face, glyphs))), runs.length);
  drawGlyphs(page, ref, runs);
  return pdf.save();
}

async function render(path) {
  const { stdout, stderr } = await run('pdftoppm', ['-r', '100', '-gray', '-singlefile', path], {
    encoding: 'buffer',
    maxBuffer: 1 << 28,
  });
  return { image: readNetpbm(stdout), errors: stderr.toString().trim() };
}

// The share of inked pixels (of either image) that differ by more than a quarter of the range.
function difference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return 1;
  let ink = 0;
  let differ = 0;
  for (let i = 0; i < a.pixels.length; i += 1) {
    if (a.pixels[i] < 192 || b.pixels[i] < 192) {
      ink += 1;
      if (Math.abs(a.pixels[i] - b.pixels[i]) > 64) differ += 1;
    }
  }
  return ink === 0 ? 1 : differ / ink;
}

const squeeze = (text) => text.normalize('NFKC').replace(/\s+/g, '');

// What the independent readers make of `path`: problems found (empty when all is well) and the
// rendering's difference from the reference.
async function check(path, referencePath, text) {
  const problems = [];
  const fonts = await run('pdffonts', [path]);
  const row = fonts.stdout
    .split('\n')
    .slice(2)
    .find((line) => line.includes('+'));
  const match = row?.match(/^(\S+)\s+(.+?)\s+(\S+)\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$/);
  if (!match) problems.push('pdffonts: no subset font');
  else {
    if (match[4] !== 'yes') problems.push('not embedded');
    if (match[5] !== 'yes') problems.push('not subset');
  }
  if (fonts.stderr.trim()) problems.push(`pdffonts: ${fonts.stderr.trim().split('\n')[0]}`);
  const extracted = await run('pdftotext', [path, '-']);
  if (squeeze(extracted.stdout) !== squeeze(text))
    problems.push(`pdftotext: ${JSON.stringify(extracted.stdout.trim().slice(0, 40))}`);
  const qpdf = await run('qpdf', ['--check', path]).then(
    () => null,
    (error) => error.stdout?.split('\n').find((line) => /error|warning/i.test(line)) ?? `exit ${error.code}`,
  );
  if (qpdf) problems.push(`qpdf: ${qpdf}`);
  const [drawn, whole] = await Promise.all([render(path), render(referencePath)]);
  if (drawn.errors) problems.push(`pdftoppm: ${drawn.errors.split('\n')[0]}`);
  const diff = difference(drawn.image, whole.image);
  if (diff > 0.01) problems.push(`glyphs differ (${(100 * diff).toFixed(1)} %)`);
  return { problems, type: match?.[2] ?? '?', diff };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const dir = await mkdtemp(join(tmpdir(), 'font-subset-'));
  const rows = [];
  let controlled = false;
  try {
    await loadHarfbuzz();
    for (const [label, file, postscriptName] of FONTS) {
      const path = findFont(file);
      if (!path) {
        console.log(`(${label}: not installed, skipped)`);
        continue;
      }
      const bytes = new Uint8Array(await readFile(path));
      const index = faceIndex(bytes, postscriptName);
      const font = { bytes, postscriptName, index, whole: standaloneFace(bytes, index) };
      const face = faceOf(fontkit3, bytes, postscriptName);
      for (const [textLabel, text] of TEXTS) {
        const missing = [...text].find((ch) => ch !== ' ' && !face.hasGlyphForCodePoint(ch.codePointAt(0)));
        if (missing) continue;
        for (const [variant, make] of VARIANTS) {
          const times = [];
          let result = null;
          let failure = null;
          for (let i = 0; i < RUNS && !failure; i += 1) {
            const start = performance.now();
            try {
              result = await make(font, text);
            } catch (error) {
              failure = error;
              break;
            }
            times.push(performance.now() - start);
          }
          if (failure) {
            rows.push([label, textLabel, variant, '—', '—', '—', '—', '—', `throws: ${failure.message.slice(0, 60)}`]);
            continue;
          }
          const out = join(dir, 'copy.pdf');
          const whole = join(dir, 'whole.pdf');
          await writeFile(out, result.bytes);
          await writeFile(whole, await reference(font, result.face, result.runs));
          const { problems, type, diff } = await check(out, whole, text);
          if (!controlled) {
            // The comparison itself: the same text with every glyph one id further on must differ.
            const shifted = result.runs.map((glyphs) =>
              glyphs.map(({ id, advanceWidth, codePoints }) => ({ id: id + 1, advanceWidth, codePoints })),
            );
            const wrong = join(dir, 'wrong.pdf');
            await writeFile(wrong, await reference(font, result.face, shifted));
            const control = difference((await render(wrong)).image, (await render(whole)).image);
            console.log(`control: shifted glyph ids differ from the whole face by ${(100 * control).toFixed(1)} %`);
            if (control <= 0.01) throw new Error('the rendering comparison does not see wrong glyphs');
            controlled = true;
          }
          rows.push([
            label,
            textLabel,
            variant,
            median(times).toFixed(1),
            (result.program / 1024).toFixed(1),
            (result.bytes.length / 1024).toFixed(1),
            type,
            (100 * diff).toFixed(2),
            problems.length ? problems.join('; ') : 'ok',
          ]);
        }
      }
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
  const head = ['font', 'text', 'subsetter', 'ms', 'program KiB', 'PDF KiB', 'pdffonts type', 'diff %', 'readers'];
  const table = [head, ...rows];
  const widths = head.map((_, column) => Math.max(...table.map((row) => String(row[column]).length)));
  for (const row of table) console.log(row.map((cell, column) => String(cell).padEnd(widths[column])).join('  '));
}

await main();
