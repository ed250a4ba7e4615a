// The page keys and zoom keys of the editor, the zoom anchoring maths and the page list's window.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { keyAction } from '../../web/editor/core/edit-rules.js';
import { anchorOnPage, scrollKeepingAnchor, wheelZoomSteps, zoomBySteps } from '../../web/editor/core/geometry.js';
import { rovingTarget, scrollToReveal, trackHeight, visibleRows } from '../../web/editor/core/page-list-window.js';
import { MAX_TEXT_TARGET_BUTTONS, targetsToShow } from '../../web/editor/core/text-target-model.js';

describe('page and zoom keys', () => {
  const press = (key, extra = {}) => ({
    key,
    code: '',
    ctrl: false,
    meta: false,
    shift: false,
    alt: false,
    target: 'other',
    selected: false,
    clipboard: false,
    overlay: false,
    wide: false,
    ...extra,
  });
  const effect = (p) => {
    const decided = keyAction(p);
    if (!decided) return null;
    if (decided.action === 'zoom') return `zoom:${decided.zoom}`;
    if (decided.action === 'page') return `page:${decided.move}`;
    return decided.tool ? `tool:${decided.tool}` : decided.action;
  };
  const cases = [
    ['PageDown', press('PageDown'), 'page:screen-down'],
    ['PageUp on a button', press('PageUp', { target: 'button' }), 'page:screen-up'],
    ['Space', press(' '), 'page:screen-down'],
    ['Shift+Space', press(' ', { shift: true }), 'page:screen-up'],
    ['Space on a button presses it', press(' ', { target: 'button' }), null],
    ['Home', press('Home'), 'page:first'],
    ['End', press('End'), 'page:last'],
    ['Ctrl+End', press('End', { ctrl: true }), 'page:last'],
    ['ArrowDown', press('ArrowDown'), 'page:line-down'],
    ['ArrowUp', press('ArrowUp'), 'page:line-up'],
    ['ArrowRight', press('ArrowRight'), 'page:next'],
    ['ArrowLeft', press('ArrowLeft'), 'page:previous'],
    ['ArrowRight on a page wider than the view', press('ArrowRight', { wide: true }), 'page:scroll-right'],
    ['ArrowLeft on a page wider than the view', press('ArrowLeft', { wide: true }), 'page:scroll-left'],
    ['Shift+ArrowDown', press('ArrowDown', { shift: true }), null],
    ['Alt+ArrowLeft', press('ArrowLeft', { alt: true }), null],
    ['Ctrl+ArrowRight', press('ArrowRight', { ctrl: true }), null],
    ['PageDown in the page field', press('PageDown', { target: 'input' }), null],
    ['Home in the text box', press('Home', { target: 'textarea' }), null],
    ['ArrowDown in the colour list', press('ArrowDown', { target: 'select' }), null],
    ['Space in the text box', press(' ', { target: 'textarea' }), null],
    ['PageDown with a dialog or the menu open', press('PageDown', { overlay: true }), null],
    ['Ctrl+plus', press('+', { ctrl: true, shift: true, code: 'Equal' }), 'zoom:in'],
    ['Ctrl+= (plus without Shift)', press('=', { ctrl: true, code: 'Equal' }), 'zoom:in'],
    ['Ctrl+numpad plus', press('+', { ctrl: true, code: 'NumpadAdd' }), 'zoom:in'],
    ['Cmd+minus', press('-', { meta: true, code: 'Minus' }), 'zoom:out'],
    ['Ctrl+numpad minus', press('-', { ctrl: true, code: 'NumpadSubtract' }), 'zoom:out'],
    ['Ctrl+0', press('0', { ctrl: true, code: 'Digit0' }), 'zoom:fit'],
    [
      'Ctrl+0 on a layout where the key types another character',
      press('à', { ctrl: true, code: 'Digit0' }),
      'zoom:fit',
    ],
    ['Ctrl+numpad 0', press('0', { ctrl: true, code: 'Numpad0' }), 'zoom:fit'],
    ['Ctrl+2', press('2', { ctrl: true, code: 'Digit2' }), 'zoom:width'],
    ['Ctrl+2 on a layout where the key types "é"', press('é', { ctrl: true, code: 'Digit2' }), 'zoom:width'],
    ['Ctrl+3', press('3', { ctrl: true, code: 'Digit3' }), 'zoom:page'],
    ['Ctrl+numpad 3', press('3', { ctrl: true, code: 'Numpad3' }), 'zoom:page'],
    ['Ctrl+1 (no zoom of its own)', press('1', { ctrl: true, code: 'Digit1' }), null],
    ['2 without Ctrl', press('2', { code: 'Digit2' }), null],
    ['plus without Ctrl', press('+', { code: 'Equal', shift: true }), null],
    ['Ctrl+Alt+plus', press('+', { ctrl: true, alt: true }), null],
    ['Ctrl+plus in the page field (no use for it there)', press('+', { ctrl: true, target: 'input' }), 'zoom:in'],
    ['Ctrl+minus with a dialog open', press('-', { ctrl: true, overlay: true }), null],
    // The tool letters and the editing shortcuts still work beside them.
    ['t', press('t'), 'tool:text'],
    ['Ctrl+Z', press('z', { ctrl: true }), 'undo'],
    ['Delete with an edit selected', press('Delete', { selected: true }), 'delete'],
  ];
  for (const [name, p, expected] of cases) test(`${name} → ${expected}`, () => assert.equal(effect(p), expected));

  test('page and zoom keys cancel the default (scrolling, the browser zoom)', () => {
    for (const p of [press('PageDown'), press(' '), press('ArrowLeft'), press('+', { ctrl: true })]) {
      assert.equal(keyAction(p).preventDefault, true, p.key);
    }
  });
});

