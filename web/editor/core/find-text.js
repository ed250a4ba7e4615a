// Finding text: a page's text items joined into one searchable text, case and accents folded
// away, and the matches of a query in it, each with the pieces of the items it covers. No DOM and
// no engine here: the items are the engine's text items ({ str, hasEOL, transform, width }).

// One character of the original text folded for comparison: lower case, compatibility forms
// ("ﬁ" → "fi") and without combining marks ("á" → "a", "ñ" → "n"). May give several characters
// or none.
// Plain ASCII, nearly all of most documents, is folded without the Unicode machinery; other
// characters once each.
const folds = new Map();
const FOLDS_KEPT = 8192;

export function foldCharacter(character) {
  const code = character.charCodeAt(0);
  if (code < 128 && character.length === 1)
    return code >= 65 && code <= 90 ? String.fromCharCode(code + 32) : character;
  let folded = folds.get(character);
  if (folded === undefined) {
    folded = character.toLowerCase().normalize('NFKD').replace(/\p{M}/gu, '');
    if (folds.size < FOLDS_KEPT) folds.set(character, folded);
  }
  return folded;
}

function isSpace(character) {
  const code = character.charCodeAt(0);
  if (code < 128) return code === 32 || (code >= 9 && code <= 13);
  return SPACE.test(character);
}

// A query folded as the page texts are: letters folded, white space of any kind and length as one
// space, none at the ends. Hyphens typed stay hyphens.
export function foldQuery(query) {
  let folded = '';
  for (const character of String(query)) folded += foldCharacter(character);
  return folded.replace(/\s+/gu, ' ').trim();
}

const HYPHENS = new Set(['-', '\u2010', '\u2011']);
const LETTER = /\p{L}/u;
const SPACE = /\s/u;

// The searchable text of a page. `text`: the folded text; `sources[i]`: where its character i came
// from, as [item index, character index in the item's string], or null for a space put between
// items. Items are joined in the engine's order; an item that ends a line (hasEOL) is followed by
// a space, unless the line ends with a hyphen after a letter and the next line goes on with a
// letter: the hyphen is then left out and the word joined ("re-" + "turn" → "return"). A soft
// hyphen is always left out. Runs of white space are one space.
// With `sources: false` only the text is made (a page without a match never needs the rest).
export function pageSearchText(items, { sources: withSources = true } = {}) {
  let text = '';
  const sources = [];
  const push = (character, source) => {
    if (character === ' ' && (text === '' || text.endsWith(' '))) return;
    text += character;
    if (withSources) sources.push(source);
  };
  const dropLast = () => {
    text = text.slice(0, -1);
    return withSources ? sources.pop() : [0, 0];
  };
  // A hyphen held back at the end of a line until the next line's first letter shows whether it
  // joins a word; whether the last character seen (spaces aside) was a soft hyphen.
  let heldHyphen = null;
  let softHyphenLast = false;
  const endLine = () => {
    if (text.endsWith(' ')) dropLast();
    if (softHyphenLast) return;
    const last = text.at(-1);
    const before = text.at(-2);
    if (last && HYPHENS.has(last) && before && LETTER.test(before)) {
      heldHyphen = dropLast();
      return;
    }
    push(' ', null);
  };
  items.forEach((item, itemIndex) => {
    const str = typeof item?.str === 'string' ? item.str : '';
    let offset = 0;
    for (const character of str) {
      const at = [itemIndex, offset];
      offset += character.length;
      if (isSpace(character)) {
        if (!heldHyphen) push(' ', null);
        continue;
      }
      if (heldHyphen) {
        if (!LETTER.test(character)) {
          push('-', heldHyphen);
          push(' ', null);
        }
        heldHyphen = null;
      }
      softHyphenLast = character === '\u00ad';
      if (softHyphenLast) continue;
      for (const folded of foldCharacter(character)) push(folded, at);
    }
    // Items within a line run on as they are (PDF.js gives the spaces between words as items or
    // within them); the end of a line is a space or a joint.
    if (item?.hasEOL) endLine();
  });
  if (heldHyphen) push('-', heldHyphen);
  if (text.endsWith(' ')) dropLast();
  return { text, sources };
}

