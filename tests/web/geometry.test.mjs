import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  atMaxZoom,
  atMinZoom,
  canvasRatio,
  fitScale,
  fitZoom,
  MAX_CANVAS_PIXELS,
  layerTransform,
  overlayBox,
  pageIndexFromField,
  pixelRatio,
  pointerToPdf,
  textTop,
  wheelPageTurn,
  zoomIn,
  zoomOut,
} from '../../web/editor/core/geometry.js';

describe('fit-width scale', () => {
  test('the available width is the workspace less 72 px, kept within 320…920 px', () => {
    const cases = [
      { workspace: 300, page: 612, shown: 320 },
      { workspace: 392, page: 612, shown: 320 },
      { workspace: 800, page: 612, shown: 728 },
      { workspace: 992, page: 612, shown: 920 },
      { workspace: 1500, page: 612, shown: 920 },
      { workspace: 1500, page: 2000, shown: 920 },
    ];
    for (const c of cases) {
      assert.ok(Math.abs(fitScale(c.workspace, c.page) * c.page - c.shown) < 1e-9, JSON.stringify(c));
    }
  });

  test('the pixel ratio is capped and defaults to 1', () => {
    assert.deepEqual(
      [pixelRatio(1, 2), pixelRatio(3, 2), pixelRatio(0, 2), pixelRatio(undefined, 1.5), pixelRatio(2, 1.5)],
      [1, 2, 1, 1, 1.5],
    );
  });
});

describe('zoom', () => {
  test('steps of 0.1 up to 200 %, then of 0.5, land on the limits and never pass them', () => {
    const walk = (from, step, count) => {
      const seen = [];
      let zoom = from;
      for (let i = 0; i < count; ++i) seen.push(Math.round((zoom = step(zoom)) * 100));
      return seen;
    };
    assert.deepEqual(walk(1, zoomOut, 10), [90, 80, 70, 60, 50, 40, 30, 20, 10, 10]);
    assert.deepEqual(walk(1.8, zoomIn, 5), [190, 200, 250, 300, 350]);
    assert.deepEqual(walk(3, zoomOut, 4), [250, 200, 190, 180]);
    assert.deepEqual(walk(7, zoomIn, 3), [750, 800, 800]);
    assert.equal(zoomIn(7.9), 8);
    assert.equal(zoomOut(0.15), 0.1);
  });

  test('a limit counts as reached when the readout first shows it', () => {
    const steps = (from, step, reached) => {
      let zoom = from;
      let count = 0;
      while (!reached(zoom)) {
        zoom = step(zoom);
        count += 1;
      }
      return [count, Math.round(zoom * 100)];
    };
    assert.deepEqual(steps(1, zoomOut, atMinZoom), [9, 10]);
    assert.deepEqual(steps(1, zoomIn, atMaxZoom), [22, 800]);
    assert.deepEqual(steps(0.1, zoomIn, atMaxZoom), [31, 800]);
    assert.equal(atMinZoom(0.2), false);
    assert.equal(atMaxZoom(7.9), false);
  });

  test('fit to the width or to the whole page, within the limits', () => {
    // The room is the workspace less its padding; zooms are relative to fitScale.
    const workspace = 1000;
    const letter = { width: 612, height: 792 };
    const cases = [
      ['width', { width: 936, height: 700 }, letter, 936 / 920],
      ['page', { width: 936, height: 700 }, letter, (700 / 792) * (612 / 920)],
      ['page', { width: 300, height: 2000 }, letter, 300 / 920],
      // A landscape page in a wide view fits its height.
      ['page', { width: 936, height: 700 }, { width: 792, height: 612 }, (700 / 612) * (792 / 920)],
      // A strip a hundred metres long, whole, stops at the least zoom; a room wider than the
      // greatest zoom stops there.
      ['page', { width: 936, height: 700 }, { width: 612, height: 283465 }, 0.1],
      ['width', { width: 8000, height: 700 }, letter, 8],
    ];
    for (const [kind, room, page, zoom] of cases) {
      assert.ok(Math.abs(fitZoom(kind, room, page, workspace) - zoom) < 1e-9, JSON.stringify([kind, room, page]));
    }
  });

  test('the canvas of a page zoomed far in is drawn with fewer pixels, never more than the cap', () => {
    const cases = [
      [2, 800, 1000, 2],
      [2, 7360, 9520, Math.sqrt(MAX_CANVAS_PIXELS / (7360 * 9520))],
      [1, 4096, 8192, 1],
      [1, 8192, 8192, Math.sqrt(MAX_CANVAS_PIXELS / (8192 * 8192))],
      [2, 0, 0, 2],
    ];
    for (const [ratio, width, height, expected] of cases) {
      const given = canvasRatio(ratio, width, height);
      assert.ok(Math.abs(given - expected) < 1e-12, `${ratio} × ${width} × ${height}`);
      assert.ok(width * height * given * given <= MAX_CANVAS_PIXELS * (1 + 1e-9));
    }
  });
});

