// The fonts of one build of the writer: the standard 14 for text in Windows-1252, and the bundled
// Unicode faces (DejaVu) for any other text, embedded once per build and subset to the glyphs
// the build draws. No DOM here: the page, its writer worker and the Node tests share it.
import { lineOptions } from './new-text.js';
import { degrees, popGraphicsState, pushGraphicsState, setCharacterSqueeze } from '@cantoo/pdf-lib';
import { firstNonWinAnsi, fontForEdit } from '../core/font-names.js';

// The writer (pdf-lib 1.17) reads a subset as a stream of pieces; fontkit 3 writes one in a
// single piece. Parsed fonts are kept per byte array, so the coverage check and the writer parse
// a face once.
// The font engine is loaded with the first Unicode text: a save in the standard fonts never
// loads it.
const parsed = new WeakMap();
let fontEngine = null;

// The font engine (fontkit), loaded once, here only: the page's typed signatures load it through
// this module too, so the writer's worker never meets the page's module preloading.
export function loadFontEngine() {
  fontEngine ??= import('fontkit');
  return fontEngine;
}

async function parsedFont(bytes) {
  const { create } = await loadFontEngine();
  let font = parsed.get(bytes);
  if (!font) {
    font = create(bytes);
    parsed.set(bytes, font);
  }
  return font;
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

// A slanted face stands in for the italic the bundled fonts lack.
const SLANT = degrees(12);
// New text within this much of the run's width is fitted to it, so a justified line keeps its
// edges; anything longer or shorter keeps its natural width.
const FIT = 0.15;

// The fonts of one build of `pdf`. `loadFontFile(file)` gives the bytes of a bundled face.
export function buildFonts(pdf, loadFontFile) {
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

  async function fontFor(edit) {
    const choice = fontForEdit(edit);
    if (choice.kind === 'standard') {
      return { font: await embed(choice.name, () => pdf.embedStandardFont(choice.name)), slant: false };
    }
    // Without the bundled face at hand no font can draw the text.
    let bytes = null;
    try {
      bytes = loadFontFile ? await loadFontFile(choice.file) : null;
    } catch (error) {
      console.warn(`The bundled face ${choice.file} could not be read`, error);
    }
    if (!bytes) throw new MissingCharacter(firstNonWinAnsi(edit.text));
    const missing = firstUncovered(await parsedFont(bytes), edit.text);
    if (missing !== null) throw new MissingCharacter(missing);
    if (!registered) {
      pdf.registerFontkit(subsettingFontkit);
      registered = true;
    }
    const font = await embed(choice.file, () => pdf.embedFont(bytes, { subset: true }));
    return { font, slant: choice.slant };
  }

  // Draws the edit's text at its baseline, in the font its look asks for. A retyped run whose
  // new text is close to the old one in width is fitted to the run's width.
  async function drawText(page, edit, [x0, y0], color) {
    const { font, slant } = await fontFor(edit);
    const options = { x: edit.x + x0, y: edit.y + y0, size: edit.size, font, color, ...lineOptions(edit) };
    if (slant) options.ySkew = SLANT;
    let squeeze = null;
    if (edit.kind === 'replacement' && !edit.text.includes('\n') && edit.width > 0) {
      const natural = font.widthOfTextAtSize(edit.text, edit.size);
      const ratio = natural > 0 ? edit.width / natural : 1;
      if (Math.abs(ratio - 1) <= FIT && Math.abs(ratio - 1) > 0.005) squeeze = 100 * ratio;
    }
    if (squeeze !== null) page.pushOperators(pushGraphicsState(), setCharacterSqueeze(squeeze));
    page.drawText(edit.text, options);
    if (squeeze !== null) page.pushOperators(popGraphicsState());
  }

  return { fontFor, drawText };
}