describe('zoom anchoring', () => {
  // A workspace 800 × 600 px; the page 600 × 776 px at 100 %, drawn 32 px from the content's
  // top and centred (100 px from its left).
  const page100 = { left: 100, top: 32, width: 600, height: 776 };
  const cases = [
    {
      name: 'at the top of the view the page stays at its top',
      anchor: { x: 400, y: 0 },
      scroll: { left: 0, top: 0 },
      before: page100,
      after: { left: 70, top: 32, width: 660, height: 853.6 },
      max: { left: 0, top: 285.6 },
      expected: { left: 0, top: 0 },
    },
    {
      name: 'scrolled into the page, the line at the top of the view stays there',
      // 232 px into the content: 200 px down the page, a quarter of its height… at 110 % 220 px.
      anchor: { x: 400, y: 0 },
      scroll: { left: 0, top: 232 },
      before: page100,
      after: { left: 70, top: 32, width: 660, height: 853.6 },
      max: { left: 0, top: 285.6 },
      expected: { left: 0, top: 252 },
    },
    {
      name: 'the point under the pointer stays under it, sideways too, when the page outgrows the view',
      // Pointer at (250, 300): page point (150, 300) of 600 × 776; at 200 % that is (300, 600).
      anchor: { x: 250, y: 300 },
      scroll: { left: 0, top: 32 },
      before: page100,
      after: { left: 32, top: 32, width: 1200, height: 1552 },
      max: { left: 464, top: 1016 },
      expected: { left: 82, top: 332 },
    },
    {
      name: 'a wanted place beyond the content is clamped to its ends',
      anchor: { x: 400, y: 590 },
      scroll: { left: 0, top: 240 },
      before: page100,
      after: { left: 160, top: 32, width: 480, height: 620.8 },
      max: { left: 0, top: 52.8 },
      expected: { left: 0, top: 52.8 },
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const onPage = anchorOnPage(c.anchor, c.scroll, c.before);
      const place = scrollKeepingAnchor(onPage, c.anchor, c.after, c.max);
      assert.ok(
        Math.abs(place.left - c.expected.left) < 1e-6 && Math.abs(place.top - c.expected.top) < 1e-6,
        `${JSON.stringify(place)} ≠ ${JSON.stringify(c.expected)}`,
      );
    });
  }

  test('an empty page box gives the page origin, not NaN', () => {
    assert.deepEqual(anchorOnPage({ x: 5, y: 5 }, { left: 0, top: 0 }, { left: 0, top: 0, width: 0, height: 0 }), {
      x: 0,
      y: 0,
    });
  });
});

describe('Ctrl+wheel steps', () => {
  test('wheel distance gathers into whole steps, up zooms in', () => {
    const run = (events) => {
      let gathered = 0;
      const steps = [];
      for (const [delta, mode] of events) {
        const result = wheelZoomSteps(gathered, delta, mode);
        gathered = result.rest;
        steps.push(result.steps);
      }
      return steps;
    };
    assert.deepEqual(run([[-100, 0]]), [2], 'a 100 px notch up');
    assert.deepEqual(run([[120, 0]]), [-2], 'a 120 px notch down');
    assert.deepEqual(run([[-3, 1]]), [2], 'three lines up');
    assert.deepEqual(run([[-1, 2]]), [16], 'a page up');
    assert.deepEqual(
      run([
        [-10, 0],
        [-10, 0],
        [-10, 0],
        [-10, 0],
        [-10, 0],
        [-10, 0],
      ]),
      [0, 0, 0, 0, 1, 0],
      'a pinch',
    );
    assert.deepEqual(
      run([
        [-30, 0],
        [30, 0],
        [-30, 0],
      ]),
      [0, 0, 0],
      'back and forth',
    );
  });

  test('steps stay within 10 %…800 %', () => {
    assert.equal(zoomBySteps(1, 40), 8);
    assert.equal(zoomBySteps(1, -16), 0.1);
    assert.equal(zoomBySteps(1, 10), 2);
    assert.ok(Math.abs(zoomBySteps(1, 2) - 1.2) < 1e-9);
    assert.equal(zoomBySteps(1.3, 0), 1.3);
  });
});

