// Clearing the parts of an image XObject that redaction marks cover: its samples are decoded,
// those under the marks set to black (for a stencil mask: to unpainted), and the image is
// written again, Flate-compressed, under the same object number, so that the old stream and its
// bytes leave the file. Its soft mask and stencil mask are cleared the same way.
//
// Decoded here: every filter the writer undoes (Flate, LZW, ASCII85, ASCIIHex, run length) with
// the PNG and TIFF predictors, at 1, 2, 4, 8 or 16 bits per component, in grey, RGB, CMYK, ICC
// colour spaces of those, and indexed colours; JPEG (DCT) in grey or RGB through `decodeJpeg`
// (the engine's own decoder where the writer runs: createImageBitmap, no colour conversion).
// Anything else (JPEG 2000, JBIG2, CCITT, a JPEG in CMYK) is refused with ImageBlocked.
import {
  PDFArray,
  PDFDict,
  PDFName,
  PDFNumber,
  PDFRawStream,
  PDFRef,
  PDFStream,
  decodePDFRawStream,
} from '@cantoo/pdf-lib';
import { coveredSamples } from '../core/redaction.js';

const name = (text) => PDFName.of(text);
// An image larger than this many samples is not decoded here.
const MAX_SAMPLES = 1 << 28;

// `format`, where known: the image's format as the user's texts name it.
export class ImageBlocked extends Error {
  constructor(message, format) {
    super(message);
    if (format) this.format = format;
  }
}

const FORMATS = { JPXDecode: 'JPEG 2000', JBIG2Decode: 'JBIG2', CCITTFaxDecode: 'CCITT', CCF: 'CCITT' };

function number(context, value, fallback) {
  const object = value === undefined ? undefined : context.lookup(value);
  return object instanceof PDFNumber ? object.asNumber() : fallback;
}

function filtersOf(context, dict) {
  const value = context.lookup(dict.get(name('Filter')));
  if (value === undefined) return [];
  const list = value instanceof PDFArray ? value.asArray().map((item) => context.lookup(item)) : [value];
  return list.map((item) => (item instanceof PDFName ? item.decodeText() : '?'));
}

function parmsOf(context, dict, count) {
  const value = context.lookup(dict.get(name('DecodeParms')) ?? dict.get(name('DP')));
  const list = value instanceof PDFArray ? value.asArray().map((item) => context.lookup(item)) : [value];
  return Array.from({ length: count }, (_, i) => (list[i] instanceof PDFDict ? list[i] : null));
}

// PNG (10…15) and TIFF (2) predictors undone; 1 is none.
function unpredict(bytes, context, parms) {
  if (!parms) return bytes;
  const predictor = number(context, parms.get(name('Predictor')), 1);
  if (predictor === 1) return bytes;
  const colors = number(context, parms.get(name('Colors')), 1);
  const bpc = number(context, parms.get(name('BitsPerComponent')), 8);
  const columns = number(context, parms.get(name('Columns')), 1);
  const rowBytes = Math.ceil((colors * bpc * columns) / 8);
  const pixelBytes = Math.max(1, Math.ceil((colors * bpc) / 8));
  if (!(rowBytes > 0) || rowBytes > 1 << 26) throw new ImageBlocked('predictor');
  if (predictor === 2) {
    if (bpc !== 8) throw new ImageBlocked('predictor');
    const out = bytes.slice();
    for (let row = 0; row + rowBytes <= out.length; row += rowBytes) {
      for (let i = pixelBytes; i < rowBytes; i += 1) out[row + i] = (out[row + i] + out[row + i - pixelBytes]) & 255;
    }
    return out;
  }
  if (predictor < 10) throw new ImageBlocked('predictor');
  const rows = Math.floor(bytes.length / (rowBytes + 1));
  const out = new Uint8Array(rows * rowBytes);
  for (let r = 0; r < rows; r += 1) {
    const type = bytes[r * (rowBytes + 1)];
    const source = r * (rowBytes + 1) + 1;
    const at = r * rowBytes;
    for (let i = 0; i < rowBytes; i += 1) {
      const raw = bytes[source + i];
      const left = i >= pixelBytes ? out[at + i - pixelBytes] : 0;
      const up = r > 0 ? out[at - rowBytes + i] : 0;
      const corner = r > 0 && i >= pixelBytes ? out[at - rowBytes + i - pixelBytes] : 0;
      let value;
      switch (type) {
        case 0:
          value = raw;
          break;
        case 1:
          value = raw + left;
          break;
        case 2:
          value = raw + up;
          break;
        case 3:
          value = raw + ((left + up) >> 1);
          break;
        case 4: {
          const p = left + up - corner;
          const pa = Math.abs(p - left);
          const pb = Math.abs(p - up);
          const pc = Math.abs(p - corner);
          value = raw + (pa <= pb && pa <= pc ? left : pb <= pc ? up : corner);
          break;
        }
        default:
          throw new ImageBlocked('predictor');
      }
      out[at + i] = value & 255;
    }
  }
  return out;
}

