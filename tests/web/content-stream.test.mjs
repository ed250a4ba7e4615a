// Content streams on small fixtures: the tokenizer, the text-state tracker (where each glyph
// lands) and the removal planner (which glyphs leave, what the rest of the stream keeps).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { operations } from '../../web/editor/core/content-tokens.js';
import { applyChanges, planGlyphRemoval } from '../../web/editor/core/glyph-removal.js';
import { walkText } from '../../web/editor/core/text-state.js';

const bytesOf = (text) => Uint8Array.from(text, (ch) => ch.charCodeAt(0));
const textOf = (bytes) => String.fromCharCode(...bytes);

// What an operand reads as, for comparing: strings as text, names as "/Name".
function plain(value) {
  if (value instanceof Uint8Array) return `(${textOf(value)})`;
  if (Array.isArray(value)) return value.map(plain);
  if (value instanceof Map) return Object.fromEntries([...value].map(([key, item]) => [key, plain(item)]));
  if (value && typeof value === 'object' && 'name' in value) return `/${value.name}`;
  return value;
}

describe('tokenizer', () => {
  const cases = [
    ['numbers and names', '1 -2.5 +3 .5 -.25 4. /F1 12 Tf', [['Tf', [1, -2.5, 3, 0.5, -0.25, 4, '/F1', 12]]]],
    ['escaped name', '/A#20B Do', [['Do', ['/A B']]]],
    ['nested parentheses and escapes', '(a(b)c\\)\\n\\101\\\\) Tj', [['Tj', ['(a(b)c)\nA\\)']]]],
    ['line continuation inside a string', '(ab\\\ncd) Tj', [['Tj', ['(abcd)']]]],
    ['hex string, odd digit count', '<48 65 6c6C 6> Tj', [['Tj', ['(Hell`)']]]],
    ['TJ array with kerning', '[(A) -120 (B)] TJ', [['TJ', [['(A)', -120, '(B)']]]]],
    [
      'comment between operations',
      'BT % (not a string) Tj\n/F1 9 Tf ET',
      [
        ['BT', []],
        ['Tf', ['/F1', 9]],
        ['ET', []],
      ],
    ],
    [
      'dictionary operand',
      '/Span <</MCID 3 /Alt (x)>> BDC EMC',
      [
        ['BDC', ['/Span', { MCID: 3, Alt: '(x)' }]],
        ['EMC', []],
      ],
    ],
    [
      'quote operators',
      '(a) \' 1 2 (b) "',
      [
        ["'", ['(a)']],
        ['"', [1, 2, '(b)']],
      ],
    ],
    ['true, false and null', 'true false null foo', [['foo', [true, false, null]]]],
    [
      'inline image whose data holds "EI" and brackets',
      'q BI /W 2 /H 1 /BPC 8 /CS /G ID \x00EIx(]\x01 EI Q (z) Tj',
      [
        ['q', []],
        ['BI', []],
        ['Q', []],
        ['Tj', ['(z)']],
      ],
    ],
    ['operands without an operator at the end are dropped', '(a) Tj 1 2', [['Tj', ['(a)']]]],
  ];
  for (const [name, source, expected] of cases) {
    test(name, () => {
      const found = [...operations(bytesOf(source))].map(({ op, operands }) => [op, operands.map(plain)]);
      assert.deepEqual(found, expected);
    });
  }

  test('every operation spans its operands and operator, so the stream can be cut back together', () => {
    const source = 'q 1 0 0 1 5 5 cm BT /F1 12 Tf [(A) -120 <42>] TJ (x\\)) Tj ET Q';
    const ops = [...operations(bytesOf(source))];
    assert.deepEqual(
      ops.map(({ start, end }) => source.slice(start, end)),
      ['q', '1 0 0 1 5 5 cm', 'BT', '/F1 12 Tf', '[(A) -120 <42>] TJ', '(x\\)) Tj', 'ET', 'Q'],
    );
  });
});

// A one-byte font: every glyph 500 units wide but "i" (250); a two-byte font: every glyph 1000,
// which word spacing never moves.
const simple = {
  wordSpaced: true,
  decode: (bytes) =>
    Array.from(bytes, (code, i) => ({ start: i, end: i + 1, width: code === 0x69 ? 0.25 : 0.5, space: code === 32 })),
};
const wide = {
  wordSpaced: false,
  decode: (bytes) =>
    Array.from({ length: bytes.length >> 1 }, (_, i) => ({ start: 2 * i, end: 2 * i + 2, width: 1, space: false })),
};
const fonts = { F1: simple, W: wide };

