// Following the graphics and text state through a content stream's operations (content-tokens.js)
// to find where every shown glyph lands on the page: q/Q, cm, BT/ET, Tm, Td, TD, T*, TL, Tc, Tw,
// Tz, Ts, Tr, Tf and the show operations Tj, TJ, ' and ", and form XObjects painted with Do.
//
// Matrices are [a, b, c, d, e, f] as PDF writes them; a point (x, y) maps to
// (a·x + c·y + e, b·x + d·y + f), and multiply(m, n) is "m, then n".
//
// The fonts come from `env.font(name)`, a font's measures or null when they are unknown:
// { decode(bytes) → [{ start, end, width, space }] } splits a string into its character codes
// (byte ranges), each with its width in text space (glyph width / 1000 for most fonts; Type 3
// widths through their font matrix) and whether word spacing applies to it (a single-byte code
// 32), and `wordSpaced`, true when word spacing can apply to any of its codes at all (a simple
// font; never a composite font of two-byte codes). A font that writes vertically is given as
// unknown.

export const IDENTITY = Object.freeze([1, 0, 0, 1, 0, 0]);

export function multiply(m, n) {
  return [
    m[0] * n[0] + m[1] * n[2],
    m[0] * n[1] + m[1] * n[3],
    m[2] * n[0] + m[3] * n[2],
    m[2] * n[1] + m[3] * n[3],
    m[4] * n[0] + m[5] * n[2] + n[4],
    m[4] * n[1] + m[5] * n[3] + n[5],
  ];
}

export function transformPoint(m, x, y) {
  return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
}

// Whether glyphs drawn with the rendering matrix `m` stand upright and unmirrored on the page:
// no turn or slant beyond a hair, both axes pointing their usual way.
export function isUpright(m) {
  const scale = Math.max(Math.abs(m[0]), Math.abs(m[3]), 1e-9);
  return m[0] > 0 && m[3] > 0 && Math.abs(m[1]) < 0.01 * scale && Math.abs(m[2]) < 0.01 * scale;
}

// Where within a glyph's box its place is taken: half its advance across, this far up from the
// baseline (in units of the font size).
const MIDDLE_HEIGHT = 0.3;
// How far a glyph's box reaches below and above its baseline (in units of the font size) where
// the font does not say (`font.ascent`, `font.descent`): most faces' descenders and capitals with
// accents.
const DESCENT = 0.25;
const ASCENT = 0.95;
const MAX_FORM_DEPTH = 8;

// The page-space bounds [x0, y0, x1, y1] of the text-space box x0…x1 × y0…y1 drawn with `page`.
// Each page coordinate is a sum of one term in x and one in y, so its least and greatest values
// over the box's corners are the sums of each term's least and greatest.
function glyphBounds(page, x0, x1, y0, y1) {
  const [a, b, c, d, e, f] = page;
  const ax0 = a * x0;
  const ax1 = a * x1;
  const cy0 = c * y0;
  const cy1 = c * y1;
  const bx0 = b * x0;
  const bx1 = b * x1;
  const dy0 = d * y0;
  const dy1 = d * y1;
  return [
    Math.min(ax0, ax1) + Math.min(cy0, cy1) + e,
    Math.min(bx0, bx1) + Math.min(dy0, dy1) + f,
    Math.max(ax0, ax1) + Math.max(cy0, cy1) + e,
    Math.max(bx0, bx1) + Math.max(dy0, dy1) + f,
  ];
}

function numbers(operands, count) {
  if (operands.length < count) return null;
  const values = operands.slice(-count);
  return values.every((value) => typeof value === 'number' && Number.isFinite(value)) ? values : null;
}

function initialState(ctm) {
  return {
    ctm,
    charSpacing: 0,
    wordSpacing: 0,
    scale: 1,
    leading: 0,
    font: null,
    fontName: null,
    fontSize: 0,
    render: 0,
    rise: 0,
  };
}

