// Taking glyphs out of a page's content stream: every glyph whose middle lies in one of the given
// regions leaves, and nothing else moves. A show operation that loses glyphs is written again as
// a TJ whose kept pieces of string stand where they stood (a number takes each removed glyph's
// advance); every other operation keeps its bytes. A region whose glyphs cannot all be taken out
// safely (text inside a form XObject, turned or mirrored text, text that clips, text in a font
// whose measures are unknown) loses none of them: its result says why, and the caller covers it
// instead.
import { concatBytes } from './bytes.js';
import { operations } from './content-tokens.js';
import { walkText } from './text-state.js';

// Whether a glyph belongs to a region: its middle inside the box and, for a region that stands
// for a run of text (`baseline` and `size` given), on that baseline at about that size, so that
// small text lying within a large run's box stays.
// How far a glyph's size may stray from its run's.
const SIZE_RANGE = [0.6, 1.6];

// A region that marks an area to clear (`touch`) takes every glyph whose box meets it, however
// the glyph is turned.
function inside(region, glyph) {
  if (region.touch) {
    const [x0, y0, x1, y1] = glyph.bounds;
    return x1 >= region.x0 && x0 <= region.x1 && y1 >= region.y0 && y0 <= region.y1;
  }
  const { x, y } = glyph;
  if (!(x >= region.x0 && x <= region.x1 && y >= region.y0 && y <= region.y1)) return false;
  if (region.size === undefined) return true;
  const size = Math.abs(region.size);
  return (
    Math.abs(glyph.baseline - region.baseline) <= 0.25 * size &&
    glyph.size >= SIZE_RANGE[0] * size &&
    glyph.size <= SIZE_RANGE[1] * size
  );
}

// A number as a content stream writes it: plain decimal, at most four places.
export function formatNumber(value) {
  const rounded = Number(value.toFixed(4));
  return Object.is(rounded, -0) ? '0' : String(rounded);
}

function hex(bytes) {
  let text = '<';
  for (const byte of bytes) text += byte.toString(16).padStart(2, '0');
  return `${text}>`;
}

// The character and word spacing (on the page, in the units of the glyph's size) and the
// horizontal scaling (1 for none) a removed glyph was shown with. Word spacing counts only where
// its font takes it (a simple font's code 32): a composite font of two-byte codes ignores it.
function spacingOf({ show, glyph }) {
  const { charSpacing, wordSpacing, wordSpaced, fontSize, scale } = show.state;
  const unit = Math.abs(fontSize) > 1e-9 ? glyph.size / Math.abs(fontSize) : 0;
  return { charSpacing: charSpacing * unit, wordSpacing: wordSpaced ? wordSpacing * unit : 0, scale };
}

// The text of `show` without the glyphs in `removed` (a set of its glyphs).
function rewriteShow(show, removed) {
  const { operation, glyphs, state } = show;
  const { op, operands } = operation;
  const elements = op === 'TJ' ? operands.at(-1) : [operands.at(-1)];
  const unit = -1000 / (state.fontSize * state.scale);
  const parts = [];
  let pending = 0;
  const flushNumber = () => {
    if (Math.abs(pending) > 1e-6) parts.push(formatNumber(pending));
    pending = 0;
  };
  elements.forEach((element, index) => {
    if (typeof element === 'number') {
      pending += element;
      return;
    }
    if (!(element instanceof Uint8Array)) return;
    let keptFrom = 0;
    const keep = (to) => {
      if (to > keptFrom) {
        flushNumber();
        parts.push(hex(element.subarray(keptFrom, to)));
      }
    };
    for (const glyph of glyphs) {
      if (glyph.element !== index || !removed.has(glyph)) continue;
      keep(glyph.start);
      pending += glyph.advance * unit;
      keptFrom = glyph.end;
    }
    keep(element.length);
  });
  flushNumber();
  let prefix = '';
  if (op === "'") prefix = 'T* ';
  else if (op === '"') {
    const [aw, ac] = operands.slice(-3);
    prefix = `${formatNumber(aw)} Tw ${formatNumber(ac)} Tc T* `;
  }
  return parts.length > 0 ? `${prefix}[${parts.join(' ')}] TJ` : prefix.trimEnd();
}

// Why a glyph in a region cannot be taken out, or null when it can. A region to clear takes turned
// glyphs too (their places are known as well as upright ones'), and glyphs that clip (the clip
// only shrinks without them).
function blockedBy(show, glyph, region) {
  if (show.depth > 0) return 'form';
  if (!region.touch && !glyph.upright) return 'turned';
  if (!region.touch && show.state.render >= 4) return 'clip';
  if (!(Math.abs(show.state.fontSize * show.state.scale) > 1e-9)) return 'size';
  return null;
}