// The colour space's components and the sample values that draw black in it (before Decode).
function colourOf(context, value, bpc) {
  const space = context.lookup(value);
  const max = 2 ** bpc - 1;
  const spaceName = space instanceof PDFName ? space.decodeText() : null;
  const array = space instanceof PDFArray ? space.asArray().map((item) => context.lookup(item)) : null;
  const family = spaceName ?? (array?.[0] instanceof PDFName ? array[0].decodeText() : null);
  switch (family) {
    case 'DeviceGray':
    case 'G':
    case 'CalGray':
      return { components: 1, black: [0] };
    case 'DeviceRGB':
    case 'RGB':
    case 'CalRGB':
      return { components: 3, black: [0, 0, 0] };
    case 'DeviceCMYK':
    case 'CMYK':
      return { components: 4, black: [0, 0, 0, max] };
    case 'ICCBased': {
      const stream = array[1];
      const n = stream instanceof PDFStream ? number(context, stream.dict.get(name('N')), 0) : 0;
      if (n === 1) return { components: 1, black: [0] };
      if (n === 3) return { components: 3, black: [0, 0, 0] };
      if (n === 4) return { components: 4, black: [0, 0, 0, max] };
      break;
    }
    case 'Indexed':
    case 'I': {
      const base = colourOf(context, array[1], 8);
      const hival = Math.min(255, Math.max(0, number(context, array[2], 0)));
      const table = array[3];
      let bytes = null;
      if (table instanceof PDFStream) bytes = table instanceof PDFRawStream ? decodePDFRawStream(table).decode() : null;
      else if (typeof table?.asBytes === 'function') bytes = table.asBytes();
      if (!bytes) break;
      // The darkest entry of the palette.
      const n = base.components;
      let best = 0;
      let bestLight = Infinity;
      for (let i = 0; i <= hival && (i + 1) * n <= bytes.length; i += 1) {
        const entry = bytes.subarray(i * n, i * n + n);
        const light =
          n === 4 ? 1020 - entry[3] - (entry[0] + entry[1] + entry[2]) / 4 : entry.reduce((a, b) => a + b, 0) / n;
        if (light < bestLight) {
          bestLight = light;
          best = i;
        }
      }
      return { components: 1, black: [Math.min(best, max)], indexed: true };
    }
    default:
  }
  throw new ImageBlocked(`colour space ${family}`);
}

// The samples that draw black through the image's Decode: for each component, whichever end of
// its range decodes nearest to black's value (0, or 1 for the K of CMYK).
function encodedBlack(context, dict, colour, bpc) {
  const decode = context.lookup(dict.get(name('Decode')));
  if (colour.indexed || !(decode instanceof PDFArray)) return colour.black;
  const max = 2 ** bpc - 1;
  const values = decode.asArray().map((item) => number(context, item, NaN));
  return colour.black.map((want, i) => {
    const [low, high] = [values[2 * i], values[2 * i + 1]];
    if (!Number.isFinite(low) || !Number.isFinite(high)) return want;
    const wanted = want === 0 ? 0 : 1;
    return Math.abs(low - wanted) <= Math.abs(high - wanted) ? 0 : max;
  });
}

function setSample(samples, bitOffset, bpc, value) {
  if (bpc === 8) {
    samples[bitOffset >> 3] = value;
    return;
  }
  if (bpc === 16) {
    samples[bitOffset >> 3] = value >> 8;
    samples[(bitOffset >> 3) + 1] = value & 255;
    return;
  }
  const byte = bitOffset >> 3;
  const shift = 8 - bpc - (bitOffset & 7);
  const mask = ((1 << bpc) - 1) << shift;
  samples[byte] = (samples[byte] & ~mask) | ((value << shift) & mask);
}

// Sets the samples of `rects` (as coveredSamples gives them) to `values`, one per component.
function fill(samples, width, height, components, bpc, rects, values) {
  const stride = Math.ceil((width * components * bpc) / 8);
  if (samples.length < stride * height) throw new ImageBlocked('short image data');
  for (const { x0, y0, x1, y1 } of rects) {
    for (let row = y0; row < y1; row += 1) {
      for (let column = x0; column < x1; column += 1) {
        for (let k = 0; k < components; k += 1) {
          setSample(samples, row * stride * 8 + (column * components + k) * bpc, bpc, values[k]);
        }
      }
    }
  }
}

