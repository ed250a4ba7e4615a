// Redaction: areas of a page whose content leaves the file for good. Pure rules here: the box a
// drag marks, a mark's box in the page's own space, and which operations of a content stream
// paint inside the boxes (paths and inline images to take out, image XObjects to clear, text
// through glyph-removal.js). The writer's side is output/redaction.js.
import { operations } from './content-tokens.js';
import { IDENTITY, multiply, transformPoint } from './text-state.js';

// Smaller than this (PDF units) across or high, a drag is a click, not a mark.
export const MIN_REDACTION_SIZE = 2;
// Operations walked per stream at most, forms included: a stream that draws one form from
// another many times over is refused, not walked for ever.
export const MAX_OPERATIONS = 2_000_000;
const MAX_FORM_DEPTH = 8;

export function isRedaction(edit) {
  return edit?.kind === 'redaction';
}

// The mark a drag from `a` to `b` makes (two points in PDF units of the unrotated page, as
// pointerToPdf gives them whatever the page's turn), kept on the page (`pageSize`: { x, y }):
// { x, y, width, height } with (x, y) its lower-left corner. Null when it is too small.
export function dragBox(a, b, pageSize) {
  const clampX = (value) => Math.min(pageSize.x, Math.max(0, value));
  const clampY = (value) => Math.min(pageSize.y, Math.max(0, value));
  const x0 = clampX(Math.min(a.x, b.x));
  const x1 = clampX(Math.max(a.x, b.x));
  const y0 = clampY(Math.min(a.y, b.y));
  const y1 = clampY(Math.max(a.y, b.y));
  if (x1 - x0 < MIN_REDACTION_SIZE || y1 - y0 < MIN_REDACTION_SIZE) return null;
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

// The mark that covers a text run (`target`: { x, y (its baseline), width, size }, as the text
// targets give them): its advance across, from below its descenders to above its capitals.
export function runMark(target) {
  const size = Math.abs(target.size) || 1;
  return { x: target.x - 0.5, y: target.y - 0.3 * size, width: target.width + 1, height: 1.3 * size };
}

// The run under `point` among `targets`, the last drawn where runs overlap, or null.
export function runAt(targets, point) {
  for (let i = (targets?.length ?? 0) - 1; i >= 0; i -= 1) {
    const box = runMark(targets[i]);
    if (point.x >= box.x && point.x <= box.x + box.width && point.y >= box.y && point.y <= box.y + box.height) {
      return targets[i];
    }
  }
  return null;
}

// A mark's box in the page's default user space: edits are kept from the view box's lower-left
// corner (`viewBox`: [x0, y0, x1, y1]), the content is drawn from the space's own origin.
// { x0, y0, x1, y1 }.
export function redactionRect(edit, viewBox) {
  const [ox, oy] = viewBox;
  return { x0: edit.x + ox, y0: edit.y + oy, x1: edit.x + edit.width + ox, y1: edit.y + edit.height + oy };
}

export function meets(a, b) {
  return a.x1 >= b.x0 && a.x0 <= b.x1 && a.y1 >= b.y0 && a.y0 <= b.y1;
}

// The bounds of points ([x, y] each) mapped by `m`.
export function boundsOf(points, m = IDENTITY) {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const [px, py] of points) {
    const [x, y] = transformPoint(m, px, py);
    x0 = Math.min(x0, x);
    x1 = Math.max(x1, x);
    y0 = Math.min(y0, y);
    y1 = Math.max(y1, y);
  }
  return { x0, y0, x1, y1 };
}

const UNIT_SQUARE = [
  [0, 0],
  [1, 0],
  [0, 1],
  [1, 1],
];

function invert(m) {
  const [a, b, c, d, e, f] = m;
  const det = a * d - b * c;
  if (!(Math.abs(det) > 1e-12)) return null;
  return [d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det];
}

// The samples of a `width` × `height` image drawn with `ctm` (the unit square to the page) that
// a page box covers: { x0, y0, x1, y1 } in whole samples (columns x0…x1 − 1, rows y0…y1 − 1, row 0
// at the image's top), or null when the box misses the image. Every sample the box touches counts.
export function coveredSamples(ctm, width, height, box) {
  const inverse = invert(ctm);
  if (!inverse) return null;
  const corners = [
    [box.x0, box.y0],
    [box.x1, box.y0],
    [box.x0, box.y1],
    [box.x1, box.y1],
  ];
  const unit = boundsOf(corners, inverse);
  const u0 = Math.max(0, unit.x0);
  const u1 = Math.min(1, unit.x1);
  const v0 = Math.max(0, unit.y0);
  const v1 = Math.min(1, unit.y1);
  if (u1 < u0 || v1 < v0) return null;
  const x0 = Math.max(0, Math.floor(u0 * width));
  const x1 = Math.min(width, Math.max(x0 + 1, Math.ceil(u1 * width)));
  const y0 = Math.max(0, Math.floor((1 - v1) * height));
  const y1 = Math.min(height, Math.max(y0 + 1, Math.ceil((1 - v0) * height)));
  return { x0, y0, x1, y1 };
}

