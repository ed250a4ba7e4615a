// The redaction tests' fixture: a word to redact and one to keep, a red square to redact and a
// blue one to keep, an image of distinct samples half under a mark (and, when asked, a JPEG), and
// a form field under a mark; with the marks that cover them and ways to look for what they covered.
import { execFileSync } from 'node:child_process';
import {
  PDFDocument,
  PDFName,
  StandardFonts,
  concatTransformationMatrix,
  degrees,
  drawObject,
  popGraphicsState,
  pushGraphicsState,
  rgb,
} from '@cantoo/pdf-lib';

export const WORD = 'SECRETWORD';
export const KEPT = 'Publico';
export const FIELD_VALUE = 'CAMPOSECRETO';
export const hexOf = (text) => Buffer.from(text, 'latin1').toString('hex');
export const utf16Of = (text) => Buffer.from(text, 'utf16le').swap16().toString('hex');
// Whether a file's decoded objects hold a text, as a literal or a hexadecimal string, in one byte
// a character or in UTF-16.
export const holds = (qdf, text) => qdf.includes(text) || new RegExp(`${hexOf(text)}|${utf16Of(text)}`, 'i').test(qdf);
export const holdsWord = (qdf) => holds(qdf, WORD);

function samplesOf(width, height, components, seed = 7) {
  const out = new Uint8Array(width * height * components);
  let state = seed;
  for (let i = 0; i < out.length; i += 1) {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    // Never black, so a black sample can only come from the redaction.
    out[i] = 40 + ((state >> 16) % 200);
  }
  return out;
}

// Rows with the PNG "up" predictor in front of each.
export function pngUp(samples, rowBytes) {
  const rows = samples.length / rowBytes;
  const out = new Uint8Array(rows * (rowBytes + 1));
  for (let r = 0; r < rows; r += 1) {
    out[r * (rowBytes + 1)] = 2;
    for (let i = 0; i < rowBytes; i += 1) {
      const up = r > 0 ? samples[(r - 1) * rowBytes + i] : 0;
      out[r * (rowBytes + 1) + 1 + i] = (samples[r * rowBytes + i] - up) & 255;
    }
  }
  return out;
}

export const IMAGE_SIZE = 100;

// The image's stream for each kind of image; `samples` are what pdfimages should read back.
function imageStream(context, kind) {
  const base = { Type: 'XObject', Subtype: 'Image', Width: IMAGE_SIZE, Height: IMAGE_SIZE };
  if (kind === 'rgb-predicted') {
    const samples = samplesOf(IMAGE_SIZE, IMAGE_SIZE, 3);
    const stream = context.flateStream(pngUp(samples, IMAGE_SIZE * 3), {
      ...base,
      ColorSpace: 'DeviceRGB',
      BitsPerComponent: 8,
      DecodeParms: { Predictor: 12, Colors: 3, Columns: IMAGE_SIZE, BitsPerComponent: 8 },
    });
    return { stream, samples, components: 3 };
  }
  if (kind === 'gray') {
    const samples = samplesOf(IMAGE_SIZE, IMAGE_SIZE, 1);
    const stream = context.flateStream(samples, { ...base, ColorSpace: 'DeviceGray', BitsPerComponent: 8 });
    return { stream, samples, components: 1 };
  }
  if (kind === 'indexed') {
    // Four colours, black the third; each sample an index.
    const palette = Uint8Array.from([250, 0, 0, 0, 250, 0, 0, 0, 0, 0, 0, 250]);
    const indices = samplesOf(IMAGE_SIZE, IMAGE_SIZE, 1).map((v) => [0, 1, 3][v % 3]);
    const lookup = context.flateStream(palette);
    const stream = context.flateStream(indices, {
      ...base,
      ColorSpace: ['Indexed', 'DeviceRGB', 3, context.register(lookup)],
      BitsPerComponent: 8,
    });
    const samples = new Uint8Array(indices.length * 3);
    indices.forEach((index, i) => samples.set(palette.subarray(index * 3, index * 3 + 3), i * 3));
    return { stream, samples, components: 3, raw: indices };
  }
  throw new Error(kind);
}

