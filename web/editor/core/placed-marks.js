// Pure rules of the marks placed in a box on the page: visual signatures and new form fields.
// Their names, their boxes as they are placed, moved and resized, and the signatures kept in the
// local library. No DOM here.
//
// A signature's drawing is kept in its own box: x from 0 to 1 across its width, y from 0 (top) to
// 1 / aspect (bottom), so that a box of any size with the same aspect shows it unchanged.

export const MAX_SIGNATURES = 5;
// A picked image is kept in the library and in every revision that places it: no larger than this.
export const MAX_SIGNATURE_IMAGE_BYTES = 2 * 1024 * 1024;
export const SIGNATURE_TYPES = ['drawn', 'typed', 'image'];
export const FIELD_TYPES = ['text', 'checkbox'];
// A drawn signature's line width, as a share of its box's width.
export const SIGNATURE_WEIGHT = 0.012;
// The smallest box a field or a signature is shrunk to, in PDF units.
export const MIN_BOX = 8;
export const VISUAL_SIGNATURE_TEXT = 'Firma visual: no es una firma digital.';
export const SIGNATURES_FULL_TEXT = `Ya tienes ${MAX_SIGNATURES} firmas guardadas: borra una para guardar otra.`;

const finite = (value) => typeof value === 'number' && Number.isFinite(value);

// Whether `value` is a signature the editor can show and write: one of the three types with what
// that type needs, and a positive aspect (width over height).
export function isSignature(value) {
  if (!value || typeof value !== 'object' || !SIGNATURE_TYPES.includes(value.type)) return false;
  if (!finite(value.aspect) || value.aspect <= 0) return false;
  if (value.type === 'drawn') {
    return (
      Array.isArray(value.strokes) &&
      value.strokes.length > 0 &&
      value.strokes.every(
        (stroke) => Array.isArray(stroke) && stroke.length > 1 && stroke.every((p) => finite(p?.[0]) && finite(p?.[1])),
      )
    );
  }
  if (value.type === 'typed') return typeof value.text === 'string' && typeof value.path === 'string';
  return (
    (value.image?.format === 'png' || value.image?.format === 'jpeg') &&
    typeof value.image.data === 'string' &&
    value.image.data.length > 0
  );
}

// The stored list with `signature` added first (the newest first). Gives { list, refused }: a
// full list, or a record that is no signature, is refused and left as it was; a signature
// already there (by id) takes its place at the front.
export function withSignature(list, signature) {
  const kept = (Array.isArray(list) ? list : []).filter(isSignature);
  if (!isSignature(signature) || typeof signature.id !== 'string') return { list: kept, refused: 'invalid' };
  const others = kept.filter((item) => item.id !== signature.id);
  if (others.length >= MAX_SIGNATURES) return { list: kept, refused: 'full' };
  return { list: [signature, ...others], refused: null };
}

export function withoutSignature(list, id) {
  return (Array.isArray(list) ? list : []).filter((item) => item?.id !== id);
}

// The strokes drawn on a canvas (points in CSS pixels, y down) as a signature's drawing: moved to
// their own top-left corner with a margin of `pad` pixels, scaled to a width of 1. Gives
// { strokes, aspect }, or null when fewer than two points were drawn in all.
export function strokesInBox(strokes, pad = 4) {
  const kept = (strokes ?? []).filter((stroke) => stroke.length > 1);
  const points = kept.flat();
  if (points.length < 2) return null;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const left = Math.min(...xs) - pad;
  const top = Math.min(...ys) - pad;
  const width = Math.max(Math.max(...xs) - left + pad, 1);
  const height = Math.max(Math.max(...ys) - top + pad, 1);
  const round = (value) => Math.round(value * 10000) / 10000;
  return {
    strokes: kept.map((stroke) => stroke.map((p) => [round((p.x - left) / width), round((p.y - top) / width)])),
    aspect: width / height,
  };
}