const PATH_OPS = new Set(['m', 'l', 'c', 'v', 'y', 'h', 're']);
const PAINT_OPS = new Set(['S', 's', 'f', 'F', 'f*', 'B', 'B*', 'b', 'b*']);
const STROKE_OPS = new Set(['S', 's', 'B', 'B*', 'b', 'b*']);

function finite(operands, count) {
  if (operands.length < count) return null;
  const values = operands.slice(-count);
  return values.every((value) => typeof value === 'number' && Number.isFinite(value)) ? values : null;
}

function pathPoints(op, operands) {
  switch (op) {
    case 'm':
    case 'l': {
      const v = finite(operands, 2);
      return v ? [v] : [];
    }
    case 'c': {
      const v = finite(operands, 6);
      return v ? [v.slice(0, 2), v.slice(2, 4), v.slice(4, 6)] : [];
    }
    case 'v':
    case 'y': {
      const v = finite(operands, 4);
      return v ? [v.slice(0, 2), v.slice(2, 4)] : [];
    }
    case 're': {
      const v = finite(operands, 4);
      if (!v) return [];
      const [x, y, w, h] = v;
      return [
        [x, y],
        [x + w, y],
        [x, y + h],
        [x + w, y + h],
      ];
    }
    default:
      return [];
  }
}

const grow = (box, by) => ({ x0: box.x0 - by, y0: box.y0 - by, x1: box.x1 + by, y1: box.y1 + by });

// Plans what leaves one content stream (`bytes`; `ops`, when given, its operations already read)
// for the page boxes `boxes` ({ x0, y0, x1, y1 } in the stream's space as `ctm` maps it).
// `env.xobject(name)` gives { kind: "image", key, width, height } or { kind: "form", operations,
// matrix, env, key } or null. Gives { changes, images, blocked }: changes ({ start, end, text })
// take out the painted paths and inline images that meet a box (a path that also clips keeps its
// outline for the clip and loses only its painting); images: Map(key → [{ ctm, boxes }]) of image
// XObjects drawn over a box, to be cleared where they are covered; blocked: why something that
// meets a box cannot be taken out ("form": paths or inline images inside a form XObject,
// "limit": too much to walk).
// `ctm` maps the stream's space to the page's (a form's content, walked as drawn there). `forms`:
// the form XObjects the stream itself draws ({ name, ctm } each, one per drawing).
export function planGraphicsRedaction(bytes, env, boxes, ops = [...operations(bytes)], { ctm: start = IDENTITY } = {}) {
  const changes = [];
  const forms = [];
  const images = new Map();
  const blocked = new Set();
  let walked = 0;
  const hitBoxes = (bounds) => boxes.filter((box) => meets(bounds, box));

  const walk = (list, walkEnv, start) => {
    let ctm = start;
    let lineWidth = 1;
    const saved = [];
    let path = null;
    for (const operation of list) {
      walked += 1;
      if (walked > MAX_OPERATIONS) {
        blocked.add('limit');
        return;
      }
      const { op, operands } = operation;
      if (PATH_OPS.has(op)) {
        path ??= { ranges: [], points: [], clip: false, ctm };
        path.ranges.push(operation);
        for (const point of pathPoints(op, operands)) path.points.push(transformPoint(ctm, point[0], point[1]));
        continue;
      }
      switch (op) {
        case 'q':
          saved.push({ ctm, lineWidth });
          break;
        case 'Q':
          if (saved.length > 0) ({ ctm, lineWidth } = saved.pop());
          break;
        case 'cm': {
          const m = finite(operands, 6);
          if (m) ctm = multiply(m, ctm);
          break;
        }
        case 'w': {
          const m = finite(operands, 1);
          if (m) lineWidth = Math.abs(m[0]);
          break;
        }
        case 'W':
        case 'W*':
          if (path) path.clip = true;
          break;
        case 'n':
          path = null;
          break;
        case 'BI': {
          if (hitBoxes(boundsOf(UNIT_SQUARE, ctm)).length === 0) break;
          if (walkEnv !== env) blocked.add('form');
          else changes.push({ start: operation.start, end: operation.end, text: '' });
          break;
        }
        case 'Do': {
          const name = operands.at(-1)?.name;
          const object = name === undefined ? null : walkEnv.xobject?.(name);
          if (!object) break;
          if (object.kind === 'image') {
            const hit = hitBoxes(boundsOf(UNIT_SQUARE, ctm));
            if (hit.length === 0) break;
            if (!images.has(object.key)) images.set(object.key, []);
            images.get(object.key).push({ ctm, boxes: hit });
          } else if (object.kind === 'form') {
            if (walkEnv === env) forms.push({ name, ctm });
            if (depthOf(walkEnv) >= MAX_FORM_DEPTH) {
              blocked.add('limit');
              break;
            }
            walk(object.operations, formEnv(object.env, walkEnv), multiply(object.matrix ?? IDENTITY, ctm));
          }
          break;
        }
        default:
          if (PAINT_OPS.has(op) && path) {
            let bounds = boundsOf(path.points);
            if (STROKE_OPS.has(op)) {
              const scale = Math.sqrt(Math.abs(ctm[0] * ctm[3] - ctm[1] * ctm[2]));
              bounds = grow(bounds, (Math.max(lineWidth, 1) * scale) / 2);
            }
            if (path.points.length > 0 && hitBoxes(bounds).length > 0) {
              if (walkEnv !== env) blocked.add('form');
              else if (path.clip) changes.push({ start: operation.start, end: operation.end, text: 'n' });
              else {
                for (const part of path.ranges) changes.push({ start: part.start, end: part.end, text: '' });
                changes.push({ start: operation.start, end: operation.end, text: '' });
              }
            }
            path = null;
          }
      }
    }
  };
  walk(ops, env, start);
  changes.sort((a, b) => a.start - b.start);
  return { changes, images, blocked, forms };
}