// Walks `ops` (an iterable of operations) and calls `onShow(show)` for every show operation, in
// order. `show`: { operation, depth (0 on the page, 1 and more inside form XObjects), known
// (false when the font's measures are unknown or the text position was lost to such a font
// earlier in the text object), origin (where the operation starts on the page, when known),
// state (the text state it was shown with: fontSize, charSpacing, wordSpacing, scale, render,
// fontName: the font resource's name, wordSpaced: whether its font takes word spacing at all),
// glyphs: [{ element (index in a TJ array; 0 for the others), start, end (byte range in that
// string), width, space, advance (text-space move, before the text matrix), x, y (the glyph's
// middle on the page), left, baseline (its origin on the page), size (its font size on the
// page), upright, bounds ([x0, y0, x1, y1] on the page: its advance across, from below its
// baseline to above its capitals) }], extent (the bounds of all its glyphs together, null when
// it shows none or its font is unknown) }.
// `env.form(name)`, when given, gives a form XObject { operations, matrix, env } or null.
// `budget` ({ left }), when given, bounds the operations walked, forms included: once it is spent
// the walk stops and sets `budget.spent`, so a stream that draws forms within forms many times
// over ends instead of running on.
export function walkText(ops, env, onShow, { ctm = IDENTITY, depth = 0, budget = null } = {}) {
  let state = initialState(ctm);
  const saved = [];
  let tm = IDENTITY;
  let tlm = IDENTITY;
  // The text position is unknown after a show in a font whose measures are unknown.
  let lost = false;

  const moveLine = (tx, ty) => {
    tlm = multiply([1, 0, 0, 1, tx, ty], tlm);
    tm = tlm;
  };

  const show = (operation, elements) => {
    const { font, fontSize, charSpacing, wordSpacing, scale, rise } = state;
    const known = !lost && font !== null;
    const origin = lost ? null : transformPoint(multiply(tm, state.ctm), 0, rise);
    const shown = (extent) => ({
      operation,
      depth,
      known,
      origin,
      extent,
      state: {
        fontSize,
        charSpacing,
        wordSpacing,
        scale,
        render: state.render,
        fontName: state.fontName,
        wordSpaced: Boolean(font?.wordSpaced),
      },
    });
    if (known) {
      // Glyph space to the page: the font's size and scale, then the pen's move along the line
      // (tx, text space), then the text matrix and the CTM (`page`, taken once per operation).
      const page = multiply(tm, state.ctm);
      const across = fontSize * scale;
      const ascent = font.ascent ?? ASCENT;
      const descent = font.descent ?? DESCENT;
      const low = rise - descent * fontSize;
      const high = rise + ascent * fontSize;
      // The pen's moves first, and the span the glyphs take along the line: the operation's extent
      // on the page. Most walks look at the glyphs of a few operations only, so the glyphs
      // themselves are laid out when they are first asked for.
      const decoded = elements.map((element) =>
        typeof element !== 'number' && element instanceof Uint8Array ? font.decode(element) : null,
      );
      // Each code with its element and the pen's place and move along the line (text space).
      const codes = [];
      const elementOf = [];
      const starts = [];
      const advances = [];
      let tx = 0;
      let least = Infinity;
      let most = -Infinity;
      elements.forEach((element, index) => {
        if (typeof element === 'number') {
          tx += (-element / 1000) * across;
          return;
        }
        for (const code of decoded[index] ?? []) {
          const advance = (code.width * fontSize + charSpacing + (code.space ? wordSpacing : 0)) * scale;
          const far = tx + code.width * across;
          least = Math.min(least, tx, far);
          most = Math.max(most, tx, far);
          codes.push(code);
          elementOf.push(index);
          starts.push(tx);
          advances.push(advance);
          tx += advance;
        }
      });
      // The glyphs' middles (see MIDDLE_HEIGHT) lie in it too, whatever the font says of its height.
      const middle = MIDDLE_HEIGHT * fontSize + rise;
      const extent =
        least > most ? null : glyphBounds(page, least, most, Math.min(low, middle), Math.max(high, middle));
      tm = multiply([1, 0, 0, 1, tx, 0], tm);
      const layOut = () => {
        const upright = isUpright(multiply([across, 0, 0, fontSize, 0, rise], page));
        const size = Math.hypot(fontSize * page[2], fontSize * page[3]);
        return codes.map((code, i) => {
          const at = starts[i];
          const centre = at + (code.width / 2) * across;
          return {
            start: code.start,
            end: code.end,
            width: code.width,
            space: code.space,
            element: elementOf[i],
            advance: advances[i],
            x: page[0] * centre + page[2] * middle + page[4],
            y: page[1] * centre + page[3] * middle + page[5],
            left: page[0] * at + page[2] * rise + page[4],
            baseline: page[1] * at + page[3] * rise + page[5],
            size,
            upright,
            bounds: glyphBounds(page, at, at + code.width * across, low, high),
          };
        });
      };
      let laidOutGlyphs = null;
      onShow(
        Object.defineProperty(shown(extent), 'glyphs', {
          enumerable: true,
          get: () => (laidOutGlyphs ??= layOut()),
        }),
      );
      return;
    }
    lost = true;
    onShow({ ...shown(null), glyphs: [] });
  };

  for (const operation of ops) {
    if (budget) {
      budget.left -= 1;
      if (budget.left < 0) {
        budget.spent = true;
        return;
      }
    }
    const { op, operands } = operation;
    switch (op) {
      case 'q':
        saved.push({ ...state });
        break;
      case 'Q':
        if (saved.length > 0) state = saved.pop();
        break;
      case 'cm': {
        const m = numbers(operands, 6);
        if (m) state.ctm = multiply(m, state.ctm);
        break;
      }
      case 'BT':
        tm = IDENTITY;
        tlm = IDENTITY;
        lost = false;
        break;
      case 'Tm': {
        const m = numbers(operands, 6);
        if (m) {
          tm = m;
          tlm = m;
          lost = false;
        }
        break;
      }
      case 'Td':
      case 'TD': {
        const m = numbers(operands, 2);
        if (m) {
          if (op === 'TD') state.leading = -m[1];
          moveLine(m[0], m[1]);
        }
        break;
      }
      case 'T*':
        moveLine(0, -state.leading);
        break;
      case 'TL':
      case 'Tc':
      case 'Tw':
      case 'Tz':
      case 'Ts':
      case 'Tr': {
        const m = numbers(operands, 1);
        if (!m) break;
        const [value] = m;
        if (op === 'TL') state.leading = value;
        else if (op === 'Tc') state.charSpacing = value;
        else if (op === 'Tw') state.wordSpacing = value;
        else if (op === 'Tz') state.scale = value / 100;
        else if (op === 'Ts') state.rise = value;
        else state.render = value;
        break;
      }
      case 'Tf': {
        const name = operands.at(-2)?.name;
        const size = operands.at(-1);
        if (name === undefined || typeof size !== 'number') break;
        state.fontName = name;
        state.font = env.font(name) ?? null;
        state.fontSize = size;
        break;
      }
      case 'Tj':
        if (operands.at(-1) instanceof Uint8Array) show(operation, [operands.at(-1)]);
        break;
      case "'":
        moveLine(0, -state.leading);
        if (operands.at(-1) instanceof Uint8Array) show(operation, [operands.at(-1)]);
        break;
      case '"': {
        const [aw, ac, text] = operands.slice(-3);
        if (typeof aw !== 'number' || typeof ac !== 'number' || !(text instanceof Uint8Array)) break;
        state.wordSpacing = aw;
        state.charSpacing = ac;
        moveLine(0, -state.leading);
        show(operation, [text]);
        break;
      }
      case 'TJ':
        if (Array.isArray(operands.at(-1))) show(operation, operands.at(-1));
        break;
      case 'Do': {
        const name = operands.at(-1)?.name;
        if (name === undefined || !env.form || depth >= MAX_FORM_DEPTH) break;
        const form = env.form(name);
        if (!form) break;
        walkText(form.operations, form.env, onShow, {
          ctm: multiply(form.matrix ?? IDENTITY, state.ctm),
          depth: depth + 1,
          budget,
        });
        if (budget?.spent) return;
        break;
      }
      default:
    }
  }
}
