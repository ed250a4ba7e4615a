// A retyped run written in the run's own embedded font: whether that font can draw the new text
// (every character maps to a code whose glyph the embedded program holds, with a width the font
// gives), the codes to write, and a Unicode mapping for codes the font's ToUnicode lacks, so that
// copy and search read the new words.
//
// Fonts decided here: simple TrueType fonts (FontFile2), simple Type 1 fonts (FontFile, read by
// type1-program.js), simple fonts whose program is CFF (FontFile3 /Type1C, read through
// cff-program.js) or an OpenType file (FontFile3 /OpenType), with a named encoding, Differences
// or the program's own encoding; composite fonts (Type0, Identity-H) over a CIDFontType2 with a
// FontFile2 program or a CIDFontType0 with a CFF one (FontFile3 /CIDFontType0C). Anything else
// (Type 3 fonts, other CMaps, fonts not embedded) is left to the closest font. No DOM here: the
// writer's worker and the Node tests share it.
import { PDFArray, PDFDict, PDFName, PDFNumber, PDFRawStream, PDFRef, StandardFontEmbedder } from '@cantoo/pdf-lib';
import { tokens } from '../core/content-tokens.js';
import { streamBytes } from './glyph-removal.js';
import { readCff, wrapCff } from './cff-program.js';
import { readType1Program } from './type1-program.js';

const name = (text) => PDFName.of(text);

function lookup(context, value, type) {
  const object = value === undefined ? undefined : context.lookup(value);
  return type && !(object instanceof type) ? undefined : object;
}

function numberOf(context, value, fallback) {
  const object = lookup(context, value);
  return object instanceof PDFNumber ? object.asNumber() : fallback;
}

function nameOf(context, value) {
  const object = lookup(context, value);
  return object instanceof PDFName ? object.decodeText() : undefined;
}

// Glyph names and the characters they stand for: those of Windows-1252 (the writer's own table)
// and of the standard encoding, and the "uniXXXX" and "uXXXX" forms.
const WIN_ANSI = new Map();
const NAME_TO_CHARACTER = new Map();
{
  const { encoding } = StandardFontEmbedder.for('Helvetica');
  for (const point of encoding.supportedCodePoints) {
    const { code, name: glyph } = encoding.encodeUnicodeCodePoint(point);
    if (!WIN_ANSI.has(code)) WIN_ANSI.set(code, glyph);
    if (!NAME_TO_CHARACTER.has(glyph)) NAME_TO_CHARACTER.set(glyph, String.fromCodePoint(point));
  }
}

// The standard encoding: ASCII with curly quotes, and its own upper half.
const STANDARD = new Map();
for (let code = 0x20; code < 0x7f; code += 1) STANDARD.set(code, WIN_ANSI.get(code));
STANDARD.set(0x27, 'quoteright');
STANDARD.set(0x60, 'quoteleft');
const STANDARD_UPPER = {
  0xa1: 'exclamdown cent sterling fraction yen florin section currency quotesingle quotedblleft guillemotleft guilsinglleft guilsinglright fi fl',
  0xb1: 'endash dagger daggerdbl periodcentered',
  0xb6: 'paragraph bullet quotesinglbase quotedblbase quotedblright guillemotright ellipsis perthousand',
  0xbf: 'questiondown',
  0xc1: 'grave acute circumflex tilde macron breve dotaccent dieresis',
  0xca: 'ring cedilla',
  0xcd: 'hungarumlaut ogonek caron emdash',
  0xe1: 'AE',
  0xe3: 'ordfeminine',
  0xe8: 'Lslash Oslash OE ordmasculine',
  0xf1: 'ae',
  0xf5: 'dotlessi',
  0xf8: 'lslash oslash oe germandbls',
};
for (const [first, names] of Object.entries(STANDARD_UPPER)) {
  names.split(' ').forEach((glyph, k) => STANDARD.set(Number(first) + k, glyph));
}
const MORE_NAMES = {
  quoteright: '\u2019',
  quoteleft: '\u2018',
  fraction: '\u2044',
  fi: '\ufb01',
  fl: '\ufb02',
  ff: '\ufb00',
  ffi: '\ufb03',
  ffl: '\ufb04',
  Lslash: '\u0141',
  lslash: '\u0142',
  dotlessi: '\u0131',
  hungarumlaut: '\u02dd',
  ogonek: '\u02db',
  caron: '\u02c7',
  breve: '\u02d8',
  dotaccent: '\u02d9',
  ring: '\u02da',
  minus: '\u2212',
  nbspace: '\u00a0',
  sfthyphen: '\u00ad',
};
for (const [glyph, character] of Object.entries(MORE_NAMES))
  if (!NAME_TO_CHARACTER.has(glyph)) NAME_TO_CHARACTER.set(glyph, character);