const SPOKEN = ['ActualText', 'Alt', 'E'];

// Marked content whose properties repeat what it shows in words (ActualText, Alt, E), around
// anything that `changes` take out: those properties leave with it. Such a "/Tag << … >> BDC" is
// written again as "/Tag BMC" (the sequence stays balanced; its link to the structure goes).
// Gives the changes to add; `mcids` (a Set, when given) gathers the marked-content ids of every
// sequence around something taken out, so that the structure's words for them can go too.
export function spokenPropertyChanges(ops, changes, mcids = null) {
  const extra = [];
  const open = [];
  for (const operation of ops) {
    const { op, operands } = operation;
    if (op === 'BDC' || op === 'BMC') {
      const properties = op === 'BDC' ? operands.at(-1) : null;
      const spoken = properties instanceof Map && SPOKEN.some((key) => properties.has(key));
      open.push({ operation, spoken, tag: operands[0]?.name });
    } else if (op === 'EMC') {
      const begun = open.pop();
      if (!begun) continue;
      const properties = begun.operation.operands.at(-1);
      const mcid = properties instanceof Map ? properties.get('MCID') : undefined;
      if (!begun.spoken && !(mcids && Number.isInteger(mcid))) continue;
      const inside = changes.some((change) => change.start >= begun.operation.end && change.end <= operation.start);
      if (inside && mcids && Number.isInteger(mcid)) mcids.add(mcid);
      if (!begun.spoken) continue;
      if (inside && typeof begun.tag === 'string') {
        const tag = begun.tag.replace(/[^A-Za-z0-9_.-]/g, (ch) => `#${ch.charCodeAt(0).toString(16).padStart(2, '0')}`);
        extra.push({ start: begun.operation.start, end: begun.operation.end, text: `/${tag} BMC` });
      }
    }
  }
  return extra;
}

// Forms are walked with an environment that knows how deep it is.
const depths = new WeakMap();

function formEnv(own, parent) {
  const wrapped = Object.create(own);
  depths.set(wrapped, depthOf(parent) + 1);
  return wrapped;
}

function depthOf(env) {
  return depths.get(env) ?? 0;
}

// Why a mark's content could not all be taken out, in the words of the save's refusal.
const BLOCKED_TEXTS = {
  form: 'contenido dentro de un formulario XObject',
  font: 'texto en una tipografía que no se puede medir',
  size: 'texto de tamaño nulo',
  content: 'un contenido de página que no se puede leer',
  image: 'una imagen en un formato que no se puede reescribir',
  limit: 'un contenido demasiado complejo',
  annotation: 'anotaciones que no se pueden leer',
};

export function blockedText(reason) {
  return BLOCKED_TEXTS[reason] ?? 'contenido que no se puede editar';
}

