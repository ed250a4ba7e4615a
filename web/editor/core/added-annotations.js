// Marks as annotations added after a document's own bytes: what the engine's incremental writer
// is handed so that saving a digitally signed document leaves the signed bytes as they are. A
// highlight becomes a highlight annotation (its line boxes as quadrilaterals), a stroke an ink
// annotation, a new text box a free-text annotation, and a visual signature a stamp: a drawn one
// as its lines, a typed one as the filled outlines of its letters, a picked image as that image.
// Each record carries what its appearance is drawn from, in the page's default space.
//
// Only marks such an annotation shows as the editor does are taken: a text box in the plain sans
// face whose every character is Windows-1252 and whose lines are spaced as the engine spaces them.
// Any other change (a retyped run, a redaction, a new form field, a text in another face) has no
// annotation of its own; `addedAnnotations` then gives null and the copy is a rewrite. No DOM here.
import { HIGHLIGHT_LOOK, STROKE_WIDTH } from './edit-rules.js';
import { firstNonWinAnsi } from './font-names.js';
import { SIGNATURE_WEIGHT, isSignature } from './placed-marks.js';

// The engine takes colours as components 0…255.
const HIGHLIGHT_COLOR = HIGHLIGHT_LOOK.color.map((value) => Math.round(value * 255));
// The engine's free-text layout: lines 1.35 sizes apart, the first baseline one size below the top.
const FREE_TEXT_LINE_FACTOR = 1.35;
const FREE_TEXT_DESCENT = 0.35;
// Room beyond the measured width: the engine shrinks a text that does not fit its box.
const FREE_TEXT_SLACK = 1.1;

const round = (value) => Math.round(value * 1000) / 1000;