// The image's samples, after every filter: { samples, dict changes for the rewrite }.
async function decodedSamples(context, stream, decodeJpeg, components, width, height) {
  const filters = filtersOf(context, stream.dict);
  const unknown = filters.find((filter) => Object.hasOwn(FORMATS, filter) || filter === '?');
  if (unknown) throw new ImageBlocked(`filter ${filters.join(' ')}`, FORMATS[unknown]);
  const dct = filters.indexOf('DCTDecode') >= 0 ? filters.indexOf('DCTDecode') : filters.indexOf('DCT');
  if (dct >= 0) {
    if (dct !== filters.length - 1 || filters.length > 1) throw new ImageBlocked('filters before a JPEG');
    if (typeof decodeJpeg !== 'function' || (components !== 1 && components !== 3)) {
      throw new ImageBlocked('jpeg', 'JPEG');
    }
    // An encrypted file's stream is decrypted first (no filter undone).
    const jpeg = stream.transform
      ? decodePDFRawStream({
          dict: context.obj({}),
          contents: stream.getContents(),
          transform: stream.transform,
        }).decode()
      : stream.getContents();
    const image = await decodeJpeg(jpeg);
    if (!image || image.width !== width || image.height !== height) throw new ImageBlocked('jpeg size', 'JPEG');
    const samples = new Uint8Array(width * height * components);
    for (let i = 0, j = 0; i < width * height; i += 1, j += 4) {
      if (components === 1) samples[i] = image.data[j];
      else {
        samples[3 * i] = image.data[j];
        samples[3 * i + 1] = image.data[j + 1];
        samples[3 * i + 2] = image.data[j + 2];
      }
    }
    return { samples, bpc: 8 };
  }
  if (!(stream instanceof PDFRawStream)) throw new ImageBlocked('stream');
  let bytes;
  try {
    bytes = decodePDFRawStream(stream).decode();
  } catch (error) {
    throw new ImageBlocked(`filter: ${error?.message ?? error}`);
  }
  const parms = parmsOf(context, stream.dict, filters.length);
  const last = filters.length - 1;
  if (last >= 0 && ['FlateDecode', 'Fl', 'LZWDecode', 'LZW'].includes(filters[last])) {
    bytes = unpredict(bytes, context, parms[last]);
  }
  return { samples: bytes.slice(), bpc: null };
}

// Clears one image stream (by `key`: its reference, or the stream itself when it is not an
// indirect object) where `uses` ([{ ctm, boxes }]: how it was drawn and the page boxes over it)
// cover it. `mask`: it is a soft mask (grey samples) or a stencil (set to unpainted).
async function clearStream(context, key, uses, decodeJpeg, role = 'image', depth = 0) {
  const stream = key instanceof PDFRef ? context.lookup(key) : key;
  if (!(stream instanceof PDFStream) || !(key instanceof PDFRef)) throw new ImageBlocked('not an object');
  const { dict } = stream;
  const width = number(context, dict.get(name('Width')), 0);
  const height = number(context, dict.get(name('Height')), 0);
  if (!(width > 0 && height > 0) || width * height > MAX_SAMPLES) throw new ImageBlocked('size');
  const stencil = role === 'stencil' || context.lookup(dict.get(name('ImageMask')))?.asBoolean?.() === true;
  let bpc = stencil ? 1 : number(context, dict.get(name('BitsPerComponent')), 8);
  if (![1, 2, 4, 8, 16].includes(bpc)) throw new ImageBlocked('bits');
  let colour;
  let values;
  if (stencil) {
    colour = { components: 1 };
    const decode = context.lookup(dict.get(name('Decode')));
    const inverted = decode instanceof PDFArray && number(context, decode.get(0), 0) === 1;
    // A stencil paints where its sample is 0 (1 when its Decode is [1 0]).
    values = [inverted ? 0 : 1];
  } else if (role === 'smask') {
    colour = { components: 1 };
    values = [0];
  } else {
    colour = colourOf(context, dict.get(name('ColorSpace')), bpc);
    values = encodedBlack(context, dict, colour, bpc);
  }
  const decoded = await decodedSamples(context, stream, decodeJpeg, colour.components, width, height);
  if (decoded.bpc) {
    bpc = decoded.bpc;
    values = values.map((value) => Math.min(value, 255));
  }
  const rects = [];
  for (const { ctm, boxes } of uses) {
    for (const box of boxes) {
      const rect = coveredSamples(ctm, width, height, box);
      if (rect) rects.push(rect);
    }
  }
  if (rects.length === 0) return;
  fill(decoded.samples, width, height, colour.components, bpc, rects, values);
  const next = context.flateStream(decoded.samples);
  for (const [entry, value] of dict.entries()) {
    // Alternate versions and a thumbnail would keep the covered samples.
    if (['Filter', 'DecodeParms', 'DP', 'Length', 'Alternates', 'OPI', 'Thumb'].includes(entry.decodeText())) continue;
    next.dict.set(entry, value);
  }
  next.dict.set(name('BitsPerComponent'), PDFNumber.of(bpc));
  // The old stream leaves under its own number: nothing else holds its bytes.
  context.assign(key, next);
  if (depth > 0) return;
  for (const [entry, role2] of [
    ['SMask', 'smask'],
    ['Mask', 'stencil'],
  ]) {
    const ref = dict.get(name(entry));
    if (ref instanceof PDFRef && context.lookup(ref) instanceof PDFStream) {
      await clearStream(context, ref, uses, decodeJpeg, role2, depth + 1);
    }
  }
}

// Clears the image known by `key` (a reference) under the boxes of `uses`; throws ImageBlocked
// when it cannot.
export async function clearImage(context, key, uses, decodeJpeg) {
  await clearStream(context, key, uses, decodeJpeg);
}
