import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { addedLabel, highlightBox, keyAction, pastedEdit } from '../../web/editor/core/edit-rules.js';

const near = (actual, expected, what) => {
  for (const key of Object.keys(expected)) {
    assert.ok(Math.abs(actual[key] - expected[key]) < 1e-9, `${what}: ${key} ${actual[key]} ≠ ${expected[key]}`);
  }
};

describe('a new highlight', () => {
  const page = { x: 612, y: 792 };
  // A US Letter page shown 612 CSS px wide is 1 px per unit at 100 %; 1224 px at 200 %.
  const at100 = { width: 612, height: 792 };
  const at200 = { width: 1224, height: 1584 };
  const cases = [
    {
      name: 'in the open at 100 %',
      point: { x: 100, y: 400 },
      shown: at100,
      box: { x: 100, y: 388, width: 150, height: 24 },
    },
    {
      name: 'at 200 % it is half as large in page units',
      point: { x: 100, y: 400 },
      shown: at200,
      box: { x: 100, y: 394, width: 75, height: 12 },
    },
    {
      name: '20 px from the right edge ends at the edge',
      point: { x: 592, y: 400 },
      shown: at100,
      box: { x: 592, y: 388, width: 20, height: 24 },
    },
    {
      name: 'near the lower edge it is only as tall as the distance to it',
      point: { x: 100, y: 10 },
      shown: at100,
      box: { x: 100, y: 5, width: 150, height: 10 },
    },
    {
      name: 'near the upper edge it may reach above the page',
      point: { x: 100, y: 788 },
      shown: at100,
      box: { x: 100, y: 776, width: 150, height: 24 },
    },
    {
      name: 'on the lower-right corner it is empty',
      point: { x: 612, y: 0 },
      shown: at100,
      box: { x: 612, y: 0, width: 0, height: 0 },
    },
  ];
  for (const c of cases) test(c.name, () => near(highlightBox(c.point, c.shown, page), c.box, c.name));
});

describe('pasting', () => {
  test('a replacement pastes as a free text 12 units right and down, without its replacement fields', () => {
    const replacement = {
      id: 'r',
      kind: 'replacement',
      targetId: '0-3',
      originalText: 'Hola',
      page: 0,
      x: 50,
      y: 700,
      width: 80,
      height: 20,
      text: 'Adiós',
      size: 20,
      color: '#b42318',
      dirty: true,
    };
    assert.deepEqual(pastedEdit(replacement, 3, 'new'), {
      id: 'new',
      kind: 'text',
      page: 3,
      x: 62,
      y: 688,
      text: 'Adiós',
      size: 20,
      color: '#b42318',
    });
  });

  test('text, highlight and stroke paste as moved copies on the current page; the copied item is unchanged', () => {
    const items = [
      { id: 't', kind: 'text', page: 0, x: 10, y: 20, text: 'x', size: 12, color: '#111111' },
      { id: 'h', kind: 'highlight', page: 1, x: 10, y: 20, width: 30, height: 5, color: '#ffd23f' },
      {
        id: 's',
        kind: 'stroke',
        page: 2,
        color: '#17243d',
        points: [
          { x: 1, y: 2 },
          { x: 3, y: 4 },
        ],
      },
    ];
    for (const item of items) {
      const before = structuredClone(item);
      const pasted = pastedEdit(item, 5, 'p');
      assert.deepEqual(item, before);
      assert.equal(pasted.id, 'p');
      assert.equal(pasted.page, 5);
      if (item.kind === 'stroke')
        assert.deepEqual(pasted.points, [
          { x: 13, y: -10 },
          { x: 15, y: -8 },
        ]);
      else assert.deepEqual([pasted.x, pasted.y], [22, 8]);
      assert.deepEqual(
        { ...pasted, id: 0, page: 0, x: 0, y: 0, points: 0 },
        { ...item, id: 0, page: 0, x: 0, y: 0, points: 0 },
      );
    }
  });

  test('a highlight of selected text pastes with its line boxes moved', () => {
    const rects = [
      { x: 10, y: 30, width: 80, height: 10 },
      { x: 10, y: 18, width: 40, height: 10 },
    ];
    const item = { id: 'h', kind: 'highlight', page: 0, x: 10, y: 18, width: 80, height: 22, rects, color: '#ffd23f' };
    const pasted = pastedEdit(item, 1, 'p');
    assert.deepEqual(pasted.rects, [
      { x: 22, y: 18, width: 80, height: 10 },
      { x: 22, y: 6, width: 40, height: 10 },
    ]);
    assert.deepEqual([pasted.x, pasted.y], [22, 6]);
    assert.equal(item.rects[0].x, 10, 'the copied item keeps its boxes');
  });

  test('new edits are labelled by kind', () => {
    assert.deepEqual(['highlight', 'stroke', 'text', 'replacement', 'redaction'].map(addedLabel), [
      'Resaltado añadido',
      'Trazo añadido',
      'Texto añadido',
      'Texto añadido',
      'Zona de redacción marcada',
    ]);
  });
});

