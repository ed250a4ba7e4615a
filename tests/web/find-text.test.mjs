import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  findInText,
  foldQuery,
  matchOrdinal,
  pageMatches,
  pageSearchText,
  readingOrder,
  stepMatch,
  totalMatches,
} from '../../web/editor/core/find-text.js';

const item = (str, { hasEOL = false, size = 10, e = 100, f = 700, width = str.length * 5 } = {}) => ({
  str,
  hasEOL,
  transform: [size, 0, 0, size, e, f],
  width,
});
// Lines of items: each line's last item ends the line.
const lines = (...texts) => texts.map((text, i) => item(text, { hasEOL: i < texts.length - 1 }));
const matchCount = (items, query) => findInText(pageSearchText(items).text, foldQuery(query)).length;

test('case, accents and compatibility forms fold away on both sides', () => {
  const cases = [
    // [page text, query, matches]
    ['La acción del comité', 'accion', 1],
    ['La acción del comité', 'ACCIÓN', 1],
    ['La ACCION del comité', 'acción', 1],
    ['Año nuevo, año viejo', 'ano', 2],
    ['Ñandú', 'nandu', 1],
    ['Über straße', 'uber', 1],
    ['ﬁnal ofﬁce', 'office', 1],
    ['Çà et là', 'ca et la', 1],
    ['résumé', 'resume', 1],
    ['resume', 'résumé', 1],
    ['nothing here', 'accion', 0],
    ['accion', '   ', 0],
    ['accion', '', 0],
  ];
  for (const [text, query, expected] of cases) {
    assert.equal(matchCount([item(text)], query), expected, `${query} in ${text}`);
  }
});

test('lines join with one space, hyphenated words join whole, other hyphens stay', () => {
  const cases = [
    // [lines, query, matches]
    [['Internal', 'Revenue Service'], 'internal revenue', 1],
    [['Internal  ', '   Revenue'], 'internal revenue', 1],
    [['medi-', 'cine for all'], 'medicine', 1],
    [['medi-', 'cine for all'], 'medi-cine', 0],
    [['infor\u00ad', 'mación'], 'informacion', 1],
    [['in\u00adfor\u00adma\u00adción'], 'informacion', 1],
    // A dash after a number or a space ends the line as it is.
    [['1040-', 'EZ'], '1040- ez', 1],
    [['pages 10 -', 'twelve'], '10 - twelve', 1],
    // A hyphen before a line that goes on with a number or a sign is kept.
    [['pre-', '2013 rules'], 'pre- 2013', 1],
    // A hyphen within a line is the text's own.
    [['e-file your return'], 'e-file', 1],
    [['e-file your return'], 'efile', 0],
    // Without a line end, items run on.
    [['Rev', 'enue'], 'revenue', 0],
  ];
  for (const [texts, query, expected] of cases) {
    assert.equal(matchCount(lines(...texts), query), expected, `${query} in ${JSON.stringify(texts)}`);
  }
  const runOn = [item('Rev'), item('enue')];
  assert.equal(matchCount(runOn, 'revenue'), 1);
  // PDF.js gives a line's end as an empty item of its own.
  const emptyEnd = [item('trans-'), item('', { hasEOL: true }), item('fer')];
  assert.equal(matchCount(emptyEnd, 'transfer'), 1);
});

test('matches do not overlap, and map back to the pieces of the items they cover', () => {
  assert.deepEqual(findInText('aaaa', 'aa'), [
    { start: 0, end: 2 },
    { start: 2, end: 4 },
  ]);
  const items = [
    item('Depart-', { e: 100, f: 700, width: 35 }),
    item('', { hasEOL: true }),
    item('ment of', { e: 50, f: 688, width: 35 }),
  ];
  const text = pageSearchText(items);
  assert.equal(text.text, 'department of');
  const [match] = pageMatches(text, items, foldQuery('Department'), 4, [0, 0]);
  assert.equal(match.page, 4);
  assert.equal(match.boxes.length, 2, 'one box per line');
  // The first box covers "Depart" (6 of 7 characters), the second "ment" (4 of 7).
  assert.deepEqual(
    match.boxes.map((box) => [box.x, Math.round(box.width)]),
    [
      [100, 30],
      [50, 20],
    ],
  );
  assert.ok(match.boxes[0].y < 700 && match.boxes[0].y + match.boxes[0].height > 707, 'the box spans the glyphs');
  // Boxes are measured from the page's view box origin.
  const [shifted] = pageMatches(text, items, foldQuery('department'), 0, [20, 100]);
  assert.equal(shifted.boxes[0].x, 80);
});

test('matches are ordered by page, then text order; moving wraps around the document', () => {
  // Pages 0 and 3 have matches, page 2 none, page 1 not read yet.
  const counts = [2, undefined, 0, 3];
  const cases = [
    // [current, step, fromPage, expected]
    [null, 1, 0, { page: 0, index: 0 }],
    [null, 1, 1, { page: 3, index: 0 }],
    [null, -1, 2, { page: 0, index: 1 }],
    [{ page: 0, index: 0 }, 1, 0, { page: 0, index: 1 }],
    [{ page: 0, index: 1 }, 1, 0, { page: 3, index: 0 }],
    [{ page: 3, index: 2 }, 1, 0, { page: 0, index: 0 }],
    [{ page: 0, index: 0 }, -1, 0, { page: 3, index: 2 }],
    [{ page: 3, index: 0 }, -1, 0, { page: 0, index: 1 }],
  ];
  for (const [current, step, fromPage, expected] of cases) {
    assert.deepEqual(stepMatch(counts, current, step, fromPage), expected, JSON.stringify({ current, step }));
  }
  assert.equal(stepMatch([0, 0], null, 1), null);
  assert.equal(stepMatch([], null, 1), null);
  // A single match is its own next.
  assert.deepEqual(stepMatch([0, 1], { page: 1, index: 0 }, 1), { page: 1, index: 0 });

  assert.equal(matchOrdinal(counts, { page: 3, index: 1 }), 4);
  assert.equal(matchOrdinal(counts, { page: 0, index: 0 }), 1);
  assert.equal(totalMatches(counts), 5);
  assert.deepEqual(readingOrder(2, 5), [2, 3, 4, 0, 1]);
  assert.deepEqual(readingOrder(0, 0), []);
});
