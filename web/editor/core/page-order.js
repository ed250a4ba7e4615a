// The order of the pages as the user arranged them, over the pages of the loaded document. Each
// entry shows one page of the loaded document (`page`, its index there) turned clockwise by
// `rotation` (0, 90, 180 or 270) beyond the page's own rotation; `key` tells entries apart (a
// duplicate shows the same page under a key of its own). Every operation is pure: it gives the
// new order and `from`, for each new position the position it came from (null for a page that
// was not there), so that the edits, the selection and the drawn thumbnails follow their pages.

export const ROTATION_STEP = 90;

export function identityOrder(count) {
  const order = new Array(count);
  for (let index = 0; index < count; index += 1) order[index] = { key: index, page: index, rotation: 0 };
  return order;
}

// Whether `order` is a well-formed order over a document of `count` pages (a stored one is
// checked before it is used).
export function isValidOrder(order, count) {
  if (!Array.isArray(order) || order.length === 0) return false;
  const keys = new Set();
  for (const entry of order) {
    if (!entry || typeof entry !== 'object') return false;
    const { key, page, rotation } = entry;
    if (!Number.isInteger(page) || page < 0 || page >= count) return false;
    if (!Number.isInteger(rotation) || rotation % ROTATION_STEP !== 0 || rotation < 0 || rotation >= 360) return false;
    if (!Number.isInteger(key) || keys.has(key)) return false;
    keys.add(key);
  }
  return true;
}

// Whether the order shows every page of a document of `count` pages once, in place, unturned.
export function isIdentityOrder(order, count) {
  return order.length === count && order.every((entry, index) => entry.page === index && entry.rotation === 0);
}

export function normaliseRotation(degrees) {
  return (((Math.round(degrees / ROTATION_STEP) * ROTATION_STEP) % 360) + 360) % 360;
}

// The positions of `selected` that exist in an order of `count` entries, ascending, once each.
export function cleanSelection(selected, count) {
  return [...new Set(selected)]
    .filter((index) => Number.isInteger(index) && index >= 0 && index < count)
    .sort((a, b) => a - b);
}

function nextKey(order) {
  let max = -1;
  for (const entry of order) if (entry.key > max) max = entry.key;
  return max + 1;
}

function unchanged(order) {
  return order.map((_, index) => index);
}

// Moves the selected entries, in their order, as one block to the gap before position `gap` of
// the old order (0…length; `length` is after the last). Gives { order, from, selected } with the
// block's new positions selected.
export function movePages(order, selected, gap) {
  const picked = cleanSelection(selected, order.length);
  const at = Math.max(0, Math.min(order.length, gap));
  const chosen = new Set(picked);
  const from = [];
  for (let index = 0; index < at; index += 1) if (!chosen.has(index)) from.push(index);
  const start = from.length;
  from.push(...picked);
  for (let index = at; index < order.length; index += 1) if (!chosen.has(index)) from.push(index);
  return {
    order: from.map((index) => order[index]),
    from,
    selected: picked.map((_, offset) => start + offset),
  };
}

// Alt+Up / Alt+Down: the selection moves by one place, as one block (a scattered selection
// gathers before the page before its first, or after the page after its last). Gives null when
// a block is at that edge already.
export function movePagesByOne(order, selected, direction) {
  const picked = cleanSelection(selected, order.length);
  if (picked.length === 0) return null;
  const first = picked[0];
  const last = picked[picked.length - 1];
  const contiguous = last - first + 1 === picked.length;
  if (direction < 0) {
    if (first === 0 && contiguous) return null;
    return movePages(order, picked, Math.max(0, first - 1));
  }
  if (last === order.length - 1 && contiguous) return null;
  return movePages(order, picked, Math.min(order.length, last + 2));
}