const BASE_ENCODINGS = { WinAnsiEncoding: WIN_ANSI, StandardEncoding: STANDARD };

// The character a glyph name stands for, or null.
export function characterOfGlyphName(glyph) {
  if (typeof glyph !== 'string') return null;
  const known = NAME_TO_CHARACTER.get(glyph);
  if (known) return known;
  const match = /^(?:uni([0-9A-F]{4})|u([0-9A-F]{4,6}))$/.exec(glyph);
  if (!match) return null;
  const point = parseInt(match[1] ?? match[2], 16);
  if (point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return null;
  return String.fromCodePoint(point);
}

// The code → glyph name table of a simple font's /Encoding, or null when it cannot be told here
// (MacRoman, the built-in encoding of a program not read here). `builtIn` is a Type 1 program's
// own encoding, which a font without a base encoding starts from. `symbolic` TrueType fonts
// without an encoding have none: their codes reach the program's glyphs through its own cmap.
export function encodingNames(context, font, { trueType, symbolic, builtIn = null }) {
  const value = lookup(context, font.get(name('Encoding')));
  let base;
  let differences = null;
  if (value instanceof PDFName) base = value.decodeText();
  else if (value instanceof PDFDict) {
    base = nameOf(context, value.get(name('BaseEncoding')));
    differences = lookup(context, value.get(name('Differences')), PDFArray);
  } else if (value !== undefined) return null;
  let table;
  if (base === undefined) {
    if (!trueType) return builtIn || differences ? withDifferences(context, new Map(builtIn ?? []), differences) : null;
    table = symbolic && !differences ? new Map() : STANDARD;
  } else {
    table = BASE_ENCODINGS[base];
    if (!table) return null;
  }
  const names = new Map(table);
  return withDifferences(context, names, differences);
}

function withDifferences(context, names, differences) {
  if (differences) {
    let code = 0;
    for (const item of differences.asArray()) {
      const entry = lookup(context, item);
      if (entry instanceof PDFNumber) code = entry.asNumber();
      else if (entry instanceof PDFName) names.set(code++, entry.decodeText());
    }
  }
  return names;
}

const utf16 = new TextDecoder('utf-16be');

function codeOf(bytes) {
  let code = 0;
  for (const byte of bytes) code = code * 256 + byte;
  return code;
}

// A ToUnicode CMap read: Map code → text (bfchar and bfrange entries).
export function readToUnicode(bytes) {
  const map = new Map();
  const list = [...tokens(bytes)];
  let mode = null;
  let operands = [];
  for (const token of list) {
    if (token.kind === 'keyword') {
      if (token.value === 'beginbfchar' || token.value === 'beginbfrange') mode = token.value;
      else if (token.value === 'endbfchar' || token.value === 'endbfrange') mode = null;
      operands = [];
      continue;
    }
    if (!mode) continue;
    if (token.kind === '[') {
      operands.push([]);
      continue;
    }
    if (token.kind === ']') {
      const array = operands.pop();
      operands.push({ array });
      if (mode === 'beginbfrange' && operands.length === 3) {
        finishRange(map, operands);
        operands = [];
      }
      continue;
    }
    if (token.kind !== 'string') continue;
    if (Array.isArray(operands.at(-1))) {
      operands.at(-1).push(token.value);
      continue;
    }
    operands.push(token.value);
    if (mode === 'beginbfchar' && operands.length === 2) {
      map.set(codeOf(operands[0]), utf16.decode(operands[1]));
      operands = [];
    }
    if (mode === 'beginbfrange' && operands.length === 3) {
      finishRange(map, operands);
      operands = [];
    }
  }
  return map;
}

function finishRange(map, [low, high, target]) {
  const from = codeOf(low);
  const to = codeOf(high);
  for (let code = from; code <= to && code - from < 65536; code += 1) {
    if (target.array) {
      const text = target.array[code - from];
      if (text) map.set(code, utf16.decode(text));
      continue;
    }
    // The last byte of the target counts up along the range.
    const out = Uint8Array.from(target);
    if (out.length === 0) continue;
    out[out.length - 1] += code - from;
    map.set(code, utf16.decode(out));
  }
}

let fontEngine = null;
async function openProgram(bytes) {
  fontEngine ??= import('fontkit');
  const { create } = await fontEngine;
  const font = create(bytes);
  if (!font || typeof font.getGlyph !== 'function') throw new Error('Not a single font');
  return font;
}

// Whether a glyph of `program` draws something: a subset keeps the slots of glyphs it left out,
// empty. White space draws nothing and is fine as it is.
function drawsGlyph(program, gid, character) {
  if (!(gid > 0 && gid < program.numGlyphs)) return false;
  if (/^\s$/u.test(character)) return true;
  try {
    return program.getGlyph(gid).path.commands.length > 0;
  } catch {
    return false;
  }
}

// The glyph id of a code of a simple font: by the glyph's name in the program, by the character
// the name stands for through the program's cmap, then by the code itself (symbolic fonts).
function simpleGlyph(program, namesToGid, glyph, character, code) {
  if (glyph && namesToGid.has(glyph)) return namesToGid.get(glyph);
  if (character) {
    const gid = cmapGlyph(program, character.codePointAt(0));
    if (gid > 0) return gid;
  }
  return cmapGlyph(program, code);
}

function glyphNameOf(program, gid) {
  try {
    return program.getGlyph(gid).name ?? null;
  } catch {
    return null;
  }
}

function glyphNames(program) {
  const names = new Map();
  for (let gid = 1; gid < program.numGlyphs && gid < 65536; gid += 1) {
    const glyph = glyphNameOf(program, gid);
    if (glyph && !names.has(glyph)) names.set(glyph, gid);
  }
  return names;
}

// The glyph the program's cmap gives a code point, or 0 (also for a program without a cmap).
function cmapGlyph(program, point) {
  try {
    return program.glyphForCodePoint(point)?.id ?? 0;
  } catch {
    return 0;
  }
}

// The bytes of the first of `keys` the descriptor embeds; a FontFile3 must hold one of `kinds`
// ("OpenType", "Type1C"), named by `kind` in what it gives: { bytes, kind }.
function embeddedProgram(context, descriptor, keys, kinds = ['OpenType']) {
  if (!descriptor) return null;
  for (const key of keys) {
    const stream = lookup(context, descriptor.get(name(key)));
    if (!(stream instanceof PDFRawStream)) continue;
    const kind = key === 'FontFile3' ? nameOf(context, stream.dict.get(name('Subtype'))) : key;
    if (key === 'FontFile3' && !kinds.includes(kind)) return null;
    const bytes = streamBytes(stream);
    return bytes ? { bytes, kind } : null;
  }
  return null;
}

// Whether `width` (thousandths of the size) is right for a glyph whose own advance is `advance`:
// a code the document never showed may have a width of 0 or none at all.
function widthFits(width, advance) {
  if (!Number.isFinite(width)) return false;
  if (advance <= 0) return true;
  return Math.abs(width - advance) <= Math.max(0.15 * advance, 20);
}

function advanceOf(program, gid) {
  try {
    return (program.getGlyph(gid).advanceWidth * 1000) / program.unitsPerEm;
  } catch {
    return 0;
  }
}

function toUnicodeOf(context, font) {
  const stream = lookup(context, font.get(name('ToUnicode')));
  if (!(stream instanceof PDFRawStream)) return { map: new Map(), bytes: null };
  const bytes = streamBytes(stream);
  return { map: bytes ? readToUnicode(bytes) : new Map(), bytes };
}

// Adds `code` → `character` unless a code already maps there: codes the document has shown
// come first, so the new text reads as the old one did.
function offer(codes, character, code, width) {
  if (!character || [...character].length !== 1) return;
  if (!codes.has(character)) codes.set(character, { code, width });
}

// The glyphs of a simple font's program as simpleFont asks for them: the glyph of a code
// (`gidFor(glyph name, character, code)`, 0 for none), whether it draws (`draws(gid,
// character)`) and its advance in thousandths (`advance(gid)`, 0 when unknown).
function fontkitGlyphs(program) {
  const namesToGid = glyphNames(program);
  return {
    gidFor: (glyph, character, code) => simpleGlyph(program, namesToGid, glyph, character, code),
    draws: (gid, character) => drawsGlyph(program, gid, character),
    advance: (gid) => advanceOf(program, gid),
  };
}

// A Type 1 program's glyphs are known by name only.
function type1Glyphs(program) {
  return {
    gidFor: (glyph) => (glyph && glyph !== '.notdef' && program.glyphs.has(glyph) ? glyph : 0),
    draws: (gid) => gid !== 0,
    advance: (gid) => program.glyphs.get(gid) ?? 0,
  };
}

async function simpleFont(context, font, subtype, why) {
  const descriptor = lookup(context, font.get(name('FontDescriptor')), PDFDict);
  const trueType = subtype === 'TrueType';
  const embedded = trueType
    ? embeddedProgram(context, descriptor, ['FontFile2', 'FontFile3'])
    : embeddedProgram(context, descriptor, ['FontFile', 'FontFile3'], ['OpenType', 'Type1C']);
  if (!embedded) return why(descriptor?.has(name('FontFile3')) ? 'program' : 'embedded');
  const widthsArray = lookup(context, font.get(name('Widths')), PDFArray);
  if (!widthsArray) return why('widths');
  const widths = widthsArray.asArray().map((item) => numberOf(context, item, NaN));
  const first = numberOf(context, font.get(name('FirstChar')), 0);
  const flags = descriptor ? numberOf(context, descriptor.get(name('Flags')), 0) : 0;
  let glyphs;
  let builtIn = null;
  if (embedded.kind === 'FontFile') {
    const program = readType1Program(embedded.bytes);
    if (!program) return why('program');
    glyphs = type1Glyphs(program);
    builtIn = program.encoding === 'standard' ? STANDARD : program.encoding;
  } else if (embedded.kind === 'Type1C') {
    const cff = readCff(embedded.bytes);
    if (!cff) return why('program');
    let program;
    try {
      program = await openProgram(wrapCff(embedded.bytes, cff.glyphCount));
    } catch {
      return why('program');
    }
    glyphs = fontkitGlyphs(program);
    if (cff.encoding === 'standard') builtIn = STANDARD;
    else if (cff.encoding) {
      builtIn = new Map();
      for (const [code, gid] of cff.encoding) {
        const glyph = glyphNameOf(program, gid);
        if (glyph) builtIn.set(code, glyph);
      }
    }
  } else {
    try {
      glyphs = fontkitGlyphs(await openProgram(embedded.bytes));
    } catch {
      return why('program');
    }
  }
  const names = encodingNames(context, font, { trueType, symbolic: Boolean(flags & 4), builtIn });
  const toUnicode = toUnicodeOf(context, font);
  if (!names && toUnicode.map.size === 0) return why('encoding');
  const codes = new Map();
  const late = [];
  for (let code = first; code < first + widths.length && code < 256; code += 1) {
    const glyph = names?.get(code);
    const mapped = toUnicode.map.get(code);
    const character = mapped ?? characterOfGlyphName(glyph);
    if (!character) continue;
    const gid = glyphs.gidFor(glyph, characterOfGlyphName(glyph) ?? character, code);
    if (!glyphs.draws(gid, character)) continue;
    const width = widths[code - first];
    if (!widthFits(width, glyphs.advance(gid))) continue;
    if (mapped !== undefined) offer(codes, character, code, width);
    else late.push([character, code, width]);
  }
  for (const [character, code, width] of late) offer(codes, character, code, width);
  return { codes, bytesPerCode: 1, toUnicode };
}

function cidToGid(context, descendant) {
  const value = lookup(context, descendant.get(name('CIDToGIDMap')));
  if (value === undefined || (value instanceof PDFName && value.decodeText() === 'Identity')) return null;
  if (!(value instanceof PDFRawStream)) return undefined;
  const bytes = streamBytes(value);
  if (!bytes) return undefined;
  const map = new Map();
  for (let cid = 0; 2 * cid + 1 < bytes.length; cid += 1) {
    const gid = bytes[2 * cid] * 256 + bytes[2 * cid + 1];
    if (gid > 0) map.set(cid, gid);
  }
  return map;
}

function cidWidthTable(context, descendant) {
  const widths = new Map();
  const list = lookup(context, descendant.get(name('W')), PDFArray)?.asArray() ?? [];
  for (let i = 0; i < list.length;) {
    const start = numberOf(context, list[i], NaN);
    const next = lookup(context, list[i + 1]);
    if (next instanceof PDFArray) {
      next.asArray().forEach((item, k) => widths.set(start + k, numberOf(context, item, NaN)));
      i += 2;
    } else {
      const last = numberOf(context, next, NaN);
      const width = numberOf(context, list[i + 2], NaN);
      for (let cid = start; cid <= last && cid - start < 65536; cid += 1) widths.set(cid, width);
      i += 3;
    }
  }
  return widths;
}

async function compositeFont(context, font, why) {
  if (nameOf(context, font.get(name('Encoding'))) !== 'Identity-H') return why('encoding');
  const descendants = lookup(context, font.get(name('DescendantFonts')), PDFArray);
  const descendant = descendants && lookup(context, descendants.get(0), PDFDict);
  const kind = descendant && nameOf(context, descendant.get(name('Subtype')));
  if (kind !== 'CIDFontType2' && kind !== 'CIDFontType0') return why('program');
  const descriptor = lookup(context, descendant.get(name('FontDescriptor')), PDFDict);
  const embedded =
    kind === 'CIDFontType2'
      ? embeddedProgram(context, descriptor, ['FontFile2'])
      : embeddedProgram(context, descriptor, ['FontFile3'], ['CIDFontType0C']);
  if (!embedded) return why(descriptor?.has(name('FontFile3')) ? 'program' : 'embedded');
  let map;
  let program;
  try {
    if (kind === 'CIDFontType2') {
      map = cidToGid(context, descendant);
      program = map === undefined ? null : await openProgram(embedded.bytes);
    } else {
      // A CFF program's glyphs are found by CID through its charset (by glyph id when it is not
      // CID-keyed).
      const cff = readCff(embedded.bytes);
      map = cff?.cids ?? null;
      program = cff ? await openProgram(wrapCff(embedded.bytes, cff.glyphCount)) : null;
    }
  } catch {
    program = null;
  }
  if (!program) return why('program');
  const gidOf = (cid) => (map ? (map.get(cid) ?? 0) : cid);
  const cidOf = new Map();
  if (map) for (const [cid, gid] of map) if (!cidOf.has(gid)) cidOf.set(gid, cid);
  const widths = cidWidthTable(context, descendant);
  const fallback = numberOf(context, descendant.get(name('DW')), 1000);
  const widthOf = (cid) => widths.get(cid) ?? fallback;
  const toUnicode = toUnicodeOf(context, font);
  const usable = (cid, character) => {
    const gid = gidOf(cid);
    return drawsGlyph(program, gid, character) && widthFits(widthOf(cid), advanceOf(program, gid));
  };
  // The CIDs the font's ToUnicode names for each character.
  const named = new Map();
  for (const [cid, character] of toUnicode.map) {
    if (!named.has(character)) named.set(character, []);
    named.get(character).push(cid);
  }
  // Each character is looked up when it is asked for, a code the ToUnicode names first, then
  // the program's own cmap: a whole font of thousands of glyphs is never read glyph by glyph.
  const found = new Map();
  const lookupCode = (character) => {
    for (const cid of named.get(character) ?? []) if (usable(cid, character)) return { code: cid, width: widthOf(cid) };
    if ([...character].length !== 1) return undefined;
    const gid = cmapGlyph(program, character.codePointAt(0));
    const cid = map ? cidOf.get(gid) : gid;
    return gid > 0 && cid !== undefined && usable(cid, character) ? { code: cid, width: widthOf(cid) } : undefined;
  };
  const codes = {
    get(character) {
      if (!found.has(character)) found.set(character, lookupCode(character));
      return found.get(character);
    },
  };
  return { codes, bytesPerCode: 2, toUnicode };
}

// What the run's font (`font`, a font dictionary of `pdf`'s context) can draw: { baseName,
// codes: { get(character) → { code, width (thousandths of the size) } or undefined },
// bytesPerCode, toUnicode }
// or { unusable: reason } ("type3", "subtype", "program", "embedded", "widths", "encoding").
export async function readOwnFont(context, font) {
  const why = (reason) => ({ unusable: reason });
  const subtype = nameOf(context, font.get(name('Subtype')));
  const described =
    subtype === 'Type0'
      ? await compositeFont(context, font, why)
      : subtype === 'TrueType' || subtype === 'Type1'
        ? await simpleFont(context, font, subtype, why)
        : why(subtype === 'Type3' ? 'type3' : 'subtype');
  if (described.unusable) return described;
  const baseName = String(nameOf(context, font.get(name('BaseFont'))) ?? '').replace(/^[A-Z]{6}\+/, '');
  return { ...described, baseName };
}

// Glyph space between words where the font has no space glyph, in thousandths of the size.
const SPACE_GAP = 250;

// The codes that draw `text` in `own` (see readOwnFont): { pieces: [{ code, width } | { gap }] }
// or { missing: character }. A space the font lacks becomes a gap of the pen.
export function encodeInOwnFont(own, text) {
  const pieces = [];
  for (const character of String(text)) {
    const entry = own.codes.get(character);
    if (entry) pieces.push(entry);
    else if (character === ' ') pieces.push({ gap: SPACE_GAP });
    else return { missing: character };
  }
  return { pieces };
}

// The pieces as a TJ array's items: hex strings of codes, numbers for the gaps.
export function showItems(pieces, bytesPerCode) {
  const items = [];
  for (const piece of pieces) {
    if (piece.gap !== undefined) {
      items.push(-piece.gap);
      continue;
    }
    const hex = piece.code
      .toString(16)
      .padStart(2 * bytesPerCode, '0')
      .toUpperCase();
    if (typeof items.at(-1) === 'string') items[items.length - 1] += hex;
    else items.push(hex);
  }
  return items;
}

// Whether word spacing moves the pen after `piece` by itself: a single-byte code 32.
const takesWordSpacing = (piece, bytesPerCode) => bytesPerCode === 1 && piece.code === 32;

// The pieces of `text` (`pieces` in step with its characters, as encodeInOwnFont gives them)
// with `wordSpacing` (on the page, at `size`) after each space where the font does not add it
// by itself: a gap after a space of two-byte codes or of any code but 32, a wider gap where the
// font has no space.
export function spacedPieces(text, pieces, bytesPerCode, wordSpacing, size) {
  if (!wordSpacing || !(size > 0)) return pieces;
  const extra = (1000 * wordSpacing) / size;
  const characters = [...String(text)];
  return pieces.flatMap((piece, index) => {
    if (characters[index] !== ' ') return [piece];
    if (piece.gap !== undefined) return [{ gap: piece.gap + extra }];
    return takesWordSpacing(piece, bytesPerCode) ? [piece] : [piece, { gap: extra }];
  });
}

// The width of `pieces` at `size`, with `charSpacing` after each glyph (not after a gap) and
// `wordSpacing` after each code the font adds it to by itself (see takesWordSpacing).
export function piecesWidth(pieces, size, { charSpacing = 0, wordSpacing = 0, bytesPerCode = 2 } = {}) {
  return pieces.reduce((sum, piece) => {
    if (piece.gap !== undefined) return sum + (piece.gap / 1000) * size;
    const word = takesWordSpacing(piece, bytesPerCode) ? wordSpacing : 0;
    return sum + (piece.width / 1000) * size + charSpacing + word;
  }, 0);
}

function hexOfText(text) {
  let out = '';
  for (let i = 0; i < text.length; i += 1) out += text.charCodeAt(i).toString(16).padStart(4, '0').toUpperCase();
  return out;
}

// The ToUnicode CMap of `own` extended with `entries` ([code, character]) it lacks: the old text
// with new bfchar blocks before its end, or a CMap of its own when there was none.
export function extendedToUnicode(own, entries) {
  const width = 2 * own.bytesPerCode;
  const blocks = [];
  for (let at = 0; at < entries.length; at += 100) {
    const part = entries.slice(at, at + 100);
    const lines = part.map(
      ([code, character]) => `<${code.toString(16).padStart(width, '0').toUpperCase()}> <${hexOfText(character)}>`,
    );
    blocks.push(`${part.length} beginbfchar\n${lines.join('\n')}\nendbfchar\n`);
  }
  const added = blocks.join('');
  const old = own.toUnicode.bytes ? new TextDecoder('latin1').decode(own.toUnicode.bytes) : null;
  const end = old ? old.lastIndexOf('endcmap') : -1;
  if (old && end >= 0) return `${old.slice(0, end)}${added}${old.slice(end)}`;
  const space = own.bytesPerCode === 1 ? '<00> <FF>' : '<0000> <FFFF>';
  return (
    '/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n' +
    '/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n' +
    '/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n' +
    `1 begincodespacerange\n${space}\nendcodespacerange\n${added}` +
    'endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n'
  );
}

// Gives `font` (a font dictionary) a ToUnicode that names every code of `pieces` as the character
// it was chosen for (`text` and `pieces` in step), when its own lacks one. A simple font without
// any ToUnicode is read through its glyph names and keeps none.
export function mapNewCodes(context, font, own, text, pieces) {
  if (own.bytesPerCode === 1 && !own.toUnicode.bytes) return false;
  const entries = [];
  const seen = new Set();
  [...String(text)].forEach((character, k) => {
    const piece = pieces[k];
    if (piece.gap !== undefined || seen.has(piece.code)) return;
    seen.add(piece.code);
    if (own.toUnicode.map.get(piece.code) !== character) entries.push([piece.code, character]);
  });
  if (entries.length === 0) return false;
  const cmap = Uint8Array.from(extendedToUnicode(own, entries), (ch) => ch.charCodeAt(0) & 255);
  const stream = context.flateStream(cmap);
  // A second run of the build in this font replaces the map the first one wrote.
  if (own.toUnicode.written) context.assign(own.toUnicode.written, stream);
  else {
    own.toUnicode.written = context.register(stream);
    font.set(name('ToUnicode'), own.toUnicode.written);
  }
  // Later runs in this font see the codes mapped.
  for (const [code, character] of entries) own.toUnicode.map.set(code, character);
  own.toUnicode.bytes = cmap;
  return true;
}

// The font dictionary a page's resources name `key`, or null.
export function pageFont(context, page, key) {
  const resources = page.node.Resources();
  const fonts = resources && lookup(context, resources.get(name('Font')), PDFDict);
  const value = fonts?.get(name(key));
  const font = lookup(context, value, PDFDict);
  return font ? { font, ref: value instanceof PDFRef ? value : font } : null;
}

// The run's own fonts of one build of `pdf`: each font dictionary read once. `ownFontFor(page,
// key, text)` gives { key, own, pieces, font } when the font page's resources name `key` draws
// `text`, else { unusable: reason } (or "missing" with the `character` it lacks).
export function ownFontsOf(pdf) {
  const { context } = pdf;
  const read = new Map();
  return async function ownFontFor(page, key, text) {
    const found = pageFont(context, page, key);
    if (!found) return { unusable: 'resource' };
    if (!read.has(found.ref)) {
      read.set(
        found.ref,
        readOwnFont(context, found.font).catch((error) => {
          console.warn(`The font ${key} could not be read`, error);
          return { unusable: 'program' };
        }),
      );
    }
    const own = await read.get(found.ref);
    if (own.unusable) return own;
    const encoded = encodeInOwnFont(own, text);
    if (encoded.missing) return { unusable: 'missing', character: encoded.missing };
    return { key, own, pieces: encoded.pieces, font: found.font };
  };
}