// The refusal of a save whose marks could not all be applied: `failures` [{ page (0-based),
// reason, format (of an image, when known) }], the first few named.
export function redactionRefusal(failures) {
  const named = [];
  const seen = new Set();
  for (const { page, reason, format } of failures) {
    const what = reason === 'image' && format ? `una imagen ${format} que no se puede reescribir` : blockedText(reason);
    const text = `página ${page + 1}: ${what}`;
    if (seen.has(text)) continue;
    seen.add(text);
    named.push(text);
  }
  const shown = named.slice(0, 3).join('; ');
  const more = named.length > 3 ? ` y ${named.length - 3} más` : '';
  return `No se aplicaron las redacciones (${shown}${more}). No se ha guardado nada.`;
}

const plural = (count, one, many) => (count === 1 ? one : many);

function pagesText(pages) {
  const shown = pages.slice(0, 5).map((page) => page + 1);
  const more = pages.length > 5 ? '…' : '';
  return `${plural(pages.length, 'página', 'páginas')} ${shown.join(', ')}${more}`;
}

// The warning before marks are applied: what else may hold what they cover, and which of it this
// document has. `facts`: { metadata (bool), bookmarks, attachments (counts), layers: { total,
// hidden }, repeated: [{ word, pages (0-based) }], read: { pages, of } (how many pages' text was
// read for repeats) }. Gives [{ key, present, text }].
export function redactionWarnings(facts) {
  const { metadata, bookmarks = 0, attachments = 0, layers = { total: 0, hidden: 0 }, repeated = [], read } = facts;
  const lines = [
    {
      key: 'metadata',
      present: Boolean(metadata),
      text: metadata
        ? 'Metadatos: este documento los tiene (título, autor, asunto, palabras clave o XMP) y pueden repetir lo que tapas.'
        : 'Metadatos: este documento no tiene.',
    },
    {
      key: 'bookmarks',
      present: bookmarks > 0,
      text:
        bookmarks > 0
          ? `Marcadores: este documento tiene ${bookmarks}; sus títulos se conservan y pueden repetir lo que tapas.`
          : 'Marcadores: este documento no tiene.',
    },
    {
      key: 'attachments',
      present: attachments > 0,
      text:
        attachments > 0
          ? `Archivos adjuntos: este documento tiene ${attachments}; las zonas no los tocan.`
          : 'Archivos adjuntos: este documento no tiene.',
    },
    {
      key: 'layers',
      present: layers.hidden > 0,
      text:
        layers.hidden > 0
          ? `Capas ocultas: este documento tiene ${layers.hidden} ${plural(layers.hidden, 'capa oculta', 'capas ocultas')}; fuera de las zonas su contenido se conserva aunque no se vea.`
          : layers.total > 0
            ? `Capas ocultas: este documento tiene ${layers.total} ${plural(layers.total, 'capa', 'capas')}, ninguna oculta.`
            : 'Capas ocultas: este documento no tiene.',
    },
  ];
  const partial = read && read.pages < read.of ? ` (se revisaron ${read.pages} de ${read.of} páginas)` : '';
  lines.push({
    key: 'repeated',
    present: repeated.length > 0,
    text:
      repeated.length > 0
        ? `Texto repetido fuera de las zonas: ${repeated
            .slice(0, 5)
            .map(({ word, pages }) => `«${word}» (${pagesText(pages)})`)
            .join(', ')}${repeated.length > 5 ? ' y más' : ''}${partial}.`
        : `Texto repetido: lo que tapan las zonas no aparece en otras partes del texto${partial}.`,
  });
  return lines;
}

// The words of a text item under page boxes: `item` an engine text item ({ str, transform,
// width, height }, upright), `boxes` in the page's space. Each word's place is taken as its share
// of the item's width.
export function wordsUnder(item, boxes) {
  const text = String(item.str ?? '');
  if (!text || !Array.isArray(item.transform)) return [];
  const [, , , d, e, f] = item.transform;
  const size = Math.abs(d) || item.height || 1;
  const y0 = f - 0.25 * size;
  const y1 = f + Math.max(item.height || 0, size);
  const found = [];
  for (const match of text.matchAll(/[\p{L}\p{N}][\p{L}\p{N}@._-]*[\p{L}\p{N}]|[\p{L}\p{N}]/gu)) {
    const x0 = e + (item.width * match.index) / text.length;
    const x1 = e + (item.width * (match.index + match[0].length)) / text.length;
    if (boxes.some((box) => meets({ x0, y0, x1, y1 }, box))) found.push(match[0]);
  }
  return found;
}