// Turns the selected entries by `degrees` (a multiple of 90, negative to the left).
export function rotatePages(order, selected, degrees) {
  const picked = new Set(cleanSelection(selected, order.length));
  return {
    order: order.map((entry, index) =>
      picked.has(index) ? { ...entry, rotation: normaliseRotation(entry.rotation + degrees) } : entry,
    ),
    from: unchanged(order),
    selected: [...picked].sort((a, b) => a - b),
  };
}

// Copies of the selected entries, in order, right after the last selected one. The copies are
// selected.
export function duplicatePages(order, selected) {
  const picked = cleanSelection(selected, order.length);
  if (picked.length === 0) return null;
  let key = nextKey(order);
  const after = picked[picked.length - 1] + 1;
  const copies = picked.map((index) => ({ ...order[index], key: key++ }));
  return {
    order: [...order.slice(0, after), ...copies, ...order.slice(after)],
    from: [...unchanged(order).slice(0, after), ...picked, ...unchanged(order).slice(after)],
    selected: picked.map((_, offset) => after + offset),
  };
}

// Takes the selected entries out. Gives null when that would leave no page (or none is selected);
// the page after the first removed one (or the last page) is selected.
export function removePages(order, selected) {
  const picked = cleanSelection(selected, order.length);
  if (picked.length === 0 || picked.length >= order.length) return null;
  const chosen = new Set(picked);
  const from = unchanged(order).filter((index) => !chosen.has(index));
  return {
    order: from.map((index) => order[index]),
    from,
    selected: [Math.min(picked[0], from.length - 1)],
  };
}

// The entries a copy of the selection holds, in list order (the working order is not changed).
export function extractPages(order, selected) {
  const picked = cleanSelection(selected, order.length);
  return { order: picked.map((index) => order[index]), from: picked };
}

// `count` new pages at position `at` (0…length), as an insertion that the writer puts into the
// document: the order after it is the new document's own, every page in place and unturned.
// Gives the new positions' origins, the new pages selected.
export function insertPages(order, at, count) {
  const place = Math.max(0, Math.min(order.length, at));
  const from = [...unchanged(order).slice(0, place), ...new Array(count).fill(null), ...unchanged(order).slice(place)];
  return {
    order: identityOrder(from.length),
    from,
    selected: Array.from({ length: count }, (_, offset) => place + offset),
  };
}

// The edits over the new order: an edit of old page i goes to each new position whose origin is
// i; the first keeps the edit's id, each further one (a duplicate) is a copy under `newId()`.
// Edits of pages no longer there are dropped. The list order (which paints over which) is kept.
export function editsFollowingPages(edits, from, newId) {
  const targets = new Map();
  from.forEach((origin, index) => {
    if (origin === null || origin === undefined) return;
    if (!targets.has(origin)) targets.set(origin, []);
    targets.get(origin).push(index);
  });
  const result = [];
  for (const edit of edits) {
    const places = targets.get(edit.page);
    if (!places) continue;
    places.forEach((page, copy) => {
      result.push(copy === 0 ? { ...edit, page } : { ...structuredClone(edit), id: newId(), page });
    });
  }
  return result;
}

// The new position of old position `index`, or, when it went, the nearest kept position before
// it (the first page when none).
export function followPosition(from, index) {
  const at = from.indexOf(index);
  if (at >= 0) return at;
  let best = 0;
  from.forEach((origin, position) => {
    if (origin !== null && origin < index) best = position;
  });
  return best;
}

// The order as stored with a revision: null when it is the document's own (old records have none).
export function storedOrder(order, count) {
  return isIdentityOrder(order, count) ? null : order.map(({ page, rotation }) => ({ page, rotation }));
}

// The order of a stored record over a document of `count` pages: its own when it has none or a
// malformed one.
export function orderFromStored(stored, count) {
  if (!Array.isArray(stored)) return identityOrder(count);
  const order = stored.map((entry, key) => ({ key, page: entry?.page, rotation: entry?.rotation ?? 0 }));
  return isValidOrder(order, count) ? order : identityOrder(count);
}