// "#rrggbb" as three components in 0..255; anything else is `fallback`.
export function colorBytes(text, fallback = [17, 17, 17]) {
  const digits = /^#([0-9a-f]{6})/i.exec(String(text ?? ''))?.[1];
  if (!digits) return fallback;
  const n = parseInt(digits, 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function bounds(points, pad = 0) {
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  return [
    round(Math.min(...xs) - pad),
    round(Math.min(...ys) - pad),
    round(Math.max(...xs) + pad),
    round(Math.max(...ys) + pad),
  ];
}

// A line for the engine's appearance writer: a move to the first point, then for every further
// segment six numbers, either a curve's two control points and end, or four NaN and the end of a
// straight segment.
function lineThrough(points) {
  const line = [NaN, NaN, NaN, NaN, round(points[0][0]), round(points[0][1])];
  for (const [x, y] of points.slice(1)) line.push(NaN, NaN, NaN, NaN, round(x), round(y));
  return line;
}

function highlightRecord(edit, [x0, y0]) {
  const boxes = (Array.isArray(edit.rects) && edit.rects.length ? edit.rects : [edit]).map((b) => ({
    x0: b.x + x0,
    y0: b.y + y0,
    x1: b.x + b.width + x0,
    y1: b.y + b.height + y0,
  }));
  if (boxes.some((b) => ![b.x0, b.y0, b.x1, b.y1].every(Number.isFinite))) return null;
  return {
    kind: 'highlight',
    pageIndex: edit.page,
    color: HIGHLIGHT_COLOR,
    opacity: HIGHLIGHT_LOOK.opacity,
    rect: bounds(
      boxes.flatMap((b) => [
        [b.x0, b.y0],
        [b.x1, b.y1],
      ]),
    ),
    // Each box's corners in the order readers expect: upper left, upper right, lower left, lower right.
    quadPoints: boxes.flatMap((b) => [b.x0, b.y1, b.x1, b.y1, b.x0, b.y0, b.x1, b.y0].map(round)),
    outlines: boxes.map((b) => [b.x0, b.y0, b.x1, b.y0, b.x1, b.y1, b.x0, b.y1].map(round)),
  };
}

function strokeRecord(edit, [x0, y0]) {
  const points = (Array.isArray(edit.points) ? edit.points : []).map((p) => [p.x + x0, p.y + y0]);
  if (points.length < 2 || !points.flat().every(Number.isFinite)) return null;
  return {
    kind: 'ink',
    pageIndex: edit.page,
    color: colorBytes(edit.color),
    thickness: STROKE_WIDTH,
    opacity: 1,
    rect: bounds(points, STROKE_WIDTH),
    paths: { lines: [lineThrough(points)], points: [points.flat().map(round)] },
  };
}

// `measure(line, size)`: the line's width in the sans face at `size`, in page units.
function textRecord(edit, [x0, y0], measure) {
  const text = String(edit.text ?? '');
  if (!text.trim() || !(edit.size > 0)) return null;
  if ((edit.family ?? 'sans') !== 'sans' || edit.bold || edit.italic) return null;
  if (firstNonWinAnsi(text) !== null) return null;
  const lines = text.split('\n');
  const size = edit.size;
  if (
    lines.length > 1 &&
    Number.isFinite(edit.lineHeight) &&
    Math.abs(edit.lineHeight - FREE_TEXT_LINE_FACTOR * size) > 0.05 * size
  ) {
    return null;
  }
  const x = edit.x + x0;
  const baseline = edit.y + y0;
  const width = Math.max(...lines.map((line) => measure(line, size)));
  if (!Number.isFinite(width) || !Number.isFinite(x) || !Number.isFinite(baseline)) return null;
  const bottom = baseline - (lines.length - 1) * FREE_TEXT_LINE_FACTOR * size - FREE_TEXT_DESCENT * size;
  return {
    kind: 'freetext',
    pageIndex: edit.page,
    color: colorBytes(edit.color),
    fontSize: size,
    value: text,
    rect: [round(x), round(bottom), round(x + width * FREE_TEXT_SLACK + size / 2), round(baseline + size)],
  };
}

// An SVG path of absolute M, L, Q, C and Z commands (a typed signature's outlines) as engine lines,
// each point mapped by `at(x, y)`. A quadratic curve is raised to a cubic one.
export function pathLines(path, at) {
  const tokens = String(path).match(/[MLQCZ]|-?\d*\.?\d+(?:e-?\d+)?/gi) ?? [];
  const lines = [];
  let line = null;
  let current = null;
  let i = 0;
  const take = () => {
    const point = at(Number(tokens[i]), Number(tokens[i + 1]));
    i += 2;
    return point;
  };
  while (i < tokens.length) {
    const command = tokens[i++].toUpperCase();
    if (command === 'M') {
      current = take();
      line = [NaN, NaN, NaN, NaN, ...current];
      lines.push(line);
    } else if (command === 'L' && line) {
      current = take();
      line.push(NaN, NaN, NaN, NaN, ...current);
    } else if (command === 'C' && line) {
      const points = [take(), take(), take()];
      line.push(...points.flat());
      current = points[2];
    } else if (command === 'Q' && line) {
      const [q, end] = [take(), take()];
      const c1 = [current[0] + (2 / 3) * (q[0] - current[0]), current[1] + (2 / 3) * (q[1] - current[1])];
      const c2 = [end[0] + (2 / 3) * (q[0] - end[0]), end[1] + (2 / 3) * (q[1] - end[1])];
      line.push(...c1, ...c2, ...end);
      current = end;
    } else if (command !== 'Z') {
      return null;
    }
  }
  return lines.map((l) => l.map(round));
}

function signatureRecord(edit, [x0, y0]) {
  const signature = edit.signature;
  if (!isSignature(signature) || !(edit.width > 0) || !(edit.height > 0)) return null;
  const left = edit.x + x0;
  const bottom = edit.y + y0;
  const top = bottom + edit.height;
  const rect = [left, bottom, left + edit.width, top].map(round);
  // The drawing's own box is 1 wide and 1 / aspect high, y down.
  const sx = edit.width;
  const sy = edit.height * signature.aspect;
  const at = (u, v) => [left + u * sx, top - v * sy];
  const color = colorBytes(signature.color, [23, 36, 61]);
  if (signature.type === 'drawn') {
    const lines = signature.strokes.filter((s) => s.length > 0).map((s) => lineThrough(s.map(([u, v]) => at(u, v))));
    const thickness = round(Math.max(0.5, (signature.weight ?? SIGNATURE_WEIGHT) * edit.width));
    return { kind: 'drawing', pageIndex: edit.page, areContours: false, color, thickness, rect, lines };
  }
  if (signature.type === 'typed') {
    const lines = pathLines(signature.path, at);
    if (!lines) return null;
    return { kind: 'drawing', pageIndex: edit.page, areContours: true, color, thickness: 1, rect, lines };
  }
  return { kind: 'image', pageIndex: edit.page, rect, image: signature.image };
}

// The records of `edits` (the session's marks) on a document whose pages' view boxes start at
// `originOf(pageIndex)` ([x, y]), or null when one of them has no annotation of its own. Edits that
// draw nothing (a retyped run never changed) are left out.
export function addedAnnotations(edits, originOf, measure) {
  const records = [];
  for (const edit of edits) {
    if (edit.kind === 'replacement' && edit.dirty === false) continue;
    if (edit.kind === 'text' && !String(edit.text ?? '').trim()) continue;
    if (edit.kind === 'stroke' && !(edit.points?.length >= 2)) continue;
    const origin = originOf(edit.page);
    if (!origin) return null;
    let record = null;
    if (edit.kind === 'highlight') record = highlightRecord(edit, origin);
    else if (edit.kind === 'stroke') record = strokeRecord(edit, origin);
    else if (edit.kind === 'text') record = textRecord(edit, origin, measure);
    else if (edit.kind === 'signature') record = signatureRecord(edit, origin);
    if (!record) return null;
    records.push(record);
  }
  return records;
}
