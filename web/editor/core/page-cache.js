// Drawn pages kept ready beside the page on show, so that turning to a neighbour shows it at once.
// Pure bookkeeping: what a drawing is keyed by, which pages are worth keeping, and a small store
// that never holds more than its limit. The drawings themselves (canvases) are the caller's; the
// store hands every drawing it lets go of to `release`, so their memory can be given back.
// A drawing is keyed by the document's own page it shows and the turn it is shown with, not by
// its position in the page list: arranging the pages anew leaves the drawings of the pages that
// were not turned good, wherever they went.

// How many drawings are kept at most: the next page, the previous one, and one more (the page
// two back, when reading on).
export const PAGE_CACHE_LIMIT = 3;

// Zoom steps of 0.1 carry binary noise (0.7000000000000001); the same zoom reached by another
// path draws the same page.
function zoomKey(zoom) {
  return Math.round(zoom * 1e6) / 1e6;
}

// Everything that changes a page's drawing besides the page itself: the document on show, the
// workspace width (which the fit-width scale, the window size and wide view all come through),
// the zoom and the pixel ratio. The page's own rotation belongs to the page.
export function drawingSettings({ document, width, zoom, ratio }) {
  return `${document}|${Math.round(width)}|${zoomKey(zoom)}|${ratio}`;
}

// `page`: the document's own page (0-based); `rotation`: the turn the list gives it.
export function pageCacheKey(settings, page, rotation = 0) {
  return `${settings}#${page}@${rotation}`;
}

export function settingsOfKey(key) {
  return key.slice(0, key.lastIndexOf('#'));
}

// The document's own page a key draws.
export function pageOfKey(key) {
  const drawn = key.slice(key.lastIndexOf('#') + 1);
  return Number(drawn.slice(0, drawn.indexOf('@')));
}

// The page drawn under a key (the part after the settings), "page@rotation".
function drawnOfKey(key) {
  return key.slice(key.lastIndexOf('#') + 1);
}

// Where the page a key draws stands in `order` (entries { page, rotation }): the position nearest
// to `current` of those showing that page with that turn (a duplicated page stands twice), or
// null when none does.
export function positionInOrder(key, order, current) {
  const drawn = drawnOfKey(key);
  let best = null;
  order.forEach((entry, index) => {
    if (`${entry.page}@${entry.rotation}` !== drawn) return;
    if (best === null || Math.abs(index - current) < Math.abs(best - current)) best = index;
  });
  return best;
}

// The pages to draw ahead, in order: the next one first (reading goes forwards), then the previous.
export function neighboursToPrefetch(currentPage, pageCount) {
  return [currentPage + 1, currentPage - 1].filter((index) => index >= 0 && index < pageCount);
}

// `positionOf(key)`: where the page a drawing shows stands in the list now (null: nowhere); by
// default the document's own order.
export function createPageCache({ limit = PAGE_CACHE_LIMIT, release = () => {}, positionOf = pageOfKey } = {}) {
  // In the order put; past the limit, the page farthest from the one on show goes first (of
  // two as far, the older), and before them any that the list no longer shows.
  const entries = new Map();

  function farthestFrom(current) {
    let farthest = null;
    let distance = -1;
    for (const key of entries.keys()) {
      const position = positionOf(key);
      const away = position === null ? Infinity : Math.abs(position - current);
      if (away > distance) {
        farthest = key;
        distance = away;
      }
    }
    return farthest;
  }

  function drop(key) {
    const value = entries.get(key);
    entries.delete(key);
    release(value);
  }

  return {
    get size() {
      return entries.size;
    },
    has(key) {
      return entries.has(key);
    },
    keys() {
      return [...entries.keys()];
    },
    get(key) {
      return entries.get(key);
    },
    // Takes a drawing out of the cache, now the caller's (not released).
    take(key) {
      const value = entries.get(key);
      entries.delete(key);
      return value;
    },
    // `current`: the page on show, from which the farthest drawing goes when there is no room.
    // A drawing made under other settings than this one's is of no use any more: all of those
    // go, so a zoom or resize frees the memory at once instead of waiting to be pushed out.
    put(key, value, current = positionOf(key) ?? 0) {
      if (limit <= 0) {
        release(value);
        return;
      }
      const settings = settingsOfKey(key);
      for (const other of [...entries.keys()]) {
        if (other === key || settingsOfKey(other) !== settings) drop(other);
      }
      entries.set(key, value);
      while (entries.size > limit) drop(farthestFrom(current));
    },
    // Keeps only drawings made under `settings` (all of them when it is null: nothing is kept).
    retain(settings) {
      for (const key of [...entries.keys()]) {
        if (settings === null || settingsOfKey(key) !== settings) drop(key);
      }
    },
    // Lets go of the drawings of pages the list no longer shows (removed, or turned otherwise).
    dropUnshown() {
      for (const key of [...entries.keys()]) {
        if (positionOf(key) === null) drop(key);
      }
    },
    clear() {
      for (const key of [...entries.keys()]) drop(key);
    },
  };
}
