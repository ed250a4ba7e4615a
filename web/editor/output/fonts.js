// The fonts of one build of the writer: the standard 14 for text in Windows-1252, and the bundled
// Unicode faces (DejaVu) for any other text, embedded once per build and subset to the glyphs
// the build draws. No DOM here: the page, its writer worker and the Node tests share it.
import { lineOptions, shownWidth } from './new-text.js';
import { piecesWidth, showItems, spacedPieces } from './own-font.js';
import {
  PDFHexString,
  PDFOperator,
  PDFOperatorNames,
  PDFNumber,
  beginText,
  degrees,
  endText,
  popGraphicsState,
  pushGraphicsState,
  setCharacterSpacing,
  setCharacterSqueeze,
  setFillingColor,
  setFontAndSize,
  setTextMatrix,
  setWordSpacing,
} from '@cantoo/pdf-lib';
import { editLook, firstNonWinAnsi, fontForEdit } from '../core/font-names.js';

// The writer (pdf-lib 1.17) reads a subset as a stream of pieces; fontkit 3 writes one in a
// single piece. Parsed fonts are kept per byte array, so the coverage check and the writer parse
// a face once. A face of a collection (.ttc) is taken by its PostScript name: each face of one
// has a byte array of its own over the file's bytes (see faceBytes).
// The font engine is loaded with the first Unicode text: a save in the standard fonts never
// loads it.
const parsed = new WeakMap();
const collectionFaces = new WeakMap();
let fontEngine = null;

// The font engine (fontkit), loaded once, here only: the page's typed signatures load it through
// this module too, so the writer's worker never meets the page's module preloading.
export function loadFontEngine() {
  fontEngine ??= import('fontkit');
  return fontEngine;
}

export async function parsedFont(bytes) {
  const { create } = await loadFontEngine();
  let font = parsed.get(bytes);
  if (!font) {
    const postscriptName = collectionFaces.get(bytes);
    font = postscriptName ? create(bytes, postscriptName) : create(bytes);
    if (!font || typeof font.hasGlyphForCodePoint !== 'function') {
      throw new Error(`No face ${postscriptName ?? ''} in the font file`);
    }
    parsed.set(bytes, font);
  }
  return font;
}

// The bytes of one face of a font file: the file's own for a single font, a view of them that
// stands for the face named `postscriptName` for a collection ("ttcf").
export function faceBytes(bytes, postscriptName) {
  const collection = bytes.length >= 4 && String.fromCharCode(...bytes.subarray(0, 4)) === 'ttcf';
  if (!collection) return bytes;
  const view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  collectionFaces.set(view, postscriptName);
  return view;
}

function streamOf(encode) {
  const handlers = {};
  const stream = {
    on(event, handler) {
      handlers[event] = handler;
      return stream;
    },
  };
  queueMicrotask(() => {
    let bytes;
    try {
      bytes = encode();
    } catch (error) {
      handlers.error?.(error);
      return;
    }
    handlers.data?.(bytes);
    handlers.end?.();
  });
  return stream;
}

export const subsettingFontkit = {
  async create(bytes) {
    const font = await parsedFont(bytes);
    return new Proxy(font, {
      get(target, key) {
        if (key !== 'createSubset') {
          const value = Reflect.get(target, key, target);
          return typeof value === 'function' ? value.bind(target) : value;
        }
        return () => {
          const subset = target.createSubset();
          subset.encodeStream ??= () => streamOf(() => subset.encode());
          return subset;
        };
      },
    });
  },
};

// A character that no font at hand can draw.
export class MissingCharacter extends Error {
  constructor(character) {
    super(
      `No font can draw ${JSON.stringify(character)} (U+${character.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')})`,
    );
    this.character = character;
  }
}

// The first character of `text` that the parsed `font` has no glyph for, or null.
export function firstUncovered(font, text) {
  for (const character of text) {
    if (character === '\n' || character === '\r') continue;
    if (!font.hasGlyphForCodePoint(character.codePointAt(0))) return character;
  }
  return null;
}

// The bundled faces fetched from `base` (an address ending in "/"), each once for as long as the
// thread lives.
const fetched = new Map();
export function fontFilesFrom(base) {
  return (file) => {
    const url = new URL(file, base).href;
    let bytes = fetched.get(url);
    if (!bytes) {
      bytes = fetch(url).then(async (answer) => {
        if (!answer.ok) throw new Error(`Font ${file}: ${answer.status}`);
        return new Uint8Array(await answer.arrayBuffer());
      });
      // A failed fetch is tried again by the next build.
      bytes.catch(() => fetched.delete(url));
      fetched.set(url, bytes);
    }
    return bytes;
  };
}