// Where a signature of `aspect` lands on a page of `pageSize` ({ x, y }, PDF units): a third of
// the page's width (200 units at most, and never taller than a quarter of the page), centred
// across, its lower edge a sixth of the page above the bottom.
export function placedSignatureBox(aspect, pageSize) {
  let width = Math.min(200, pageSize.x / 3);
  let height = width / aspect;
  if (height > pageSize.y / 4) {
    height = pageSize.y / 4;
    width = height * aspect;
  }
  return { x: (pageSize.x - width) / 2, y: pageSize.y / 6, width, height };
}

const clamp = (value, low, high) => Math.max(low, Math.min(high, value));

// The box `box` moved by (dx, dy) PDF units, kept on a page of `pageSize`.
export function movedPlacedBox(box, dx, dy, pageSize) {
  return {
    x: clamp(box.x + dx, 0, Math.max(0, pageSize.x - box.width)),
    y: clamp(box.y + dy, 0, Math.max(0, pageSize.y - box.height)),
  };
}

// The box `box` resized by its lower-right corner moved by (dx, dy) PDF units (y up): its top-left
// corner stays. With `aspect` the box keeps that width-to-height ratio, following the larger of
// the two changes. Never smaller than MIN_BOX, never beyond the page's right or lower edge.
export function resizedPlacedBox(box, dx, dy, pageSize, aspect = null) {
  const top = box.y + box.height;
  const maxWidth = Math.max(MIN_BOX, pageSize.x - box.x);
  const maxHeight = Math.max(MIN_BOX, top);
  let width = clamp(box.width + dx, MIN_BOX, maxWidth);
  let height = clamp(box.height - dy, MIN_BOX, maxHeight);
  if (aspect) {
    const byWidth = width / box.width;
    const byHeight = height / box.height;
    const factor = Math.abs(byWidth - 1) >= Math.abs(byHeight - 1) ? byWidth : byHeight;
    width = box.width * factor;
    height = width / aspect;
    const fit = Math.min(1, maxWidth / width, maxHeight / height);
    width = Math.max(MIN_BOX, width * fit);
    height = width / aspect;
  }
  return { x: box.x, y: top - height, width, height };
}

// The box a field drag from `start` to `end` (PDF units) makes; a click or a drag smaller than
// MIN_BOX gives the type's usual size at the point (a line of text, or a small square).
export function fieldBox(start, end, fieldType, pageSize) {
  const width = Math.abs(end.x - start.x);
  const height = Math.abs(end.y - start.y);
  if (width < MIN_BOX || height < MIN_BOX) {
    const size = fieldType === 'checkbox' ? { width: 14, height: 14 } : { width: 160, height: 22 };
    return {
      x: clamp(start.x, 0, Math.max(0, pageSize.x - size.width)),
      y: clamp(start.y - size.height, 0, Math.max(0, pageSize.y - size.height)),
      ...size,
    };
  }
  return { x: Math.min(start.x, end.x), y: Math.min(start.y, end.y), width, height };
}

// A field's name as the user typed it: the spaces at its ends go; a dot would make it a child of
// another field in the form, so none is taken.
export function cleanFieldName(text) {
  return String(text ?? '').trim();
}

// Why `name` cannot name a new field among the names `taken` (the document's fields and the new
// ones), in the user's words; null when it can.
export function fieldNameProblem(name, taken) {
  const clean = cleanFieldName(name);
  if (clean === '') return 'Escribe un nombre para el campo.';
  if (clean.includes('.')) return 'El nombre no puede llevar puntos.';
  if ([...taken].includes(clean)) return `Ya hay un campo llamado «${clean}». Elige otro nombre.`;
  return null;
}

// `base`, or, when it is taken, `base 2`, `base 3`…: the first name not in `taken`.
export function uniqueFieldName(base, taken) {
  const names = new Set(taken);
  if (!names.has(base)) return base;
  for (let n = 2; ; n += 1) if (!names.has(`${base} ${n}`)) return `${base} ${n}`;
}