function envWith(forms = {}) {
  return {
    font: (name) => fonts[name] ?? null,
    form: (name) =>
      forms[name]
        ? { operations: [...operations(bytesOf(forms[name].content))], matrix: forms[name].matrix, env: envWith(forms) }
        : null,
  };
}

// Every glyph of a stream: [text of its bytes, x of its origin, baseline, depth], rounded.
function placed(source, forms) {
  const glyphs = [];
  walkText(operations(bytesOf(source)), envWith(forms), (show) => {
    const elements = show.operation.op === 'TJ' ? show.operation.operands.at(-1) : [show.operation.operands.at(-1)];
    for (const glyph of show.glyphs) {
      const text = textOf(elements[glyph.element].subarray(glyph.start, glyph.end));
      const round = (v) => Math.round(v * 1000) / 1000;
      glyphs.push([text, round(glyph.left), round(glyph.baseline), show.depth]);
    }
  });
  return glyphs;
}

describe('text state: where glyphs land', () => {
  const cases = [
    [
      'Tj at Td',
      'BT /F1 10 Tf 100 200 Td (ab) Tj ET',
      [
        ['a', 100, 200, 0],
        ['b', 105, 200, 0],
      ],
    ],
    [
      'narrow glyph',
      'BT /F1 10 Tf (ia) Tj ET',
      [
        ['i', 0, 0, 0],
        ['a', 2.5, 0, 0],
      ],
    ],
    [
      'TJ kerning moves left by n/1000 of the size',
      'BT /F1 10 Tf [(a) -500 (b) 250 (c)] TJ ET',
      [
        ['a', 0, 0, 0],
        ['b', 10, 0, 0],
        ['c', 12.5, 0, 0],
      ],
    ],
    [
      'Tc after every glyph',
      'BT /F1 10 Tf 2 Tc (ab) Tj ET',
      [
        ['a', 0, 0, 0],
        ['b', 7, 0, 0],
      ],
    ],
    [
      'Tw only after byte 32',
      'BT /F1 10 Tf 3 Tw (a b) Tj ET',
      [
        ['a', 0, 0, 0],
        [' ', 5, 0, 0],
        ['b', 13, 0, 0],
      ],
    ],
    [
      'Tw not on two-byte codes',
      'BT /W 10 Tf 3 Tw <00200020> Tj ET',
      [
        ['\x00 ', 0, 0, 0],
        ['\x00 ', 10, 0, 0],
      ],
    ],
    [
      'Tz scales advances',
      'BT /F1 10 Tf 50 Tz 2 Tc (ab) Tj ET',
      [
        ['a', 0, 0, 0],
        ['b', 3.5, 0, 0],
      ],
    ],
    ['Ts raises the baseline', 'BT /F1 10 Tf 3 Ts (a) Tj ET', [['a', 0, 3, 0]]],
    [
      'TL and T*',
      'BT /F1 10 Tf 12 TL 50 700 Td (a) Tj T* (b) Tj ET',
      [
        ['a', 50, 700, 0],
        ['b', 50, 688, 0],
      ],
    ],
    [
      'TD sets the leading',
      'BT /F1 10 Tf 50 700 TD 0 -14 TD (a) Tj T* (b) Tj ET',
      [
        ['a', 50, 686, 0],
        ['b', 50, 672, 0],
      ],
    ],
    [
      "' moves to the next line",
      "BT /F1 10 Tf 12 TL 0 100 Td (a) Tj (b) ' ET",
      [
        ['a', 0, 100, 0],
        ['b', 0, 88, 0],
      ],
    ],
    [
      '" sets word and character spacing',
      'BT /F1 10 Tf 12 TL 0 100 Td 4 1 (a b) " ET',
      [
        ['a', 0, 88, 0],
        [' ', 6, 88, 0],
        ['b', 16, 88, 0],
      ],
    ],
    [
      'Tm sets the line matrix',
      'BT /F1 1 Tf 10 0 0 10 30 40 Tm (a) Tj 0 -2 Td (b) Tj ET',
      [
        ['a', 30, 40, 0],
        ['b', 30, 20, 0],
      ],
    ],
    [
      'cm inside q/Q, text state restored by Q',
      'q 2 0 0 2 10 10 cm BT /F1 10 Tf (a) Tj ET Q BT (b) Tj ET',
      [['a', 10, 10, 0]],
    ],
    [
      'nested q/Q restore the font size',
      'BT /F1 10 Tf ET q BT /F1 20 Tf ET q Q Q BT (ab) Tj ET',
      [
        ['a', 0, 0, 0],
        ['b', 5, 0, 0],
      ],
    ],
    [
      'BT resets the text matrix',
      'BT /F1 10 Tf 100 100 Td (a) Tj ET BT (b) Tj ET',
      [
        ['a', 100, 100, 0],
        ['b', 0, 0, 0],
      ],
    ],
    ['an unbalanced Q is ignored', 'Q BT /F1 10 Tf (a) Tj ET', [['a', 0, 0, 0]]],
  ];
  for (const [name, source, expected] of cases) {
    test(name, () => assert.deepEqual(placed(source), expected));
  }

  test('a form XObject draws through its matrix and the painting CTM', () => {
    const forms = { Fm: { content: 'BT /F1 10 Tf 5 0 Td (a) Tj ET', matrix: [1, 0, 0, 1, 100, 0] } };
    assert.deepEqual(placed('q 1 0 0 1 0 50 cm /Fm Do Q BT /F1 10 Tf (b) Tj ET', forms), [
      ['a', 105, 50, 1],
      ['b', 0, 0, 0],
    ]);
  });

  test('a form that paints itself stops at a fixed depth', () => {
    const forms = { Fm: { content: '/Fm Do BT /F1 10 Tf (a) Tj ET' } };
    assert.equal(placed('/Fm Do', forms).length, 8);
  });
});

