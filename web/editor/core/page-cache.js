// Drawn pages kept ready beside the page on show, so that turning to a neighbour shows it at once.
// Pure bookkeeping: what a drawing is keyed by, which pages are worth keeping, and a small store
// that never holds more than its limit. The drawings themselves (canvases) are the caller's; the
// store hands every drawing it lets go of to `release`, so their memory can be given back.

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

export function pageCacheKey(settings, pageIndex) {
  return `${settings}#${pageIndex}`;
}

export function settingsOfKey(key) {
  return key.slice(0, key.lastIndexOf('#'));
}

export function pageOfKey(key) {
  return Number(key.slice(key.lastIndexOf('#') + 1));
}

// The pages to draw ahead, in order: the next one first (reading goes forwards), then the previous.
export function neighboursToPrefetch(currentPage, pageCount) {
  return [currentPage + 1, currentPage - 1].filter((index) => index >= 0 && index < pageCount);
}

export function createPageCache({ limit = PAGE_CACHE_LIMIT, release = () => {} } = {}) {
  // In the order put; past the limit, the page farthest from the one on show goes first (of
  // two as far, the older).
  const entries = new Map();

  function farthestFrom(current) {
    let farthest = null;
    let distance = -1;
    for (const key of entries.keys()) {
      const away = Math.abs(pageOfKey(key) - current);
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
    put(key, value, current = pageOfKey(key)) {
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
    clear() {
      for (const key of [...entries.keys()]) drop(key);
    },
  };
}