// Six capital letters that stand for `key` (FNV-1a of its text).
export function subsetTag(key) {
  let hash = 0x811c9dc5;
  for (const character of key) hash = Math.imul(hash ^ character.codePointAt(0), 0x01000193) >>> 0;
  let tag = '';
  for (let i = 0; i < 6; i += 1) {
    tag += String.fromCharCode(65 + (hash % 26));
    hash = Math.floor(hash / 26) ^ Math.imul(hash, 31);
    hash >>>= 0;
  }
  return tag;
}

// A slanted face stands in for the italic the bundled fonts lack.
const SLANT = degrees(12);
// New text within this much of the run's width is fitted to it, so a justified line keeps its
// edges; anything longer or shorter keeps its natural width. New text within this much of the
// old text's length keeps the run's character spacing and horizontal scaling.
const FIT = 0.15;
// The writer's own line spacing, for a text box that records none.
const WRITER_LINE_HEIGHT = 24;

// The run's character spacing, word spacing and horizontal scaling that retyped text keeps:
// those the run's old glyphs were shown with (`spacing`, from their removal: word spacing only
// where their font took it) while the new text is close in length to the old; none otherwise.
// Spacing is on the page, in points; scaling a factor.
export function keptSpacing(edit, spacing) {
  const none = { charSpacing: 0, wordSpacing: 0, scale: 1 };
  if (edit.kind !== 'replacement' || !spacing || typeof edit.originalText !== 'string') return none;
  const before = [...edit.originalText].length;
  const after = [...edit.text].length;
  if (before === 0 || Math.abs(after - before) > FIT * before) return none;
  const finite = (value) => (Number.isFinite(value) ? value : 0);
  const scale = Number.isFinite(spacing.scale) && spacing.scale > 0 ? spacing.scale : 1;
  return { charSpacing: finite(spacing.charSpacing), wordSpacing: finite(spacing.wordSpacing), scale };
}

// `text` cut after each of its spaces ("ab cd" → "ab ", "cd"): the pieces a font that takes no
// word spacing by itself is drawn in, each placed after the previous one's width and spacing.
function cutAfterSpaces(text) {
  return text.split(/(?<= )/);
}

const spacesIn = (text) => [...text].filter((character) => character === ' ').length;

// The pieces of `line` by the font that draws each character: `fontOf(character)` gives a key,
// or null when no font draws it. Gives [{ key, text }] in order, or throws MissingCharacter.
export function splitByFont(line, fontOf) {
  const pieces = [];
  for (const character of line) {
    const key = fontOf(character);
    if (key === null) throw new MissingCharacter(character);
    if (pieces.length && pieces.at(-1).key === key) pieces.at(-1).text += character;
    else pieces.push({ key, text: character });
  }
  return pieces;
}