// The glyphs shown by `source` as [text, x, baseline], for comparing two versions of a stream.
const layout = (source, forms) => placed(source, forms).map(([text, x, y]) => [text, x, y]);

describe('glyph removal plan', () => {
  // A region around the glyphs whose origins lie in [x0, x1) on the baseline y, size 10.
  const around = (x0, x1, y = 0) => ({ x0, x1, y0: y - 2, y1: y + 8 });
  const remove = (source, regions, forms) => {
    const bytes = bytesOf(source);
    const plan = planGlyphRemoval(bytes, envWith(forms), regions);
    return { ...plan, output: textOf(applyChanges(bytes, plan.changes)) };
  };

  const cases = [
    // name, stream, region, glyphs expected to leave
    ['middle of a Tj', 'BT /F1 10 Tf (abcd) Tj ET', around(5, 15), ['b', 'c']],
    ['start of a Tj', 'BT /F1 10 Tf 10 20 Td (abcd) Tj ET', around(10, 15, 20), ['a']],
    ['whole Tj followed by another show', 'BT /F1 10 Tf (ab) Tj (cd) Tj ET', around(0, 10), ['a', 'b']],
    ['across TJ kerning', 'BT /F1 10 Tf [(ab) -200 (cd) 300 (e)] TJ ET', around(4, 18), ['b', 'c']],
    ['with Tc, Tw and Tz', 'BT /F1 10 Tf 1 Tc 2 Tw 80 Tz (a b c) Tj ET', around(4, 14), [' ', 'b']],
    ['after a quote', "BT /F1 10 Tf 12 TL 0 24 Td (x) Tj (abc) ' (z) Tj ET", around(4, 9, 12), ['b']],
    ['after a double quote', 'BT /F1 10 Tf 12 TL 0 24 Td 3 1 (a b) " (z) Tj ET', around(0, 5, 12), ['a']],
    ['raised text', 'BT /F1 10 Tf 4 Ts (ab) Tj ET', around(4, 9, 4), ['b']],
    ['two-byte codes', 'BT /W 10 Tf <000100020003> Tj ET', around(9, 19), ['\x00\x02']],
  ];
  for (const [name, source, region, gone] of cases) {
    test(`${name}: the rest stays where it was`, () => {
      const { output, results } = remove(source, [region]);
      assert.equal(results[0].status, 'removed');
      assert.equal(results[0].count, gone.length);
      const before = layout(source);
      // Glyphs named in `gone` whose origins lie in the region's span.
      const leaves = ([text, x, y]) => gone.includes(text) && x >= region.x0 && x < region.x1 && y + 3 <= region.y1;
      assert.deepEqual(
        before.filter(leaves).map(([text]) => text),
        gone,
      );
      assert.deepEqual(
        layout(output),
        before.filter((glyph) => !leaves(glyph)),
        output,
      );
    });
  }

  test('every other operation keeps its bytes', () => {
    const source =
      'q 0.5 g BT /F1 10 Tf 12 TL 50 700 Td (keep) Tj [(fo) -80 (ld)] TJ ET Q\n' +
      'BT /F1 10 Tf 50 600 Td (gone here) Tj (tail) Tj ET';
    const { output, changes } = remove(source, [around(50, 70, 600)]);
    assert.equal(changes.length, 1);
    const { start, end } = changes[0];
    assert.equal(output.slice(0, start), source.slice(0, start));
    assert.equal(output.slice(output.length - (source.length - end)), source.slice(end));
    assert.equal(source.slice(start, end), '(gone here) Tj');
    assert.doesNotMatch(output, /gone/);
    assert.equal(
      layout(output)
        .map(([text]) => text)
        .join(''),
      'keepfold heretail',
    );
  });

  test('the spacing a removed run was shown with, on the page; word spacing only where its font takes it', () => {
    const everything = { x0: -1, x1: 200, y0: -10, y1: 60 };
    const cases = [
      // stream, spacing of its removed run
      ['BT /F1 10 Tf 1 Tc 3 Tw 80 Tz (a b) Tj ET', { charSpacing: 1, wordSpacing: 3, scale: 0.8 }],
      // A text matrix that doubles the size doubles the spacing on the page.
      ['BT /F1 10 Tf 2 0 0 2 0 0 Tm 1 Tc 3 Tw (a b) Tj ET', { charSpacing: 2, wordSpacing: 6, scale: 1 }],
      ['BT /F1 10 Tf 12 TL 0 24 Td 3 1 (a b) " ET', { charSpacing: 1, wordSpacing: 3, scale: 1 }],
      ['BT /F1 10 Tf (a b) Tj ET', { charSpacing: 0, wordSpacing: 0, scale: 1 }],
      // Two-byte codes: the word spacing set is none of the run's.
      ['BT /W 10 Tf 1 Tc 3 Tw <00010020> Tj ET', { charSpacing: 1, wordSpacing: 0, scale: 1 }],
    ];
    for (const [source, spacing] of cases) {
      const { results } = remove(source, [everything]);
      assert.equal(results[0].status, 'removed', source);
      assert.deepEqual(results[0].spacing, spacing, source);
    }
  });

  test('a show that loses all its glyphs keeps the pen where it was', () => {
    const { output } = remove('BT /F1 10 Tf (ab) Tj (c) Tj ET', [around(0, 10)]);
    assert.deepEqual(layout(output), [['c', 10, 0]]);
  });

  const blocked = [
    ['text in a form XObject', '/Fm Do', around(0, 20), 'form', { Fm: { content: 'BT /F1 10 Tf (ab) Tj ET' } }],
    ['turned text', 'BT /F1 10 Tf 0 1 -1 0 5 0 Tm (ab) Tj ET', { x0: -10, x1: 10, y0: -10, y1: 20 }, 'turned'],
    ['mirrored text', 'BT /F1 10 Tf -1 0 0 1 10 0 Tm (ab) Tj ET', around(-10, 10), 'turned'],
    ['text that clips', 'BT /F1 10 Tf 7 Tr (ab) Tj ET', around(0, 10), 'clip'],
    ['a font without measures', 'BT /X 10 Tf (ab) Tj ET', around(0, 10), 'font'],
    ['text after a font without measures', 'BT /X 10 Tf (zz) Tj /F1 10 Tf (ab) Tj ET', around(50, 60, 300), 'font'],
    ['no glyph there', 'BT /F1 10 Tf (ab) Tj ET', around(100, 120), 'none'],
  ];
  for (const [name, source, region, reason, forms] of blocked) {
    test(`${name}: only covered, the stream unchanged`, () => {
      const { output, results, changes } = remove(source, [region], forms);
      assert.deepEqual(results, [{ status: 'covered', count: 0, reason }]);
      assert.deepEqual(changes, []);
      assert.equal(output, source);
    });
  }

  test('a glyph in a region that is only covered stays, and so does the overlapping region', () => {
    const source = 'BT /F1 10 Tf (ab) Tj ET BT /F1 10 Tf 0 1 -1 0 30 0 Tm (c) Tj ET';
    const { results, changes } = remove(source, [around(0, 10), { x0: 0, x1: 40, y0: -2, y1: 8 }]);
    assert.equal(results[1].status, 'covered');
    assert.equal(results[0].status, 'covered');
    assert.equal(results[0].reason, 'overlap');
    assert.deepEqual(changes, []);
  });

  test('a run region keeps small text inside its box that is not on its baseline', () => {
    const source = 'BT /F1 40 Tf (AB) Tj ET BT /F1 6 Tf 2 12 Td (small) Tj ET';
    const region = { x0: 0, x1: 40, y0: -8, y1: 32, baseline: 0, size: 40 };
    const { output, results } = remove(source, [region]);
    assert.equal(results[0].count, 2);
    assert.deepEqual(
      layout(output).map(([text]) => text),
      ['s', 'm', 'a', 'l', 'l'],
    );
  });
});
