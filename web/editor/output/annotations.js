// Marks written as annotations that other readers show, change and delete, instead of paint in
// the page: a highlight as a /Highlight (its line boxes as QuadPoints), a stroke as an /Ink (its
// points as the InkList), a new text box as a /FreeText (its text in Contents, its font and colour
// in DA). Each carries its own appearance stream, so readers that draw none of their own show it
// as the editor does. No DOM here.
import { PDFHexString, PDFString } from '@cantoo/pdf-lib';
import { fontNameFor, lineOptions, shownWidth } from './new-text.js';
import { colorBytes } from '../core/added-annotations.js';
import { HIGHLIGHT_LOOK, STROKE_WIDTH } from '../core/edit-rules.js';

const HIGHLIGHT_COLOR = HIGHLIGHT_LOOK.color;
const HIGHLIGHT_OPACITY = HIGHLIGHT_LOOK.opacity;
const INK_WIDTH = STROKE_WIDTH;
// Print flag: the annotation is printed as it is shown.
const PRINT = 4;

const fixed = (value) => String(Math.round(value * 1000) / 1000);

function colorComponents(text) {
  return colorBytes(text).map((value) => value / 255);
}

function addAnnotation(pdf, page, entries, rect, content, resources = {}) {
  const { context } = pdf;
  const appearance = context.register(
    context.stream(content, { Type: 'XObject', Subtype: 'Form', BBox: rect, Resources: resources }),
  );
  const annotation = context.obj({
    Type: 'Annot',
    Rect: rect,
    F: PRINT,
    P: page.ref,
    M: PDFString.fromDate(new Date()),
    NM: PDFString.of(entries.id),
    AP: { N: appearance },
    ...entries.fields,
  });
  page.node.addAnnot(context.register(annotation));
}

function boundsOf(boxes, pad = 0) {
  const x0 = Math.min(...boxes.map((b) => b.x)) - pad;
  const y0 = Math.min(...boxes.map((b) => b.y)) - pad;
  const x1 = Math.max(...boxes.map((b) => b.x + b.width)) + pad;
  const y1 = Math.max(...boxes.map((b) => b.y + b.height)) + pad;
  return [x0, y0, x1, y1];
}

// `boxes`: the highlight's boxes in page space (already moved by the view box corner).
export function addHighlightAnnotation(pdf, page, id, boxes) {
  const rect = boundsOf(boxes);
  const quads = boxes.flatMap((b) => [
    b.x,
    b.y + b.height,
    b.x + b.width,
    b.y + b.height,
    b.x,
    b.y,
    b.x + b.width,
    b.y,
  ]);
  const content = [
    '/GS0 gs',
    `${HIGHLIGHT_COLOR.map(fixed).join(' ')} rg`,
    ...boxes.map((b) => `${fixed(b.x)} ${fixed(b.y)} ${fixed(b.width)} ${fixed(b.height)} re f`),
  ].join('\n');
  const resources = { ExtGState: { GS0: { Type: 'ExtGState', BM: 'Multiply', ca: HIGHLIGHT_OPACITY } } };
  addAnnotation(
    pdf,
    page,
    { id, fields: { Subtype: 'Highlight', QuadPoints: quads, C: HIGHLIGHT_COLOR, CA: HIGHLIGHT_OPACITY } },
    rect,
    content,
    resources,
  );
}

// `points`: the stroke's points in page space.
export function addInkAnnotation(pdf, page, id, points, color) {
  if (points.length < 2) return;
  const boxes = points.map((p) => ({ x: p.x, y: p.y, width: 0, height: 0 }));
  const rect = boundsOf(boxes, INK_WIDTH);
  const rgb = colorComponents(color);
  const content = [
    `${fixed(INK_WIDTH)} w 1 J 1 j`,
    `${rgb.map(fixed).join(' ')} RG`,
    ...points.map((p, i) => `${fixed(p.x)} ${fixed(p.y)} ${i === 0 ? 'm' : 'l'}`),
    'S',
  ].join('\n');
  addAnnotation(
    pdf,
    page,
    {
      id,
      fields: {
        Subtype: 'Ink',
        InkList: [points.flatMap((p) => [p.x, p.y])],
        C: rgb,
        BS: { W: INK_WIDTH, S: 'S' },
      },
    },
    rect,
    content,
  );
}

// A new text box ({ text, size, color, x, y: its first baseline, lineHeight? }) at `origin`, in its
// standard font. Gives false, writing nothing, when that font cannot show its every character:
// the caller paints it into the page instead.
export function addFreeTextAnnotation(pdf, page, edit, origin, fontOf) {
  const font = fontOf(edit);
  const encoding = font.embedder?.encoding;
  const lines = String(edit.text).split('\n');
  for (const character of lines.join('')) {
    if (encoding && !encoding.canEncodeUnicodeCodePoint(character.codePointAt(0))) return false;
  }
  const [x0, y0] = origin;
  const size = edit.size;
  const lineHeight = lineOptions(edit).lineHeight ?? font.heightAtSize(size);
  const x = edit.x + x0;
  const baseline = edit.y + y0;
  const width = Math.max(...lines.map((line) => shownWidth(font, line, size)), 1);
  const rect = [x - 1, baseline - (lines.length - 1) * lineHeight - 0.3 * size, x + width + 2, baseline + 0.95 * size];
  const rgb = colorComponents(edit.color).map(fixed).join(' ');
  const content = [
    'BT',
    `/F0 ${fixed(size)} Tf ${rgb} rg`,
    `${fixed(lineHeight)} TL`,
    `${fixed(x)} ${fixed(baseline)} Td`,
    ...lines.map((line, i) => `${i === 0 ? '' : 'T* '}<${font.encodeText(line).toString().slice(1, -1)}> Tj`),
    'ET',
  ].join('\n');
  const name = fontNameFor(edit);
  addAnnotation(
    pdf,
    page,
    {
      id: edit.id,
      fields: {
        Subtype: 'FreeText',
        Contents: PDFHexString.fromText(edit.text),
        DA: PDFString.of(`/${name} ${fixed(size)} Tf ${rgb} rg`),
        DR: { Font: { [name]: font.ref } },
        C: [],
        BS: { W: 0 },
      },
    },
    rect,
    content,
    { Font: { F0: font.ref } },
  );
  return true;
}
