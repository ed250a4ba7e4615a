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
    // The engine's name of the run's font, to look its description up.
    ...(typeof item.fontName === 'string' && { fontId: item.fontName }),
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

// A page can carry far more runs than anyone can pick (a hostile file had 200,000 on one page);
// only this many get a button on the page, the first in reading order.
export const MAX_TEXT_TARGET_BUTTONS = 3000;

// Reading order: lines from the top of the page down, left to right within a line. Runs sorted
// by baseline (highest first) join the line above while their baseline is within half the
// smaller font size of the line's first run.
function inReadingOrder(targets) {
  const byHeight = [...targets].sort((a, b) => b.y - a.y || a.x - b.x);
  const lines = [];
  for (const target of byHeight) {
    const line = lines.at(-1);
    if (line && line[0].y - target.y <= 0.5 * Math.min(line[0].size, target.size)) line.push(target);
    else lines.push([target]);
  }
  return lines.flatMap((line) => line.sort((a, b) => a.x - b.x));
}

// The targets that get a button, at most `limit`, in reading order.
export function targetsToShow(targets, limit = MAX_TEXT_TARGET_BUTTONS) {
  return inReadingOrder(targets).slice(0, limit);
}
