// Which freehand stroke a click picks: pure geometry in page units. A stroke is picked by a click
// on its line or within a few screen pixels of it, whatever the zoom; where strokes cross, the one
// drawn last (on top) wins.

// How far from the line, in CSS pixels on screen, a click still picks the stroke.
export const STROKE_HIT_PX = 6;
// Half the width of the line as the overlay draws it, in page units.
export const STROKE_HALF_WIDTH = 1;

// Distance from point `p` to the segment from `a` to `b` (all { x, y }).
export function distanceToSegment(p, a, b) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length2 = dx * dx + dy * dy;
  const t = length2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Distance from `p` to the polyline through `points`; Infinity without points.
export function distanceToPolyline(p, points) {
  if (!points?.length) return Infinity;
  if (points.length === 1) return Math.hypot(p.x - points[0].x, p.y - points[0].y);
  let nearest = Infinity;
  for (let i = 1; i < points.length; i += 1)
    nearest = Math.min(nearest, distanceToSegment(p, points[i - 1], points[i]));
  return nearest;
}

// The reach of a click in page units: `STROKE_HIT_PX` screen pixels at the scale at which the
// page is shown (`shownWidth` CSS pixels for `pageWidth` page units), beyond the line's own half
// width.
export function strokeHitTolerance(shownWidth, pageWidth) {
  if (!(shownWidth > 0) || !(pageWidth > 0)) return STROKE_HALF_WIDTH;
  return STROKE_HALF_WIDTH + (STROKE_HIT_PX / shownWidth) * pageWidth;
}

// The id of the stroke among `strokes` (in drawing order) whose line passes within `tolerance`
// page units of `point`, the last drawn when several do; null when none does.
export function strokeAt(strokes, point, tolerance) {
  for (let i = strokes.length - 1; i >= 0; i -= 1) {
    if (distanceToPolyline(point, strokes[i].points) <= tolerance) return strokes[i].id;
  }
  return null;
}