describe('wheel at the edge of a page', () => {
  test('a notch turns, small deltas gather, a change of direction or leaving the edge starts afresh', () => {
    const run = (events) => {
      let gathered = 0;
      return events.map(([delta, mode, atEdge]) => {
        const { turn, rest } = wheelPageTurn(gathered, delta, mode, atEdge);
        gathered = rest;
        return turn;
      });
    };
    const cases = [
      // A mouse notch in pixels, in lines (WebKitGTK's unit) and a page's worth.
      [[[100, 0, true]], [1]],
      [[[-3, 1, true]], [-1]],
      [[[1, 2, true]], [1]],
      // Away from the edge the view scrolls instead.
      [[[100, 0, false]], [0]],
      // A touchpad: small deltas add up to one turn, then gather again.
      [
        [
          [20, 0, true],
          [20, 0, true],
          [20, 0, true],
          [20, 0, true],
        ],
        [0, 0, 1, 0],
      ],
      [
        [
          [30, 0, true],
          [-30, 0, true],
          [30, 0, true],
        ],
        [0, 0, 0],
      ],
      [
        [
          [30, 0, true],
          [0, 0, true],
          [30, 0, true],
        ],
        [0, 0, 0],
      ],
      [
        [
          [30, 0, true],
          [30, 0, false],
          [30, 0, true],
        ],
        [0, 0, 0],
      ],
    ];
    for (const [events, turns] of cases) assert.deepEqual(run(events), turns, JSON.stringify(events));
  });
});

describe('page field', () => {
  test('whole, empty, out-of-range, fractional and non-numeric entries', () => {
    const cases = [
      ['3', 2],
      ['', 0],
      ['0', 0],
      ['-4', 0],
      ['99', 9],
      ['10', 9],
      ['2.4', 1],
      ['2.5', 2],
      ['2.6', 2],
      [' 4 ', 3],
      ['1e1', 9],
      ['abc', null],
      ['NaN', null],
      ['Infinity', null],
    ];
    for (const [text, index] of cases) assert.equal(pageIndexFromField(text, 10), index, `"${text}"`);
  });
});

describe('overlay placement', () => {
  const page = { x: 600, y: 800 };

  test('boxes are percentages of the page measured from its top-left corner', () => {
    assert.deepEqual(overlayBox({ x: 60, top: 800, width: 300, height: 80 }, page), {
      left: 10,
      top: 0,
      width: 50,
      height: 10,
    });
    assert.deepEqual(overlayBox({ x: 0, top: 400 }, page), { left: 0, top: 50 });
    // Text hangs from its baseline: the box's upper edge is 0.9 × size above it.
    assert.equal(textTop(100, 20), 118);
    assert.equal(overlayBox({ x: 0, top: textTop(100, 20) }, page).top, ((800 - 118) / 800) * 100);
  });

  test('a layer turned with the page maps the page corners onto the shown corners', () => {
    // Layer of the unrotated page: 200 px wide, 300 px high.
    const apply = (transform, [u, v]) => {
      const [, tx, ty, angle] = /translate\((-?[\d.]+)px, (-?[\d.]+)px\) rotate\((\d+)deg\)/
        .exec(transform)
        .map(Number);
      const r = (angle * Math.PI) / 180;
      return [
        Math.round(tx + u * Math.cos(r) - v * Math.sin(r)) + 0,
        Math.round(ty + u * Math.sin(r) + v * Math.cos(r)) + 0,
      ];
    };
    assert.equal(layerTransform(0, 200, 300), '');
    // Top-left of the unrotated page goes to the top-right when shown turned 90° clockwise.
    assert.deepEqual(apply(layerTransform(90, 200, 300), [0, 0]), [300, 0]);
    assert.deepEqual(apply(layerTransform(90, 200, 300), [200, 300]), [0, 200]);
    assert.deepEqual(apply(layerTransform(180, 200, 300), [0, 0]), [200, 300]);
    assert.deepEqual(apply(layerTransform(270, 200, 300), [0, 0]), [0, 200]);
    assert.deepEqual(apply(layerTransform(270, 200, 300), [200, 0]), [0, 0]);
  });
});

describe('pointer to PDF point', () => {
  const page = { x: 600, y: 800 };

  test('inside the shown page, including its edges; none outside', () => {
    const box = { left: 100, top: 50, width: 300, height: 400 };
    assert.deepEqual(pointerToPdf(100, 50, box, page, 0), { x: 0, y: 800 });
    assert.deepEqual(pointerToPdf(400, 450, box, page, 0), { x: 600, y: 0 });
    assert.deepEqual(pointerToPdf(250, 250, box, page, 0), { x: 300, y: 400 });
    assert.equal(pointerToPdf(99.5, 100, box, page, 0), null);
    assert.equal(pointerToPdf(200, 450.5, box, page, 0), null);
  });

  test('on a turned page the point is in the page’s own coordinates', () => {
    // Shown turned by 90°: 400 wide, 300 high on screen.
    const box = { left: 0, top: 0, width: 400, height: 300 };
    const cases = [
      // The page's top-left corner (0, PH) is shown at the top-right.
      { rotation: 90, at: [400, 0], point: { x: 0, y: 800 } },
      { rotation: 90, at: [0, 300], point: { x: 600, y: 0 } },
      { rotation: 180, at: [400, 300], point: { x: 0, y: 800 } },
      { rotation: 270, at: [0, 300], point: { x: 0, y: 800 } },
      { rotation: 270, at: [400, 0], point: { x: 600, y: 0 } },
      { rotation: -90, at: [0, 300], point: { x: 0, y: 800 } },
    ];
    for (const c of cases) assert.deepEqual(pointerToPdf(...c.at, box, page, c.rotation), c.point, JSON.stringify(c));
  });
});