// Plans the removal from one content stream (`bytes`, or the page's streams joined) of the
// glyphs whose middles lie in `regions` ({ x0, y0, x1, y1 } each, in the page's user space, and
// for a run of text its baseline and size: see inside).
// `env` gives the fonts and forms as walkText takes them. Gives { changes, results }: changes
// are { start, end, text } (replace bytes start…end by the Latin-1 text), in stream order;
// results, one per region: { status: "removed" | "covered", count (glyphs taken out), spacing
// (of a removed region: { charSpacing, wordSpacing, scale } of its first glyph, see spacingOf), font (of a
// removed region: the name of the font resource that drew all its glyphs, or null when they were
// drawn in more than one), reason
// (why it is only covered: "none" when no glyph lies there, "form", "turned", "clip", "size",
// "font", "overlap") }.
// `ops`, when given, are the operations of `bytes` already read; `ctm` maps the stream's space
// to the page's (a form XObject's content, walked as drawn there).
// A region is only covered ("limit") where the walk had to stop before the stream's end.
const MAX_WALKED = 2_000_000;

export function planGlyphRemoval(bytes, env, regions, ops = [...operations(bytes)], { ctm } = {}) {
  const budget = { left: MAX_WALKED };
  const found = regions.map(() => []);
  const reasons = regions.map(() => null);
  const block = (index, reason) => {
    reasons[index] ??= reason;
  };
  walkText(
    ops,
    env,
    (show) => {
      if (!show.known) {
        // Glyphs that cannot be placed: a region on the rest of their line, or any region once
        // even their start is unknown, may hold them.
        regions.forEach((region, index) => {
          const [x, y] = show.origin ?? [0, 0];
          const band = Math.max(Math.abs(show.state.fontSize), 1);
          if (!show.origin || (region.x1 >= x && region.y0 - band <= y && region.y1 + band >= y)) block(index, 'font');
        });
        return;
      }
      // An operation wholly away from every region has no glyph in one.
      const extent = show.extent;
      if (!extent) return;
      if (!regions.some((r) => extent[2] >= r.x0 && extent[0] <= r.x1 && extent[3] >= r.y0 && extent[1] <= r.y1))
        return;
      for (const glyph of show.glyphs) {
        regions.forEach((region, index) => {
          if (!inside(region, glyph)) return;
          const reason = blockedBy(show, glyph, region);
          if (reason) block(index, reason);
          else found[index].push({ show, glyph });
        });
      }
    },
    { ctm, budget },
  );
  if (budget.spent) regions.forEach((_, index) => block(index, 'limit'));
  const results = regions.map((_, index) => {
    if (reasons[index]) return { status: 'covered', count: 0, reason: reasons[index] };
    if (found[index].length === 0) return { status: 'covered', count: 0, reason: 'none' };
    const fonts = new Set(found[index].map(({ show }) => show.state.fontName));
    const font = fonts.size === 1 ? [...fonts][0] : null;
    return { status: 'removed', count: found[index].length, spacing: spacingOf(found[index][0]), font };
  });
  // A glyph that also lies in a region only covered stays, and so does every glyph of a region
  // that would keep one of its own (regions that overlap).
  for (let changed = true; changed;) {
    changed = false;
    const kept = new Set();
    found.forEach((list, index) => {
      if (results[index].status !== 'removed') for (const { glyph } of list) kept.add(glyph);
    });
    found.forEach((list, index) => {
      if (results[index].status === 'removed' && list.some(({ glyph }) => kept.has(glyph))) {
        results[index] = { status: 'covered', count: 0, reason: 'overlap' };
        changed = true;
      }
    });
  }
  const removedByShow = new Map();
  found.forEach((list, index) => {
    if (results[index].status !== 'removed') return;
    for (const { show, glyph } of list) {
      if (!removedByShow.has(show)) removedByShow.set(show, new Set());
      removedByShow.get(show).add(glyph);
    }
  });
  const changes = [];
  for (const [show, glyphs] of removedByShow) {
    const { start, end } = show.operation;
    changes.push({ start, end, text: rewriteShow(show, glyphs) });
  }
  changes.sort((a, b) => a.start - b.start);
  return { changes, results };
}

// `bytes` with `changes` (as planGlyphRemoval gives them) made.
export function applyChanges(bytes, changes) {
  const encoder = (text) => Uint8Array.from(text, (ch) => ch.charCodeAt(0) & 255);
  const pieces = [];
  let at = 0;
  for (const { start, end, text } of changes) {
    pieces.push(bytes.subarray(at, start), encoder(text));
    at = end;
  }
  pieces.push(bytes.subarray(at));
  return concatBytes(pieces);
}