describe('keys', () => {
  const press = (key, extra = {}) => ({
    key,
    ctrl: false,
    meta: false,
    shift: false,
    alt: false,
    target: 'other',
    selected: false,
    clipboard: false,
    ...extra,
  });
  const effect = (p) => {
    const decided = keyAction(p);
    if (!decided) return null;
    if (decided.tool) return `tool:${decided.tool}`;
    return `${decided.find ?? decided.action}${decided.preventDefault ? '!' : ''}`;
  };
  // (key, modifiers, target, selection, clipboard) → effect; "!" marks a cancelled default.
  const cases = [
    [press('c', { ctrl: true, selected: true }), 'copy!'],
    [press('C', { meta: true, selected: true }), 'copy!'],
    [press('c', { ctrl: true }), null],
    // Text selected on the page is the page's own to copy, before a selected edit.
    [press('c', { ctrl: true, selected: true, textSelected: true }), null],
    [press('c', { ctrl: true, textSelected: true }), null],
    // Finding: Ctrl+F from anywhere (also a field), F3 and Shift+F3, Escape only with the bar open.
    [press('f', { ctrl: true }), 'find-open!'],
    [press('F', { meta: true, target: 'input' }), 'find-open!'],
    [press('f', { ctrl: true, modal: true }), null],
    [press('F3'), 'find-next!'],
    [press('F3', { shift: true, target: 'input' }), 'find-previous!'],
    [press('Escape', { findOpen: true }), 'find-close'],
    [press('Escape'), null],
    [press('f'), null],
    [press('c', { ctrl: true, selected: true, target: 'textarea' }), null],
    [press('c', { ctrl: true, selected: true, target: 'select' }), null],
    [press('v', { ctrl: true, clipboard: true }), 'paste!'],
    [press('v', { ctrl: true, clipboard: true, target: 'input' }), null],
    [press('v', { ctrl: true }), null],
    [press('o', { ctrl: true, target: 'textarea' }), 'open!'],
    [press('s', { meta: true, target: 'input' }), 'save!'],
    [press('p', { ctrl: true }), 'print!'],
    [press('P', { meta: true, target: 'textarea' }), 'print!'],
    [press('P', { ctrl: true, shift: true }), null],
    [press('p'), null],
    [press('z', { ctrl: true }), 'undo!'],
    [press('z', { ctrl: true, target: 'textarea' }), 'undo!'],
    [press('Z', { ctrl: true, shift: true }), 'redo!'],
    [press('y', { ctrl: true, target: 'textarea' }), 'redo!'],
    [press('Delete', { selected: true }), 'delete'],
    [press('Backspace', { selected: true, ctrl: true }), 'delete'],
    [press('Delete', { selected: true, target: 'select' }), 'delete'],
    [press('Delete', { selected: true, target: 'textarea' }), null],
    [press('Backspace', { selected: true, target: 'input' }), null],
    [press('Delete'), null],
    [press('v'), 'tool:select'],
    [press('T', { shift: true }), 'tool:text'],
    [press('h', { alt: true }), 'tool:highlight'],
    [press('d'), 'tool:draw'],
    [press('r'), 'tool:redact'],
    [press('r', { target: 'input' }), null],
    [press('c'), 'tool:field'],
    [press('c', { ctrl: true }), null],
    [press('t', { target: 'textarea' }), null],
    [press('d', { target: 'select' }), null],
    [press('d', { ctrl: true }), null],
    [press('x'), null],
    [press('Dead'), null],
    // A modal dialog owns the keyboard, whatever the key and wherever it was pressed.
    [press('d', { modal: true }), null],
    [press('Delete', { selected: true, modal: true }), null],
    [press('Backspace', { selected: true, modal: true, target: 'button' }), null],
    [press('c', { ctrl: true, selected: true, modal: true }), null],
    [press('v', { ctrl: true, clipboard: true, modal: true }), null],
    [press('z', { ctrl: true, modal: true }), null],
    [press('y', { ctrl: true, modal: true }), null],
    [press('o', { ctrl: true, modal: true }), null],
    [press('s', { ctrl: true, modal: true }), null],
    [press('p', { ctrl: true, modal: true }), null],
    [press('Escape', { modal: true }), null],
  ];
  for (const [p, expected] of cases) {
    const modifiers = ['ctrl', 'meta', 'shift', 'alt'].filter((m) => p[m]).join('+');
    test(`${modifiers ? `${modifiers}+` : ''}${p.key} in ${p.target}${p.selected ? ', selected' : ''}${p.clipboard ? ', copied' : ''}${p.modal ? ', dialog open' : ''} → ${expected}`, () =>
      assert.equal(effect(p), expected));
  }
});
