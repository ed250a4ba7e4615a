// The page list's window maths: the list shows one row per page, every row the same height,
// but only the rows near the visible part exist as elements. All sizes are CSS pixels; `offset`
// is the space above the first row (the list's top padding).

// Rows kept beyond each edge of the visible part, so a short scroll never shows an empty slot.
export const OVERSCAN_ROWS = 3;

// The rows to create: { first, end } (end excluded), within 0…count.
export function visibleRows({ scrollTop, viewHeight, rowHeight, count, offset = 0, overscan = OVERSCAN_ROWS }) {
  if (count <= 0 || rowHeight <= 0) return { first: 0, end: 0 };
  const top = scrollTop - offset;
  const first = Math.min(count, Math.max(0, Math.floor(top / rowHeight) - overscan));
  const end = Math.min(count, Math.max(first, Math.ceil((top + Math.max(0, viewHeight)) / rowHeight) + overscan));
  return { first, end };
}

// The height of the scrolled content below the offset: `count` rows, less the gap after the
// last one.
export function trackHeight(count, rowHeight, gap = 0) {
  return count > 0 ? count * rowHeight - gap : 0;
}

// The scroll position that brings row `index` (its `itemHeight` tall box) fully into view by
// the shortest move, keeping `offset` of room at the edge it comes in from; null when it is fully
// visible already.
export function scrollToReveal({ index, scrollTop, viewHeight, rowHeight, itemHeight, offset = 0 }) {
  const top = offset + index * rowHeight;
  const bottom = top + itemHeight;
  if (top >= scrollTop && bottom <= scrollTop + viewHeight) return null;
  if (top < scrollTop || itemHeight + 2 * offset > viewHeight) return Math.max(0, top - offset);
  return bottom + offset - viewHeight;
}

// The row that a key moves the list's focus to from row `index`, or null for other keys.
export function rovingTarget(key, index, count) {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowDown':
      return Math.min(count - 1, index + 1);
    case 'ArrowUp':
      return Math.max(0, index - 1);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}