// The fixture's page: `media` its media box, `rotation` its turn; `image` the kind of image drawn
// over 100…300 × 300…500 (null: none); `jpeg`, JPEG bytes drawn over 350…550 × 300…500; `title`
// the document's title; `repeat` writes the word a second time, at 350, 100. Marks (MARKS) are in the editor's coordinates: from the view box's
// lower-left corner, unrotated.
export async function fixture({
  media = [0, 0, 612, 792],
  rotation = 0,
  image = 'rgb-predicted',
  jpeg = null,
  title = null,
  repeat = false,
} = {}) {
  const pdf = await PDFDocument.create({ updateMetadata: false });
  const page = pdf.addPage([612, 792]);
  page.setMediaBox(media[0], media[1], media[2] - media[0], media[3] - media[1]);
  if (rotation) page.setRotation(degrees(rotation));
  const [ox, oy] = media;
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  page.drawText(WORD, { x: ox + 100, y: oy + 700, size: 20, font });
  page.drawText(KEPT, { x: ox + 100, y: oy + 600, size: 20, font });
  // The word once more, clear of every mark.
  if (repeat) page.drawText(WORD, { x: ox + 350, y: oy + 100, size: 20, font });
  page.drawRectangle({ x: ox + 300, y: oy + 650, width: 100, height: 50, color: rgb(1, 0, 0) });
  page.drawRectangle({ x: ox + 450, y: oy + 650, width: 50, height: 50, color: rgb(0, 0, 1) });
  if (title) pdf.setTitle(title);
  let made = null;
  if (jpeg) {
    const embedded = await pdf.embedJpg(jpeg);
    page.drawImage(embedded, { x: ox + 350, y: oy + 300, width: 200, height: 200 });
  }
  if (image) {
    made = imageStream(pdf.context, image);
    const ref = pdf.context.register(made.stream);
    page.node.setXObject(PDFName.of('Im1'), ref);
    page.pushOperators(
      pushGraphicsState(),
      concatTransformationMatrix(200, 0, 0, 200, ox + 100, oy + 300),
      drawObject('Im1'),
      popGraphicsState(),
    );
  }
  const field = pdf.getForm().createTextField('secreto');
  field.setText(FIELD_VALUE);
  field.addToPage(page, { x: ox + 100, y: oy + 150, width: 200, height: 30, font });
  return { bytes: await pdf.save(), image: made };
}

export const MARKS = [
  { id: 'word', kind: 'redaction', page: 0, x: 95, y: 695, width: 130, height: 25 },
  { id: 'shape', kind: 'redaction', page: 0, x: 290, y: 640, width: 120, height: 70 },
  // The image's left half: its columns 0…49, every row.
  { id: 'figure', kind: 'redaction', page: 0, x: 90, y: 290, width: 110, height: 220 },
  { id: 'field', kind: 'redaction', page: 0, x: 150, y: 155, width: 20, height: 10 },
];
// The JPEG's left half.
export const PHOTO_MARK = { id: 'photo', kind: 'redaction', page: 0, x: 340, y: 290, width: 110, height: 220 };

// A JPEG of distinct content: the fixture's own page drawn by poppler at a low resolution.
export async function jpegBytes() {
  const { bytes } = await fixture();
  return execFileSync('pdftoppm', ['-jpeg', '-r', '20', '-singlefile', '-f', '1', '-l', '1', '-'], { input: bytes });
}

// A document whose pages each draw one form XObject (a page with the word at 100, 700) at the
// given places ([x, y] each), by one name: `pages` lists the places for each page.
export async function formDocument(...pages) {
  const pdf = await PDFDocument.create();
  const source = await PDFDocument.create();
  const font = await source.embedFont(StandardFonts.Helvetica);
  const sourcePage = source.addPage([612, 792]);
  sourcePage.drawText(WORD, { x: 100, y: 700, size: 20, font });
  sourcePage.drawText(KEPT, { x: 100, y: 600, size: 20, font });
  sourcePage.drawRectangle({ x: 300, y: 650, width: 100, height: 50, color: rgb(1, 0, 0) });
  const [embedded] = await pdf.embedPdf(await source.save());
  for (const places of pages) {
    const page = pdf.addPage([612, 792]);
    page.drawPage(embedded, { x: places[0][0], y: places[0][1] });
    // Later places draw it again under the same name.
    const [key] = page.node.Resources().lookup(PDFName.of('XObject')).keys();
    for (const [x, y] of places.slice(1)) {
      page.pushOperators(
        pushGraphicsState(),
        concatTransformationMatrix(1, 0, 0, 1, x, y),
        drawObject(key),
        popGraphicsState(),
      );
    }
  }
  return pdf.save();
}
