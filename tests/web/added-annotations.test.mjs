// Marks as the annotations a signed document's incremental update adds: which marks have one of
// their own, and where each lands in the page's default space. The engine that writes them runs
// in the real web views (tests/e2e/forms.test.mjs checks the copy with pdfsig, qpdf and poppler).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { addedAnnotations, pathLines } from '../../web/editor/core/added-annotations.js';

// Pages whose view boxes start at (10, 20); page 5 is not in the document.
const originOf = (page) => (page < 5 ? [10, 20] : null);
// Every character 0.5 sizes wide.
const measure = (line, size) => line.length * size * 0.5;

const drawn = {
  type: 'drawn',
  aspect: 2,
  color: '#ff0000',
  strokes: [
    [
      [0, 0],
      [1, 0.5],
    ],
  ],
};

describe('marks as added annotations', () => {
  test('a highlight of two lines becomes one annotation with a quadrilateral per line, moved by the view box corner', () => {
    const edit = {
      kind: 'highlight',
      page: 1,
      x: 0,
      y: 0,
      width: 1,
      height: 1,
      rects: [
        { x: 100, y: 500, width: 200, height: 12 },
        { x: 100, y: 486, width: 80, height: 12 },
      ],
    };
    const [record] = addedAnnotations([edit], originOf, measure);
    assert.equal(record.kind, 'highlight');
    assert.equal(record.pageIndex, 1);
    assert.deepEqual(record.rect, [110, 506, 310, 532]);
    // Upper left, upper right, lower left, lower right.
    assert.deepEqual(record.quadPoints.slice(0, 8), [110, 532, 310, 532, 110, 520, 310, 520]);
    assert.equal(record.quadPoints.length, 16);
    assert.deepEqual(record.outlines[1], [110, 506, 190, 506, 190, 518, 110, 518]);
  });

  test('a stroke becomes an ink line through its points, in its colour', () => {
    const edit = {
      kind: 'stroke',
      page: 0,
      color: '#336699',
      points: [
        { x: 0, y: 0 },
        { x: 50, y: 10 },
        { x: 60, y: 40 },
      ],
    };
    const [record] = addedAnnotations([edit], originOf, measure);
    assert.equal(record.kind, 'ink');
    assert.deepEqual(record.color, [0x33, 0x66, 0x99]);
    assert.deepEqual(record.paths.points, [[10, 20, 60, 30, 70, 60]]);
    assert.deepEqual(record.paths.lines[0].slice(4), [10, 20, NaN, NaN, NaN, NaN, 60, 30, NaN, NaN, NaN, NaN, 70, 60]);
    assert.deepEqual(record.rect, [8.2, 18.2, 71.8, 61.8]);
  });

  test('a text box: its first baseline one size below the top, wide enough for its widest line', () => {
    const edit = {
      kind: 'text',
      page: 0,
      x: 100,
      y: 700,
      size: 10,
      color: '#000000',
      text: 'Revisado\nOK',
      family: 'sans',
    };
    const [record] = addedAnnotations([edit], originOf, measure);
    assert.equal(record.kind, 'freetext');
    assert.equal(record.value, 'Revisado\nOK');
    assert.equal(record.fontSize, 10);
    const [x0, y0, x1, y1] = record.rect;
    assert.deepEqual([x0, y1], [110, 730]);
    assert.ok(x1 - x0 >= 40, `${x1 - x0} wide for a line 40 wide`);
    // Two lines 13.5 apart, and the descent below the last.
    assert.equal(y0, 720 - 13.5 - 3.5);
  });

  test('a visual signature becomes a stamp: a drawn one as its lines, a typed one as filled outlines, an image as itself', () => {
    const box = { kind: 'signature', page: 2, x: 100, y: 100, width: 80, height: 40 };
    const typed = { type: 'typed', aspect: 2, text: 'Ana', path: 'M 0 0 L 1 0 Q 1 0.5 0.5 0.5 Z' };
    const image = { type: 'image', aspect: 2, image: { format: 'png', data: 'iVBORw0KGgo=' } };
    const [line, outline, picture] = addedAnnotations(
      [
        { ...box, id: 'a', signature: drawn },
        { ...box, id: 'b', signature: typed },
        { ...box, id: 'c', signature: image },
      ],
      originOf,
      measure,
    );
    assert.deepEqual(line.rect, [110, 120, 190, 160]);
    assert.equal(line.areContours, false);
    assert.deepEqual(line.color, [255, 0, 0]);
    // (0, 0) is the box's upper left; v runs down, scaled by the height times the aspect.
    assert.deepEqual(line.lines, [[NaN, NaN, NaN, NaN, 110, 160, NaN, NaN, NaN, NaN, 190, 120]]);
    assert.equal(outline.areContours, true);
    assert.equal(outline.lines.length, 1);
    assert.equal(picture.kind, 'image');
    assert.deepEqual(picture.rect, [110, 120, 190, 160]);
  });

  test('a quadratic curve of an outline is raised to the cubic curve of the same shape', () => {
    const [line] = pathLines('M 0 0 Q 3 3 6 0', (x, y) => [x, y]);
    assert.deepEqual(line, [NaN, NaN, NaN, NaN, 0, 0, 2, 2, 4, 2, 6, 0]);
    assert.equal(
      pathLines('M 0 0 A 1 1 0 0 1 2 2', (x, y) => [x, y]),
      null,
    );
  });

  test('marks that draw nothing are left out; any change without an annotation of its own asks for a rewrite', () => {
    const text = { kind: 'text', page: 0, x: 0, y: 0, size: 12, text: 'Hola' };
    assert.deepEqual(
      addedAnnotations(
        [
          { kind: 'replacement', page: 0, dirty: false, text: 'x' },
          { ...text, text: '  ' },
          { kind: 'stroke', page: 0, points: [{ x: 1, y: 1 }] },
        ],
        originOf,
        measure,
      ),
      [],
    );
    const rewrites = [
      ['a retyped run', { kind: 'replacement', page: 0, text: 'Nuevo', dirty: true }],
      ['a redaction', { kind: 'redaction', page: 0, x: 0, y: 0, width: 10, height: 10 }],
      ['a new field', { kind: 'field', page: 0, x: 0, y: 0, width: 10, height: 10, fieldType: 'text' }],
      ['a serif text', { ...text, family: 'serif' }],
      ['a bold text', { ...text, bold: true }],
      ['a text beyond Windows-1252', { ...text, text: 'Łódź' }],
      ['lines spaced unlike the reader', { ...text, text: 'a\nb', lineHeight: 20 }],
      ['a mark on a page the document lacks', { ...text, page: 5 }],
      [
        'a signature that cannot be read',
        { kind: 'signature', page: 0, x: 0, y: 0, width: 10, height: 5, signature: {} },
      ],
      ['a later kind', { kind: 'sticker', page: 0 }],
    ];
    for (const [what, edit] of rewrites) {
      assert.equal(addedAnnotations([text, edit], originOf, measure), null, what);
    }
    assert.equal(addedAnnotations([{ ...text, text: 'a\nb', lineHeight: 16.2 }], originOf, measure).length, 1);
  });
});