// Every match of the folded query in a page's search text, in text order, without overlaps:
// [{ start, end }] over `text`.
export function findInText(text, foldedQuery) {
  const matches = [];
  if (!foldedQuery) return matches;
  let from = 0;
  for (;;) {
    const at = text.indexOf(foldedQuery, from);
    if (at < 0) return matches;
    matches.push({ start: at, end: at + foldedQuery.length });
    from = at + foldedQuery.length;
  }
}

// The pieces of items a match covers: [{ item, from, to }], `from` and `to` character offsets
// in the item's string, in text order, one piece per item.
export function matchPieces(sources, match) {
  const pieces = [];
  for (let i = match.start; i < match.end; i += 1) {
    const source = sources[i];
    if (!source) continue;
    const [item, offset] = source;
    const last = pieces.at(-1);
    if (last && last.item === item) {
      last.from = Math.min(last.from, offset);
      last.to = Math.max(last.to, offset + 1);
    } else {
      pieces.push({ item, from: offset, to: offset + 1 });
    }
  }
  return pieces;
}

// The box of a piece of an item in the page's units, from the page's view box origin: the item's
// baseline and font size give its height, its width spread evenly over its characters gives the
// piece's share. { x, y (bottom), width, height }.
export function pieceBox(item, piece, view = [0, 0]) {
  const [a, b, c, d, e, f] = item.transform;
  const size = Math.max(1, Math.hypot(c, d) || Math.hypot(a, b));
  const length = Math.max(1, item.str.length);
  const width = item.width || 0;
  const from = (piece.from / length) * width;
  const to = (Math.min(piece.to, length) / length) * width;
  return {
    x: e - view[0] + from,
    y: f - view[1] - 0.22 * size,
    width: Math.max(to - from, 0.3 * size),
    height: 1.2 * size,
  };
}

// The matches of a query on one page: [{ page, index, boxes }] in text order, `boxes` in the
// page's units from its view box origin.
export function pageMatches(searchText, items, foldedQuery, page, view) {
  return findInText(searchText.text, foldedQuery).map((match, index) => ({
    page,
    index,
    boxes: matchPieces(searchText.sources, match).map((piece) => pieceBox(items[piece.item], piece, view)),
  }));
}

// The order in which pages are read for a search started on page `start` of `count`: from the
// page on show to the end, then from the first page up to it.
export function readingOrder(start, count) {
  const order = [];
  for (let i = 0; i < count; i += 1) order.push((start + i) % count);
  return order;
}

// Moving through the matches of a document. `counts[page]`: how many matches the page has
// (undefined while it is not read); `current`: { page, index } or null. `step` is 1 (next) or -1
// (previous). Gives the match after (or before) the current one in document order among the
// pages read, wrapping around at the ends, or null when there is none. Without a current match,
// the first match on or after `fromPage` (1) or on or before it (-1).
export function stepMatch(counts, current, step, fromPage = 0) {
  const pages = counts.length;
  if (pages === 0) return null;
  const count = (page) => counts[page] ?? 0;
  if (current && current.index + step >= 0 && current.index + step < count(current.page)) {
    return { page: current.page, index: current.index + step };
  }
  const start = current ? current.page + step : fromPage;
  for (let i = 0; i < pages + 1; i += 1) {
    const page = (((start + i * step) % pages) + pages) % pages;
    if (count(page) > 0) return { page, index: step > 0 ? 0 : count(page) - 1 };
  }
  return null;
}

// The ordinal (1-based) of a match in the document, counting the matches on the pages before it.
export function matchOrdinal(counts, match) {
  let before = 0;
  for (let page = 0; page < match.page; page += 1) before += counts[page] ?? 0;
  return before + match.index + 1;
}

export function totalMatches(counts) {
  let total = 0;
  for (const count of counts) total += count ?? 0;
  return total;
}

// What the find bar says: "3 de 17" once the whole document has been read, how many so far while
// it is being read, and "Sin resultados" when nothing matched.
export function findCountText({ query, ordinal, total, done }) {
  if (!foldQuery(query ?? '')) return '';
  if (!done) return total > 0 ? `Buscando… ${total} encontradas` : 'Buscando…';
  if (total === 0) return 'Sin resultados';
  return `${ordinal ?? 1} de ${total}`;
}
