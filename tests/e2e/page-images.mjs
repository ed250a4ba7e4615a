// A small PDF whose pages each hold black text on white paper and one image of a single colour,
// placed where the tests know: for telling the paper, the ink and the image apart on a drawing.
import { deflateSync } from 'node:zlib';
import { PDFDocument, StandardFonts, rgb } from '@cantoo/pdf-lib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// A PNG of `size` × `size` pixels of one colour [r, g, b].
export function solidPng(size, [r, g, b]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: size }, () => [r, g, b]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: size }, () => row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', pixels),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Where things are on every page, as fractions of the page from its top left corner.
export const pageLayout = {
  size: [400, 400],
  paper: [0.05, 0.05],
  image: [0.75, 0.75], // the middle of the image (250–350 pt across and down)
  text: { x: 40, y: 300, size: 30 },
};

// Pages with the text `Pagina N` and an image of the colour of `colours[N - 1]`.
export async function pagesWithImages(colours) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  for (const [index, colour] of colours.entries()) {
    const page = pdf.addPage(pageLayout.size);
    page.drawText(`Pagina ${index + 1}`, { ...pageLayout.text, font, color: rgb(0, 0, 0) });
    const image = await pdf.embedPng(solidPng(16, colour));
    page.drawImage(image, { x: 250, y: 50, width: 100, height: 100 });
  }
  return pdf.save();
}
