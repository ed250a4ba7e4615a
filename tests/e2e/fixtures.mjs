// Small PDFs made for the tests with pdf-lib, each showing one thing the editor must get right.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument, PDFName, StandardFonts, degrees, rgb } from '@cantoo/pdf-lib';

// Text runs placed far apart, so each one's ink can be told apart on the rendered page.
export const knownRuns = [
  { text: 'Factura 2026', x: 72, y: 700, size: 28 },
  { text: 'Importe total', x: 320, y: 520, size: 16 },
  { text: 'Firma', x: 90, y: 200, size: 40 },
];

async function withRuns(pdf, page, runs) {
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  for (const run of runs) page.drawText(run.text, { x: run.x, y: run.y, size: run.size, font, color: rgb(0, 0, 0) });
}

async function knownText() {
  const pdf = await PDFDocument.create();
  await withRuns(pdf, pdf.addPage([612, 792]), knownRuns);
  return pdf.save();
}

async function numberedPages(count) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= count; n += 1) {
    const page = pdf.addPage([612, 792]);
    page.drawText(`Pagina ${n}`, { x: 72, y: 700, size: 36, font });
  }
  return pdf.save();
}

async function noText() {
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([612, 792]);
  page.drawRectangle({ x: 100, y: 300, width: 400, height: 200, color: rgb(0.2, 0.3, 0.6) });
  return pdf.save();
}

async function rotated() {
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([612, 792]);
  await withRuns(pdf, page, knownRuns);
  page.setRotation(degrees(90));
  return pdf.save();
}

// A crop box that does not start at 0,0: the view box origin is (100, 150).
export const cropBox = { x: 100, y: 150, width: 450, height: 600 };

async function offsetCropBox() {
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([612, 792]);
  await withRuns(
    pdf,
    page,
    knownRuns.map((run) => ({ ...run, x: run.x + 60, y: run.y })),
  );
  page.setCropBox(cropBox.x, cropBox.y, cropBox.width, cropBox.height);
  return pdf.save();
}

// Two pages in the page count, but the first entry of the page tree is a number instead of a page:
// the engine loads the file and fails when it asks for the first page.
async function firstPageBroken() {
  const pdf = await PDFDocument.load(await numberedPages(2));
  pdf.catalog
    .Pages()
    .Kids()
    .set(0, pdf.context.register(pdf.context.obj(7)));
  return pdf.save({ useObjectStreams: false });
}

// Writes every fixture into a fresh folder and gives their paths.
export async function writeFixtures() {
  const folder = mkdtempSync(join(tmpdir(), 'folvo-fixtures-'));
  const made = {
    knownText: await knownText(),
    threePages: await numberedPages(3),
    fivePages: await numberedPages(5),
    manyPages: await numberedPages(120),
    noText: await noText(),
    rotated: await rotated(),
    offsetCropBox: await offsetCropBox(),
    firstPageBroken: await firstPageBroken(),
  };
  const paths = { folder };
  for (const [name, bytes] of Object.entries(made)) {
    paths[name] = join(folder, `${name}.pdf`);
    writeFileSync(paths[name], bytes);
  }
  paths.upperCaseName = join(folder, 'INFORME.PDF');
  writeFileSync(paths.upperCaseName, made.threePages);
  paths.notPdfName = join(folder, 'notas.txt');
  writeFileSync(paths.notPdfName, made.threePages);
  return paths;
}

// The bytes of the filler stream in `writeLargeFile`: a fixed sequence that no compression
// shrinks (a mebibyte of it, repeated).
export function fillerBytes(length) {
  const block = new Uint8Array(Math.min(length, 1024 * 1024));
  let state = 0x2545f491;
  for (let i = 0; i < block.length; i += 1) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    block[i] = state & 0xff;
  }
  const bytes = new Uint8Array(length);
  for (let at = 0; at < length; at += block.length)
    bytes.set(block.subarray(0, Math.min(block.length, length - at)), at);
  return bytes;
}

// A large file whose pages are small: three pages of text ("Pagina 1" to "Pagina 3") and,
// written between them and the cross-reference table at the end, a filler stream of `megabytes`
// that the catalog keeps (under /FolvoFiller) and no page draws. Gives its path in `folder`.
export async function writeLargeFile(folder, megabytes, name = 'large.pdf') {
  const pdf = await PDFDocument.load(await numberedPages(3));
  const filler = pdf.context.register(pdf.context.stream(fillerBytes(megabytes * 1024 * 1024)));
  pdf.catalog.set(PDFName.of('FolvoFiller'), filler);
  const path = join(folder, name);
  writeFileSync(path, await pdf.save({ useObjectStreams: false }));
  return path;
}
