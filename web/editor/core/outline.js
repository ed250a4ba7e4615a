// A document's outline and its destinations, as pure data: the tree the "Índice" panel shows, made
// from the engine's outline, and where a destination (of an outline entry or a link) goes: a page
// and a place on it. The document is untrusted, so the tree is bounded in size and depth and every
// number of a destination is checked before it is used.

// Beyond these the rest of an outline is left out: a hostile file may nest or repeat its entries
// without end, and the panel must stay quick to draw.
export const MAX_OUTLINE_ENTRIES = 5000;
export const MAX_OUTLINE_DEPTH = 32;
const MAX_TITLE_LENGTH = 300;
export const UNTITLED_ENTRY = 'Sin título';

// An entry's title as shown: control characters and runs of white space become one space, and a
// very long title is cut with an ellipsis.
export function outlineTitle(title) {
  const text = String(title ?? '')
    // eslint-disable-next-line no-control-regex
    .replace(/[\s\u0000-\u001f\u007f-\u009f]+/g, ' ')
    .trim();
  if (text === '') return UNTITLED_ENTRY;
  return text.length > MAX_TITLE_LENGTH ? `${text.slice(0, MAX_TITLE_LENGTH - 1)}…` : text;
}

// The tree of the engine's outline items ({ title, dest, url, count, items }). Each node:
// { id, title, depth, dest, url, action, open, children }; `open` is whether the document asks for the
// entry to start expanded (a positive count). Gives { nodes, truncated }.
export function buildOutlineTree(items) {
  let made = 0;
  let truncated = false;
  const build = (list, depth) => {
    const nodes = [];
    if (!Array.isArray(list)) return nodes;
    for (const item of list) {
      if (made >= MAX_OUTLINE_ENTRIES) {
        truncated = true;
        break;
      }
      if (!item || typeof item !== 'object') continue;
      const node = {
        id: made,
        title: outlineTitle(item.title),
        depth,
        dest: item.dest ?? null,
        url: typeof item.url === 'string' ? item.url : null,
        action: typeof item.action === 'string' ? item.action : null,
        open: Number.isFinite(item.count) && item.count > 0,
        children: [],
      };
      made += 1;
      if (Array.isArray(item.items) && item.items.length > 0) {
        if (depth + 1 >= MAX_OUTLINE_DEPTH) truncated = true;
        else node.children = build(item.items, depth + 1);
      }
      nodes.push(node);
    }
    return nodes;
  };
  const nodes = build(items, 0);
  return { nodes, truncated };
}

// The entry that stands for `pageIndex`: the last one, in the tree's order, whose page is at or
// before it. `entries`: [{ node, page }] in the tree's order, page null when unknown. Null when
// none is.
export function entryForPage(entries, pageIndex) {
  let best = null;
  for (const entry of entries) {
    if (entry.page === null || entry.page === undefined || entry.page > pageIndex) continue;
    if (best === null || entry.page >= best.page) best = entry;
  }
  return best ? best.node : null;
}

