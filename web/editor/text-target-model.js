// Turning the PDF engine's text items into clickable text runs.

// `item` is one engine text item ({ str, transform, width, height }), `index` its position in the
// page's full item list, `view` the page's view box [x0, y0, x1, y1]. Null for markers and blanks.
export function textTargetFromItem(item, index, page, view) {
  if (typeof item.str !== 'string' || item.str.trim() === '') return null;
  const [, , c, d, e, f] = item.transform;
  const size = Math.max(4, Math.hypot(c, d));
  return {
    id: `${page}-${index}`,
    page,
    text: item.str,
    x: e - view[0],
    y: f - view[1],
    width: Math.max(item.width || 0, 0.35 * size),
    height: item.height > size ? item.height : size,
    size,
  };
}

export function textTargetsFromItems(items, page, view) {
  const targets = [];
  items.forEach((item, index) => {
    const target = textTargetFromItem(item, index, page, view);
    if (target) targets.push(target);
  });
  return targets;
}