describe('page list window', () => {
  const row = 196;
  test('only the rows near the view are made, however long the document', () => {
    const cases = [
      { scrollTop: 0, viewHeight: 600, count: 100, expected: { first: 0, end: 6 } },
      { scrollTop: 0, viewHeight: 600, count: 2, expected: { first: 0, end: 2 } },
      { scrollTop: 196 * 500, viewHeight: 600, count: 100_000, expected: { first: 496, end: 506 } },
      { scrollTop: 196 * 99_997, viewHeight: 600, count: 100_000, expected: { first: 99_993, end: 100_000 } },
      { scrollTop: 0, viewHeight: 0, count: 50, expected: { first: 0, end: 3 } },
      { scrollTop: 0, viewHeight: 600, count: 0, expected: { first: 0, end: 0 } },
      // Scrolled past the end (the list shrank under it): nothing beyond the last row.
      { scrollTop: 196 * 200, viewHeight: 600, count: 100, expected: { first: 100, end: 100 } },
    ];
    for (const c of cases) {
      assert.deepEqual(visibleRows({ ...c, rowHeight: row, offset: 12 }), c.expected, JSON.stringify(c));
    }
  });

  test('the track is as tall as all the rows', () => {
    assert.equal(trackHeight(100_000, row, 12), 19_599_988);
    assert.equal(trackHeight(0, row, 12), 0);
  });

  test('revealing a row moves the list the least, and not at all when the row is in view', () => {
    const base = { viewHeight: 600, rowHeight: row, itemHeight: 184, offset: 12 };
    const cases = [
      // Row n spans 12 + 196 n … 12 + 196 n + 184.
      { index: 2, scrollTop: 0, expected: null },
      { index: 3, scrollTop: 0, expected: 196 },
      { index: 4, scrollTop: 0, expected: 392 },
      { index: 3, scrollTop: 1000, expected: 588 },
      { index: 50, scrollTop: 9700, expected: null },
    ];
    for (const c of cases) assert.equal(scrollToReveal({ ...base, ...c }), c.expected, JSON.stringify(c));
    // A row taller than the view shows its top.
    assert.equal(scrollToReveal({ ...base, viewHeight: 100, index: 3, scrollTop: 0 }), 588);
  });

  test('the arrow keys, Home and End move the focus within the list', () => {
    const cases = [
      ['ArrowDown', 0, 1],
      ['ArrowDown', 9, 9],
      ['ArrowUp', 0, 0],
      ['ArrowUp', 5, 4],
      ['Home', 5, 0],
      ['End', 5, 9],
      ['Enter', 5, null],
      ['PageDown', 5, null],
    ];
    for (const [key, from, to] of cases) assert.equal(rovingTarget(key, from, 10), to, `${key} from ${from}`);
    assert.equal(rovingTarget('ArrowDown', 0, 0), null);
  });
});

describe('text-run buttons', () => {
  const run = (id, x, y, size = 10) => ({ id, x, y, size });
  test('are given in reading order: lines from the top, left to right', () => {
    const targets = [
      run('b', 300, 700),
      run('d', 72, 500),
      run('a', 72, 700),
      run('c', 200, 701.5, 12),
      run('e', 72, 100),
    ];
    assert.deepEqual(
      targetsToShow(targets).map((t) => t.id),
      ['a', 'c', 'b', 'd', 'e'],
    );
  });

  test('are at most MAX_TEXT_TARGET_BUTTONS, the first in reading order', () => {
    const many = [];
    for (let i = 0; i < 200_000; i += 1) many.push(run(`0-${i}`, (i % 50) * 10, i * 20));
    const shown = targetsToShow(many);
    assert.equal(shown.length, MAX_TEXT_TARGET_BUTTONS);
    assert.equal(shown[0].id, '0-199999');
    assert.equal(shown.at(-1).id, `0-${200_000 - MAX_TEXT_TARGET_BUTTONS}`);
  });
});
