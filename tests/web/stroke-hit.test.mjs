// Picking a drawn stroke by a click on or near its line.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  STROKE_HALF_WIDTH,
  STROKE_HIT_PX,
  distanceToPolyline,
  strokeAt,
  strokeHitTolerance,
} from '../../web/editor/core/stroke-hit.js';

// An L-shaped stroke from (100, 100) right to (200, 100), then up to (200, 200); a diagonal one
// drawn later that crosses it at (150, 100); a dot.
const ell = {
  id: 'ell',
  points: [
    { x: 100, y: 100 },
    { x: 200, y: 100 },
    { x: 200, y: 200 },
  ],
};
const diagonal = {
  id: 'diagonal',
  points: [
    { x: 100, y: 50 },
    { x: 200, y: 150 },
  ],
};
const dot = { id: 'dot', points: [{ x: 400, y: 400 }] };

test('distance to a polyline: to its segments, its ends and its corners', () => {
  const cases = [
    [{ x: 150, y: 100 }, 0], // on the first segment
    [{ x: 150, y: 103 }, 3], // above it
    [{ x: 204, y: 150 }, 4], // beside the second
    [{ x: 95, y: 100 }, 5], // past the first end, along the line
    [{ x: 97, y: 96 }, 5], // past the first end, at an angle
    [{ x: 205, y: 212 }, 13], // past the last end
    [{ x: 150, y: 150 }, 50], // inside the corner: as near to both segments
  ];
  for (const [p, expected] of cases)
    assert.ok(Math.abs(distanceToPolyline(p, ell.points) - expected) < 1e-9, `${p.x},${p.y}`);
  assert.equal(distanceToPolyline({ x: 403, y: 404 }, dot.points), 5);
  assert.equal(distanceToPolyline({ x: 0, y: 0 }, []), Infinity);
  // Two equal points are a point, not a division by zero.
  assert.equal(
    distanceToPolyline({ x: 3, y: 4 }, [
      { x: 0, y: 0 },
      { x: 0, y: 0 },
    ]),
    5,
  );
});

test('a click picks the stroke under it or near it, the last drawn where they cross, none far away', () => {
  const strokes = [ell, diagonal, dot];
  const cases = [
    [{ x: 120, y: 100 }, 5, 'ell'],
    [{ x: 120, y: 104.9 }, 5, 'ell'],
    [{ x: 120, y: 105.1 }, 5, null],
    [{ x: 200, y: 180 }, 5, 'ell'],
    [{ x: 150, y: 100 }, 5, 'diagonal'], // the crossing: the stroke on top
    [{ x: 180, y: 130 }, 5, 'diagonal'],
    [{ x: 402, y: 398 }, 5, 'dot'],
    [{ x: 300, y: 300 }, 5, null],
    [{ x: 150, y: 150 }, 5, null], // inside the corner of the L, away from both lines
  ];
  for (const [p, tolerance, expected] of cases)
    assert.equal(strokeAt(strokes, p, tolerance), expected, `${p.x},${p.y}`);
  assert.equal(strokeAt([], { x: 0, y: 0 }, 5), null);
});

test('the reach is a few screen pixels whatever the zoom, beyond the line itself', () => {
  // A 612-unit page shown 612 px wide (1 px a unit), twice as wide (200 %) and half as wide.
  const cases = [
    [612, 612, STROKE_HALF_WIDTH + STROKE_HIT_PX],
    [1224, 612, STROKE_HALF_WIDTH + STROKE_HIT_PX / 2],
    [306, 612, STROKE_HALF_WIDTH + STROKE_HIT_PX * 2],
    [0, 612, STROKE_HALF_WIDTH], // nothing on show: only the line itself
  ];
  for (const [shown, page, expected] of cases) assert.equal(strokeHitTolerance(shown, page), expected, `${shown}`);
  // At 100 % a click 6.5 units (6.5 px) beside the line picks it, 7.5 does not; at 200 % the
  // reach is 4 units: 8 px on screen.
  const at = (dy, shown) => strokeAt([ell], { x: 150, y: 100 + dy }, strokeHitTolerance(shown, 612));
  assert.deepEqual([at(6.5, 612), at(7.5, 612), at(4, 1224), at(4.5, 1224)], ['ell', null, 'ell', null]);
});