// The fonts of one build of `pdf`. `loadFontFile(file)` gives the bytes of a bundled face.
// `system` (in the shell) gives installed faces for some edits: { faces: Map key → { bytes,
// postscriptName, style }, plans: Map edit id → { named: key | null, fallbacks: [[text, key]] } }
// (see system-fonts.js). An edit with a plan is drawn in its named face, or else the standard or
// bundled face, each character that face lacks in the plan's face for it.
export function buildFonts(pdf, loadFontFile, system = null) {
  const embedded = new Map();
  let registered = false;
  const embed = (key, make) => {
    let font = embedded.get(key);
    if (!font) {
      font = make();
      embedded.set(key, font);
    }
    return font;
  };
  // Embedded subset to the glyphs the build draws, under a subset tag as readers expect
  // ("ABCDEF+Carlito").
  const embedUnicode = (key, bytes) => {
    if (!registered) {
      pdf.registerFontkit(subsettingFontkit);
      registered = true;
    }
    return embed(key, async () => {
      const { postscriptName } = await parsedFont(bytes);
      const name = `${subsetTag(key)}+${String(postscriptName || 'Font').replace(/[^\x21-\x7e]|[()<>[\]{}/%#]/g, '')}`;
      return pdf.embedFont(bytes, { subset: true, customName: name });
    });
  };

  // The look's own face: { font, slant, draws(character) }. `checked`: the text must be all
  // drawn by it.
  // `wordSpaced`: the face's codes take word spacing by themselves (a standard font's single-byte
  // space); the Unicode faces are written in two-byte codes, which never do. `width(text, size)`:
  // how far the text moves the pen as the writer shows it.
  async function lookFont(edit, checked) {
    const choice = fontForEdit(edit);
    if (choice.kind === 'standard') {
      const font = await embed(choice.name, () => pdf.embedStandardFont(choice.name));
      return {
        font,
        slant: false,
        wordSpaced: true,
        width: (text, size) => shownWidth(font, text, size),
        draws: (character) => firstNonWinAnsi(character) === null,
      };
    }
    // Without the bundled face at hand no font can draw the text.
    let bytes = null;
    try {
      bytes = loadFontFile ? await loadFontFile(choice.file) : null;
    } catch (error) {
      console.warn(`The bundled face ${choice.file} could not be read`, error);
    }
    if (!bytes) {
      if (checked) throw new MissingCharacter(firstNonWinAnsi(edit.text));
      return { font: null, slant: false, wordSpaced: false, width: () => 0, draws: () => false };
    }
    const parsedFace = await parsedFont(bytes);
    if (checked) {
      const missing = firstUncovered(parsedFace, edit.text);
      if (missing !== null) throw new MissingCharacter(missing);
    }
    const font = await embedUnicode(choice.file, bytes);
    return {
      font,
      slant: choice.slant,
      wordSpaced: false,
      width: (text, size) => font.widthOfTextAtSize(text, size),
      draws: (character) => parsedFace.hasGlyphForCodePoint(character.codePointAt(0)),
    };
  }

  // Each installed face's bytes, once per build: a collection's faces each have their own.
  const faceViews = new Map();
  async function systemFont(key, italic) {
    const face = system.faces.get(key);
    if (!face?.bytes) throw new Error(`No bytes for the installed face ${key}`);
    if (!faceViews.has(key)) faceViews.set(key, faceBytes(face.bytes, face.postscriptName));
    const bytes = faceViews.get(key);
    const parsedFace = await parsedFont(bytes);
    const font = await embedUnicode(`system:${key}`, bytes);
    return {
      font,
      slant: italic && !/italic|oblique/i.test(face.style ?? ''),
      wordSpaced: false,
      width: (text, size) => font.widthOfTextAtSize(text, size),
      draws: (character) => parsedFace.hasGlyphForCodePoint(character.codePointAt(0)),
    };
  }

  async function fontFor(edit) {
    const { font, slant } = await lookFont(edit, true);
    return { font, slant };
  }

  // The faces that draw an edit's text: the first stands for the whole, the others for the
  // characters it lacks.
  async function facesFor(edit) {
    const plan = system?.plans.get(edit.id);
    if (!plan) {
      const only = await lookFont(edit, true);
      return { first: only, byCharacter: null };
    }
    const italic = editLook(edit).italic;
    const first = plan.named ? await systemFont(plan.named, italic) : await lookFont(edit, false);
    const fallback = new Map();
    for (const [text, key] of plan.fallbacks ?? []) for (const character of text) fallback.set(character, key);
    const faces = new Map([['first', first]]);
    for (const key of new Set(fallback.values())) faces.set(key, await systemFont(key, italic));
    const keyOf = (character) => {
      if (first.font && first.draws(character)) return 'first';
      return fallback.get(character) ?? null;
    };
    return { first, byCharacter: { faces, keyOf } };
  }

  // The squeeze (horizontal scaling in percent, or null for none) that fits a retyped line of
  // `natural` width (already scaled by `scale`) to its run's width when the two are close.
  function squeezeFor(edit, natural, scale, lines = 1) {
    let squeeze = scale !== 1 ? 100 * scale : null;
    if (edit.kind === 'replacement' && lines === 1 && edit.width > 0) {
      const ratio = natural > 0 ? edit.width / natural : 1;
      if (Math.abs(ratio - 1) <= FIT && Math.abs(ratio - 1) > 0.005) squeeze = 100 * scale * ratio;
    }
    return squeeze;
  }

  // Draws a retyped run's text in the run's own font, at its baseline: `own` is what
  // own-font.js found ({ key, own, pieces }), the codes shown with that font resource.
  // Word spacing is set for a font of one-byte codes, whose code 32 takes it, and stands as a gap
  // after each other space (see spacedPieces).
  function drawOwnText(page, edit, [x0, y0], color, spacing, { key, own, pieces }) {
    const { charSpacing, wordSpacing, scale } = keptSpacing(edit, spacing);
    const { bytesPerCode } = own;
    const spaced = spacedPieces(edit.text, pieces, bytesPerCode, wordSpacing, edit.size);
    const natural = piecesWidth(spaced, edit.size, { charSpacing, wordSpacing, bytesPerCode }) * scale;
    const squeeze = squeezeFor(edit, natural, scale);
    const items = showItems(spaced, bytesPerCode).map((item) =>
      typeof item === 'number' ? PDFNumber.of(item) : PDFHexString.of(item),
    );
    page.pushOperators(
      pushGraphicsState(),
      beginText(),
      setFontAndSize(key, edit.size),
      setFillingColor(color),
      ...(charSpacing ? [setCharacterSpacing(charSpacing)] : []),
      ...(wordSpacing && bytesPerCode === 1 ? [setWordSpacing(wordSpacing)] : []),
      ...(squeeze !== null ? [setCharacterSqueeze(squeeze)] : []),
      setTextMatrix(1, 0, 0, 1, edit.x + x0, edit.y + y0),
      PDFOperator.of(PDFOperatorNames.ShowTextAdjusted, [page.doc.context.obj(items)]),
      endText(),
      popGraphicsState(),
    );
  }

  // Draws the edit's text at its baseline, in the font its look asks for. A retyped run whose
  // new text is close to the old one in width is fitted to the run's width; one close to it in
  // length keeps the run's character spacing and scaling (`spacing`, see keptSpacing). `own`,
  // when given, draws it in the run's own font (see drawOwnText).
  async function drawText(page, edit, [x0, y0], color, spacing = null, own = null) {
    if (own) {
      drawOwnText(page, edit, [x0, y0], color, spacing, own);
      return;
    }
    const { first, byCharacter } = await facesFor(edit);
    const { charSpacing, wordSpacing, scale } = keptSpacing(edit, spacing);
    const lines = String(edit.text).split(/\r\n|\r|\n/);
    // Word spacing in a face of two-byte codes: its words are placed one by one.
    const wordByWord = wordSpacing !== 0 && !first.wordSpaced;
    // Each line in pieces, each piece in the face that draws it; a face that takes no word spacing
    // by itself has a piece for each word.
    const pieced = lines.map((line) =>
      (byCharacter
        ? splitByFont(line, byCharacter.keyOf).map(({ key, text }) => ({ face: byCharacter.faces.get(key), text }))
        : [{ face: first, text: line }]
      ).flatMap((piece) =>
        wordSpacing && !piece.face.wordSpaced
          ? cutAfterSpaces(piece.text).map((text) => ({ ...piece, text }))
          : [piece],
      ),
    );
    const widthOf = ({ face, text }) =>
      face.width(text, edit.size) + charSpacing * [...text].length + wordSpacing * spacesIn(text);
    const natural = pieced[0].reduce((sum, piece) => sum + widthOf(piece), 0) * scale;
    const squeeze = squeezeFor(edit, natural, scale, lines.length);
    const across = (squeeze ?? 100) / 100;
    const state = [
      ...(squeeze !== null ? [setCharacterSqueeze(squeeze)] : []),
      ...(wordSpacing ? [setWordSpacing(wordSpacing)] : []),
    ];
    if (state.length) page.pushOperators(pushGraphicsState(), ...state);
    const x = edit.x + x0;
    const y = edit.y + y0;
    if (!byCharacter && !wordByWord) {
      // One face for the whole text: the writer lays out its lines itself.
      const options = { x, y, size: edit.size, font: first.font, color, ...lineOptions(edit) };
      if (first.slant) options.ySkew = SLANT;
      if (charSpacing) options.characterSpacing = charSpacing;
      page.drawText(edit.text, options);
    } else {
      const lineHeight = lineOptions(edit).lineHeight ?? WRITER_LINE_HEIGHT;
      pieced.forEach((pieces, row) => {
        let pen = 0;
        for (const piece of pieces) {
          const options = { x: x + pen, y: y - row * lineHeight, size: edit.size, font: piece.face.font, color };
          if (piece.face.slant) options.ySkew = SLANT;
          if (charSpacing) options.characterSpacing = charSpacing;
          page.drawText(piece.text, options);
          pen += widthOf(piece) * across;
        }
      });
    }
    if (state.length) page.pushOperators(popGraphicsState());
  }

  return { fontFor, drawText };
}
