// Which pages of the page list are selected, as a pure state { selected, anchor, focus }:
// `selected` the positions, ascending; `anchor` where a Shift range starts; `focus` the row last
// clicked or reached with the keys. Each rule gives a new state.

export function emptySelection() {
  return { selected: [], anchor: null, focus: null };
}

function range(a, b) {
  const low = Math.min(a, b);
  const high = Math.max(a, b);
  return Array.from({ length: high - low + 1 }, (_, offset) => low + offset);
}

function sorted(indices) {
  return [...new Set(indices)].sort((a, b) => a - b);
}

export function selectOnly(index) {
  return { selected: [index], anchor: index, focus: index };
}

// A click on row `index`: alone; with Ctrl (or Cmd) it joins or leaves the selection; with Shift
// the range from the anchor replaces it (Ctrl+Shift adds the range).
export function clickSelection(state, index, { ctrl = false, shift = false } = {}) {
  if (shift && state.anchor !== null) {
    const span = range(state.anchor, index);
    return { selected: sorted(ctrl ? [...state.selected, ...span] : span), anchor: state.anchor, focus: index };
  }
  if (ctrl) {
    const has = state.selected.includes(index);
    return {
      selected: has ? state.selected.filter((item) => item !== index) : sorted([...state.selected, index]),
      anchor: index,
      focus: index,
    };
  }
  return selectOnly(index);
}

export function selectAll(count, focus = 0) {
  if (count <= 0) return emptySelection();
  return { selected: range(0, count - 1), anchor: 0, focus: Math.min(Math.max(focus, 0), count - 1) };
}

// The keys in the list: `to` is the row the focus moves to. With Shift the range from the anchor
// to it is selected; without, the focus moves alone (the selection stays).
export function keySelection(state, to, { shift = false } = {}) {
  if (!shift) return { ...state, focus: to };
  const anchor = state.anchor ?? state.focus ?? to;
  return { selected: range(anchor, to), anchor, focus: to };
}

// The selection over a new order (`from`: each new position's old one): `selected` when the
// operation says what is selected after it, else the same pages where they went.
export function selectionAfter(state, from, selected = null) {
  const place = new Map();
  from.forEach((origin, index) => {
    if (origin !== null && origin !== undefined && !place.has(origin)) place.set(origin, index);
  });
  const moved = selected ?? state.selected.map((index) => place.get(index)).filter((index) => index !== undefined);
  const list = sorted(moved);
  if (list.length === 0) return emptySelection();
  const follow = (index) => (index === null ? null : (place.get(index) ?? null));
  const anchor = selected ? list[0] : (follow(state.anchor) ?? list[0]);
  const focus = selected ? list[list.length - 1] : (follow(state.focus) ?? list[list.length - 1]);
  return { selected: list, anchor, focus };
}

// The selection kept within an order of `count` rows.
export function clampSelection(state, count) {
  const selected = state.selected.filter((index) => index < count);
  const inside = (index) => (index !== null && index < count ? index : null);
  return { selected, anchor: inside(state.anchor), focus: inside(state.focus) };
}

// The pages an operation acts on: the selection, or else the page on show.
export function pagesToActOn(state, currentPage) {
  return state.selected.length > 0 ? state.selected : [currentPage];
}
