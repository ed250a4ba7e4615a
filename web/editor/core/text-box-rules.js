// Pure rules of typed text: the look of a new text box (family, bold, italic) as one of the
// standard 14 fonts and as a CSS font, its lines and their spacing, the word under a point of a
// run, and where a dragged box lands. No DOM here: the typing commands, the overlay and the
// writer apply them.

export const FAMILIES = ['sans', 'serif', 'mono'];
// Lines of a new text box are this many times its size apart.
export const LINE_SPACING = 1.2;

const STANDARD = {
  sans: ['Helvetica', 'Helvetica-Bold', 'Helvetica-Oblique', 'Helvetica-BoldOblique'],
  serif: ['Times-Roman', 'Times-Bold', 'Times-Italic', 'Times-BoldItalic'],
  mono: ['Courier', 'Courier-Bold', 'Courier-Oblique', 'Courier-BoldOblique'],
};

const CSS_FAMILIES = {
  sans: 'Helvetica, Arial, "Liberation Sans", sans-serif',
  serif: '"Times New Roman", Times, "Liberation Serif", serif',
  mono: '"Courier New", Courier, "Liberation Mono", monospace',
};

// The family of a record: one of FAMILIES, sans for a record without one (or an unknown one).
export function familyOf(edit) {
  return FAMILIES.includes(edit?.family) ? edit.family : 'sans';
}

// The standard 14 font name that draws `edit` ({ family, bold, italic }, each optional).
export function standardFontName(edit) {
  const index = (edit?.bold === true ? 1 : 0) + (edit?.italic === true ? 2 : 0);
  return STANDARD[familyOf(edit)][index];
}

// The CSS font of `edit` on screen: { family, weight, style }.
export function cssFont(edit) {
  return {
    family: CSS_FAMILIES[familyOf(edit)],
    weight: edit?.bold === true ? '700' : '400',
    style: edit?.italic === true ? 'italic' : 'normal',
  };
}

// The lines of a typed text: split at every line feed, carriage return (alone or before a line
// feed) and form feed, as the writer splits them.
export function textLines(text) {
  return String(text).split(/\r\n|\r|\n|\f/);
}

export function lineHeightFor(size) {
  return Math.round(LINE_SPACING * size * 100) / 100;
}

// Whether `character` separates words.
function isSpace(character) {
  return /\s/u.test(character);
}

// The word of `text` at character `index` (0 ≤ index ≤ length), as { start, end, word }: the
// longest stretch without white space around it. At a space, the word just before it, else the
// one just after it; null when the text has no word at all.
export function wordAt(text, index) {
  const chars = Array.from(String(text));
  if (!chars.some((c) => !isSpace(c))) return null;
  let at = Math.max(0, Math.min(Math.floor(index), chars.length - 1));
  if (isSpace(chars[at])) {
    // A space right after a word belongs to it; otherwise the next word, else the last one.
    let ahead = at;
    while (ahead < chars.length && isSpace(chars[ahead])) ahead += 1;
    let back = at;
    while (back >= 0 && isSpace(chars[back])) back -= 1;
    if (at > 0 && back === at - 1) at = back;
    else at = ahead < chars.length ? ahead : back;
  }
  let start = at;
  while (start > 0 && !isSpace(chars[start - 1])) start -= 1;
  let end = at + 1;
  while (end < chars.length && !isSpace(chars[end])) end += 1;
  // Offsets in UTF-16 units, as fields and strings count them.
  const before = chars.slice(0, start).join('');
  const word = chars.slice(start, end).join('');
  return { start: before.length, end: before.length + word.length, word };
}

// The character of `text` under a point at `fraction` (0 at the run's left edge, 1 at its right)
// of the run's width, when the run's glyphs are `measure(piece)` wide in proportion: the index of
// the character whose box holds the point.
export function indexAtFraction(text, fraction, measure) {
  const total = measure(text);
  if (!(total > 0)) return 0;
  const wanted = Math.max(0, Math.min(1, fraction)) * total;
  const chars = Array.from(String(text));
  let offset = 0;
  let units = 0;
  for (const c of chars) {
    const next = offset + measure(c);
    if (wanted < next) return units;
    offset = next;
    units += c.length;
  }
  return Math.max(0, String(text).length - 1);
}

// The replacement that picks only the word `span` ({ start, end, word }) of the run `target`:
// its box is the word's share of the run's box, the widths in proportion to `measure`.
export function wordTarget(target, span, measure) {
  const total = measure(target.text);
  const ratio = total > 0 ? target.width / total : 0;
  const left = measure(target.text.slice(0, span.start)) * ratio;
  const width = measure(span.word) * ratio;
  return {
    ...target,
    id: `${target.id}:${span.start}-${span.end}`,
    text: span.word,
    x: target.x + left,
    width: Math.max(width, 0.35 * target.size),
  };
}

// Where a text box dragged by (dx, dy) PDF units lands: moved, and kept with its start on the
// page ({ x, y } page size).
export function movedBox(edit, dx, dy, pageSize) {
  const clamp = (value, max) => Math.max(0, Math.min(max, value));
  return { x: clamp(edit.x + dx, pageSize.x), y: clamp(edit.y + dy, pageSize.y) };
}
