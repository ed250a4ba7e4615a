import assert from 'node:assert/strict';
import { test } from 'node:test';
import { imageQuads } from '../../web/editor/view/night-reading.js';
import { printScale } from '../../web/editor/view/print-layout.js';

// The engine records three corners per image (a corner, then its two neighbours), as fractions of
// the canvas; the fourth corner completes the parallelogram.
test('image areas become closed quadrilaterals in canvas pixels', () => {
  const cases = [
    { name: 'none recorded', coordinates: null, quads: [] },
    { name: 'empty record', coordinates: new Float32Array(0), quads: [] },
    {
      name: 'an upright image in the top left quarter',
      coordinates: new Float32Array([0, 0.5, 0, 0, 0.5, 0.5]),
      quads: [
        [
          [0, 100],
          [0, 0],
          [100, 0],
          [100, 100],
        ],
      ],
    },
    {
      name: 'a turned image (a diamond) and a cut-off record',
      coordinates: new Float32Array([0.5, 0, 0, 0.5, 1, 0.5, 0.1, 0.2]),
      quads: [
        [
          [100, 0],
          [0, 100],
          [100, 200],
          [200, 100],
        ],
      ],
    },
    { name: 'a damaged record', coordinates: [NaN, 0, 0, 0, 1, 1], quads: [] },
  ];
  for (const c of cases) assert.deepEqual(imageQuads(c.coordinates, 200, 200), c.quads, c.name);
});

test('pages are drawn for print at 150 dpi, posters smaller', () => {
  assert.equal(printScale(612, 792), 150 / 72);
  const poster = printScale(3370, 2384);
  assert.ok(poster < 150 / 72);
  assert.ok(Math.abs(3370 * poster * 2384 * poster - 16_000_000) < 1);
  assert.equal(printScale(612, 792, 300, 1e12), 300 / 72);
});