function finiteOrNull(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

// The view an explicit destination asks for, from its elements after the page:
// [{ name }, …numbers]. Gives { kind, left, top, zoom, rect } (nulls where it leaves the value as
// it is), or null when the kind is unknown.
export function destinationView(dest) {
  if (!Array.isArray(dest) || dest.length < 2) return null;
  const kind = typeof dest[1] === 'object' && dest[1] !== null ? dest[1].name : dest[1];
  const arg = (i) => finiteOrNull(dest[i]);
  switch (kind) {
    case 'XYZ': {
      const zoom = arg(4);
      return { kind, left: arg(2), top: arg(3), zoom: zoom && zoom > 0 ? zoom : null, rect: null };
    }
    case 'Fit':
    case 'FitB':
      return { kind, left: null, top: null, zoom: null, rect: null };
    case 'FitH':
    case 'FitBH':
      return { kind, left: null, top: arg(2), zoom: null, rect: null };
    case 'FitV':
    case 'FitBV':
      return { kind, left: arg(2), top: null, zoom: null, rect: null };
    case 'FitR': {
      const [x1, y1, x2, y2] = [arg(2), arg(3), arg(4), arg(5)];
      if ([x1, y1, x2, y2].includes(null)) return { kind: 'Fit', left: null, top: null, zoom: null, rect: null };
      return {
        kind,
        left: Math.min(x1, x2),
        top: Math.max(y1, y2),
        zoom: null,
        rect: { left: Math.min(x1, x2), bottom: Math.min(y1, y2), right: Math.max(x1, x2), top: Math.max(y1, y2) },
      };
    }
    default:
      return null;
  }
}

// Where a destination goes: { page, view } (view from destinationView, or null for the page's
// top), or null when it leads nowhere. `dest` is a name or an explicit destination
// ([pageRef or page index, { name }, …]); `engine` gives { getDestination(name),
// getPageIndex(ref) } as the engine's document does; `pageCount` bounds the page.
export async function resolveDestination(dest, engine, pageCount) {
  let explicit = dest;
  if (typeof dest === 'string') {
    if (dest === '') return null;
    explicit = await engine.getDestination(dest).catch(() => null);
  }
  if (!Array.isArray(explicit) || explicit.length === 0) return null;
  const target = explicit[0];
  let page = null;
  if (Number.isInteger(target)) page = target;
  else if (target && typeof target === 'object') page = await engine.getPageIndex(target).catch(() => null);
  if (!Number.isInteger(page) || page < 0 || page >= pageCount) return null;
  return { page, view: destinationView(explicit) };
}

// The page a named action of a link or an outline entry goes to ("NextPage", "PrevPage",
// "FirstPage", "LastPage"), from the page on show; null for any other action or beyond the ends.
const NAMED_MOVES = {
  NextPage: (page) => page + 1,
  PrevPage: (page) => page - 1,
  FirstPage: () => 0,
  LastPage: (page, count) => count - 1,
};

export function isPageMove(action) {
  return typeof action === 'string' && Object.hasOwn(NAMED_MOVES, action);
}

export function namedActionPage(action, currentPage, pageCount) {
  if (!isPageMove(action)) return null;
  const page = NAMED_MOVES[action](currentPage, pageCount);
  return page >= 0 && page < pageCount ? page : null;
}

// A destination's place on its page, in fractions of the unrotated page from its top-left corner
// (null where the destination leaves it as it is), and the zoom it asks for: "keep", "page" (the
// whole page in view), "width" (the page's width in view), or { fitRect } with the rectangle's
// size in fractions of the page. `pageView`: the page's [x0, y0, x1, y1] in PDF units.
export function destinationPlacement(view, pageView) {
  const [x0, y0, x1, y1] = pageView;
  const width = x1 - x0 || 1;
  const height = y1 - y0 || 1;
  const across = (left) => (left === null ? null : clampFraction((left - x0) / width));
  const down = (top) => (top === null ? null : clampFraction((y1 - top) / height));
  if (!view) return { x: null, y: 0, zoom: 'keep' };
  switch (view.kind) {
    case 'Fit':
    case 'FitB':
      return { x: null, y: 0, zoom: 'page' };
    case 'FitH':
    case 'FitBH':
      return { x: null, y: down(view.top) ?? 0, zoom: 'width' };
    case 'FitV':
    case 'FitBV':
      return { x: across(view.left), y: 0, zoom: 'page' };
    case 'FitR':
      return {
        x: across(view.rect.left),
        y: down(view.rect.top),
        zoom: {
          fitRect: {
            width: (view.rect.right - view.rect.left) / width,
            height: (view.rect.top - view.rect.bottom) / height,
          },
        },
      };
    default:
      return { x: across(view.left), y: down(view.top), zoom: 'keep' };
  }
}

function clampFraction(value) {
  return Math.min(1, Math.max(0, value));
}

// A fraction point of the unrotated page (from its top-left corner) as a fraction point of the
// page as shown with the clockwise rotation `rotation`.
export function rotatePagePoint(x, y, rotation) {
  switch (rotation) {
    case 90:
      return { x: 1 - y, y: x };
    case 180:
      return { x: 1 - x, y: 1 - y };
    case 270:
      return { x: y, y: 1 - x };
    default:
      return { x, y };
  }
}

// Addresses a web link may open, after the user's confirmation: the web and mail, nothing else
// (no files, no scripts, no other programs' schemes). Gives the address, or null.
export function webLinkAddress(url) {
  if (typeof url !== 'string' || url.length > 2048) return null;
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol === 'mailto:') return parsed.href;
  if ((parsed.protocol === 'http:' || parsed.protocol === 'https:') && parsed.hostname !== '') return parsed.href;
  return null;
}
