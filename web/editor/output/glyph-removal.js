// Glyph removal in the writer's document: the glyphs of a page whose middles fall inside given
// boxes leave the page's content stream (core/glyph-removal.js plans it; here the writer's
// objects give it the streams, fonts and forms, and take the new stream back). Replaced runs use
// it so that the old words leave the file; anything that must take text out of a box can.
//
// Only the writer's public objects are used (PDFDict, PDFArray, PDFRef, streams and
// decodePDFRawStream), so any writer that keeps pdf-lib's interface works.
import {
  PDFArray,
  PDFDict,
  PDFName,
  PDFNumber,
  PDFRawStream,
  PDFRef,
  PDFStream,
  StandardFontEmbedder,
  StandardFonts,
  decodePDFRawStream,
} from '@cantoo/pdf-lib';
import { operations } from '../core/content-tokens.js';
import { applyChanges, planGlyphRemoval } from '../core/glyph-removal.js';
import { IDENTITY } from '../core/text-state.js';

const name = (text) => PDFName.of(text);

function lookup(context, value, type) {
  const object = value === undefined ? undefined : context.lookup(value);
  return type && !(object instanceof type) ? undefined : object;
}

function numberOf(context, value, fallback) {
  const object = lookup(context, value);
  return object instanceof PDFNumber ? object.asNumber() : fallback;
}

function numbersOf(context, value) {
  const array = lookup(context, value, PDFArray);
  if (!array) return null;
  return array.asArray().map((item) => numberOf(context, item, NaN));
}

function nameOf(context, value) {
  const object = lookup(context, value);
  return object instanceof PDFName ? object.decodeText() : undefined;
}

// The decoded bytes of a stream, or null when its filters cannot be undone here.
export function streamBytes(stream) {
  if (!(stream instanceof PDFRawStream)) return null;
  try {
    return decodePDFRawStream(stream).decode();
  } catch {
    return null;
  }
}

const STANDARD_NAMES = new Set(Object.values(StandardFonts));

// Widths of a standard font that the file gives no widths for, by code: the font's own metrics
// through its encoding, with the font's Differences over it.
function standardWidths(context, font, baseFont) {
  if (!STANDARD_NAMES.has(baseFont)) return null;
  const embedder = StandardFontEmbedder.for(baseFont);
  const names = new Map();
  for (const point of embedder.encoding.supportedCodePoints) {
    const glyph = embedder.encoding.encodeUnicodeCodePoint(point);
    if (!names.has(glyph.code)) names.set(glyph.code, glyph.name);
  }
  const encoding = lookup(context, font.get(name('Encoding')), PDFDict);
  const differences = encoding && lookup(context, encoding.get(name('Differences')), PDFArray);
  if (differences) {
    let code = 0;
    for (const item of differences.asArray()) {
      const value = lookup(context, item);
      if (value instanceof PDFNumber) code = value.asNumber();
      else if (value instanceof PDFName) names.set(code++, value.decodeText());
    }
  }
  return (code) => {
    const glyph = names.get(code);
    return (glyph && embedder.font.getWidthOfGlyph(glyph)) || 0;
  };
}

// How far the font's glyphs reach above and below the baseline, as fractions of its size, from
// its descriptor (or a standard font's metrics); undefined where it does not say sensibly.
function verticalExtent(context, font, descriptorOf = font) {
  const descriptor = lookup(context, descriptorOf.get(name('FontDescriptor')), PDFDict);
  let ascent = descriptor ? numberOf(context, descriptor.get(name('Ascent')), NaN) : NaN;
  let descent = descriptor ? numberOf(context, descriptor.get(name('Descent')), NaN) : NaN;
  const base = nameOf(context, font.get(name('BaseFont')));
  if (!descriptor && STANDARD_NAMES.has(base)) {
    const metrics = StandardFontEmbedder.for(base).font;
    ascent = metrics.Ascender ?? metrics.FontBBox?.[3];
    descent = metrics.Descender ?? metrics.FontBBox?.[1];
  }
  ascent /= 1000;
  descent = Math.abs(descent) / 1000;
  return {
    ascent: ascent > 0.3 && ascent < 1.5 ? ascent : undefined,
    descent: descent > 0 && descent < 0.8 ? descent : undefined,
  };
}

function simpleFont(context, font, subtype) {
  const widths = numbersOf(context, font.get(name('Widths')));
  let widthOf;
  if (widths) {
    const first = numberOf(context, font.get(name('FirstChar')), 0);
    const descriptor = lookup(context, font.get(name('FontDescriptor')), PDFDict);
    const missing = descriptor ? numberOf(context, descriptor.get(name('MissingWidth')), 0) : 0;
    widthOf = (code) => {
      const value = widths[code - first];
      return Number.isFinite(value) ? value : missing;
    };
  } else {
    widthOf = standardWidths(context, font, nameOf(context, font.get(name('BaseFont'))));
    if (!widthOf) return null;
  }
  let unit = 1 / 1000;
  if (subtype === 'Type3') {
    const matrix = numbersOf(context, font.get(name('FontMatrix'))) ?? [0.001];
    unit = matrix[0];
    if (!Number.isFinite(unit)) return null;
  }
  // One-byte codes: every width looked up once.
  const widthByCode = Float64Array.from({ length: 256 }, (_, code) => widthOf(code) * unit);
  return {
    // A Type 3 font's glyphs are drawn in its own space: their extent is not the descriptor's.
    ...(subtype === 'Type3' ? {} : verticalExtent(context, font)),
    wordSpaced: true,
    decode(bytes) {
      return Array.from(bytes, (code, i) => ({
        start: i,
        end: i + 1,
        width: widthByCode[code],
        space: code === 32,
      }));
    },
  };
}

// Widths of a CID font by CID from its W array, DW for the others.
function cidWidths(context, descendant) {
  const fallback = numberOf(context, descendant.get(name('DW')), 1000);
  const widths = new Map();
  const list = lookup(context, descendant.get(name('W')), PDFArray)?.asArray() ?? [];
  for (let i = 0; i < list.length;) {
    const first = numberOf(context, list[i], NaN);
    const next = lookup(context, list[i + 1]);
    if (next instanceof PDFArray) {
      next.asArray().forEach((item, k) => widths.set(first + k, numberOf(context, item, fallback)));
      i += 2;
    } else {
      const last = numberOf(context, next, NaN);
      const width = numberOf(context, list[i + 2], fallback);
      for (let cid = first; cid <= last && cid - first < 65536; cid += 1) widths.set(cid, width);
      i += 3;
    }
  }
  return (cid) => widths.get(cid) ?? fallback;
}

// A composite font written with two-byte codes that are its CIDs (Identity-H). Other encodings
// and vertical writing are unknown here.
function compositeFont(context, font) {
  if (nameOf(context, font.get(name('Encoding'))) !== 'Identity-H') return null;
  const descendants = lookup(context, font.get(name('DescendantFonts')), PDFArray);
  const descendant = descendants && lookup(context, descendants.get(0), PDFDict);
  if (!descendant) return null;
  const widthOf = cidWidths(context, descendant);
  return {
    ...verticalExtent(context, font, descendant),
    // Two-byte codes: word spacing never applies.
    wordSpaced: false,
    decode(bytes) {
      const codes = [];
      for (let i = 0; i + 1 < bytes.length; i += 2) {
        codes.push({ start: i, end: i + 2, width: widthOf(bytes[i] * 256 + bytes[i + 1]) / 1000, space: false });
      }
      return codes;
    },
  };
}

function fontMeasures(context, font) {
  const subtype = nameOf(context, font.get(name('Subtype')));
  if (subtype === 'Type0') return compositeFont(context, font);
  if (['Type1', 'MMType1', 'TrueType', 'Type3'].includes(subtype)) return simpleFont(context, font, subtype);
  return null;
}

// The fonts and forms of a resource dictionary as the planner asks for them. Measures and forms
// are read once per object for the whole document (`cache`).
function resourceEnv(context, resources, cache) {
  const entry = (group, key) => {
    const dict = resources && lookup(context, resources.get(name(group)), PDFDict);
    return dict ? dict.get(name(key)) : undefined;
  };
  const once = (value, make) => {
    const key = value instanceof PDFRef ? value : lookup(context, value);
    if (key === undefined) return null;
    if (!cache.has(key)) cache.set(key, make(lookup(context, value)));
    return cache.get(key);
  };
  return {
    font(key) {
      return once(entry('Font', key), (font) => (font instanceof PDFDict ? fontMeasures(context, font) : null));
    },
    form(key) {
      const value = entry('XObject', key);
      const stream = lookup(context, value, PDFStream);
      if (!stream || stream.dict.get(name('Subtype')) !== name('Form')) return null;
      return once(value, () => {
        const bytes = streamBytes(stream);
        // A form that cannot be read is walked as empty: its text, if any, cannot be found.
        const own = lookup(context, stream.dict.get(name('Resources')), PDFDict) ?? resources;
        const matrix = numbersOf(context, stream.dict.get(name('Matrix')));
        return {
          operations: bytes ? [...operations(bytes)] : [],
          matrix: matrix?.length === 6 && matrix.every(Number.isFinite) ? matrix : IDENTITY,
          env: resourceEnv(context, own, cache),
        };
      });
    },
    // An XObject as the redaction planner asks for it: an image's size and the key its object
    // is known by, or a form as form() gives it.
    xobject(key) {
      const value = entry('XObject', key);
      const stream = lookup(context, value, PDFStream);
      if (!stream) return null;
      const subtype = stream.dict.get(name('Subtype'));
      if (subtype === name('Image')) {
        return {
          kind: 'image',
          key: value instanceof PDFRef ? value : stream,
          width: numberOf(context, stream.dict.get(name('Width')), 0),
          height: numberOf(context, stream.dict.get(name('Height')), 0),
        };
      }
      const form = subtype === name('Form') ? this.form(key) : null;
      return form ? { kind: 'form', ...form } : null;
    },
  };
}

// How many pages of `pdf` name each content stream (by reference tag).
function contentUses(pdf) {
  const uses = new Map();
  for (const page of pdf.getPages()) {
    const contents = page.node.get(name('Contents'));
    const refs = contents instanceof PDFArray ? contents.asArray() : [contents];
    for (const ref of refs) if (ref instanceof PDFRef) uses.set(ref.tag, (uses.get(ref.tag) ?? 0) + 1);
  }
  return uses;
}

function coveredAll(regions, reason) {
  return regions.map(() => ({ status: 'covered', count: 0, reason }));
}

// Edits the content of `page` (a page of `pdf`): `plan(bytes, env)` is given the page's streams
// read as one (a line break between each two) and the environment of its resources, and gives
// { changes, result } (changes as planGlyphRemoval gives them). Only the streams that change are
// written again; a stream that other pages share is copied for this page. Gives the plan's result,
// or `unreadable` when the page's content cannot be read or a change would span two streams.
// `shared` is a cache the caller keeps for one document: { uses, fonts }.
export function editPageContent(pdf, page, plan, unreadable, shared = {}) {
  const { context } = pdf;
  const contents = page.node.get(name('Contents'));
  const list = contents instanceof PDFArray ? contents.asArray() : contents === undefined ? [] : [contents];
  const parts = [];
  for (const item of list) {
    const bytes = streamBytes(lookup(context, item));
    if (!bytes) return unreadable;
    parts.push({ item, bytes });
  }
  const joined = new Uint8Array(parts.reduce((sum, part) => sum + part.bytes.length + 1, 0));
  let offset = 0;
  for (const part of parts) {
    part.offset = offset;
    joined.set(part.bytes, offset);
    joined[offset + part.bytes.length] = 10;
    offset += part.bytes.length + 1;
  }
  shared.fonts ??= new Map();
  const env = resourceEnv(context, page.node.Resources(), shared.fonts);
  const { changes, result } = plan(joined, env);
  if (changes.length === 0) return result;
  const byPart = parts.map(() => []);
  for (const change of changes) {
    const index = parts.findIndex(
      (part) => change.start >= part.offset && change.end <= part.offset + part.bytes.length,
    );
    // An operation that starts in one stream and ends in the next.
    if (index < 0) return unreadable;
    const base = parts[index].offset;
    byPart[index].push({ ...change, start: change.start - base, end: change.end - base });
  }
  shared.uses ??= contentUses(pdf);
  const refs = [...list];
  parts.forEach((part, index) => {
    if (byPart[index].length === 0) return;
    const stream = context.flateStream(applyChanges(part.bytes, byPart[index]));
    if (part.item instanceof PDFRef && shared.uses.get(part.item.tag) === 1) context.assign(part.item, stream);
    else refs[index] = context.register(stream);
  });
  if (refs.some((ref, index) => ref !== list[index])) {
    page.node.set(name('Contents'), contents instanceof PDFArray ? context.obj(refs) : refs[0]);
  }
  return result;
}

// A form XObject that `page` draws by the name `key` in its own resources, to edit for that page
// alone: { bytes (its content), env (its resources as the planners take them), matrix, replace }.
// `replace(bytes)` writes the new content as a copy of the form that only this page names (its
// resources are copied for it); the original stays for whatever else draws it. Null when there
// is no such form or its content cannot be read.
export function pageForm(pdf, page, key, shared = {}) {
  const { context } = pdf;
  const resources = page.node.Resources();
  const xobjects = resources && lookup(context, resources.get(name('XObject')), PDFDict);
  const value = xobjects?.get(name(key));
  const stream = lookup(context, value, PDFStream);
  if (!stream || stream.dict.get(name('Subtype')) !== name('Form')) return null;
  const bytes = streamBytes(stream);
  if (!bytes) return null;
  shared.fonts ??= new Map();
  const own = lookup(context, stream.dict.get(name('Resources')), PDFDict) ?? resources;
  const matrix = numbersOf(context, stream.dict.get(name('Matrix')));
  return {
    bytes,
    env: resourceEnv(context, own, shared.fonts),
    matrix: matrix?.length === 6 && matrix.every(Number.isFinite) ? matrix : IDENTITY,
    replace(next) {
      const copy = context.flateStream(next);
      for (const [entry, item] of stream.dict.entries()) {
        if (!['Filter', 'DecodeParms', 'Length'].includes(entry.decodeText())) copy.dict.set(entry, item);
      }
      // The form's own resources keep pointing where they did; one that used the page's gets
      // them by name, as before.
      if (!stream.dict.has(name('Resources')) && resources) copy.dict.set(name('Resources'), resources);
      const names = xobjects.clone(context);
      names.set(name(key), context.register(copy));
      const pageResources = resources.clone(context);
      pageResources.set(name('XObject'), names);
      page.node.set(name('Resources'), pageResources);
    },
  };
}

// Takes out of `page` (a page of `pdf`) the glyphs whose middles lie in `regions` ({ x0, y0, x1,
// y1 }, the page's user space). Gives one result per region as planGlyphRemoval does; a page whose
// content cannot be read gives every region "covered" (reason "content"). `shared` is a cache
// the caller keeps for one document: { uses, fonts }.
export function removeGlyphsInRegions(pdf, page, regions, shared = {}) {
  return editPageContent(
    pdf,
    page,
    (bytes, env) => {
      const { changes, results } = planGlyphRemoval(bytes, env, regions);
      return { changes, result: results };
    },
    coveredAll(regions, 'content'),
    shared,
  );
}

// The same without changing the page: what taking the glyphs out would give.
export function planRemovalInRegions(pdf, page, regions, shared = {}) {
  return editPageContent(
    pdf,
    page,
    (bytes, env) => ({ changes: [], result: planGlyphRemoval(bytes, env, regions).results }),
    coveredAll(regions, 'content'),
    shared,
  );
}

// The box in which a replaced run's glyphs are looked for, in the page's user space (`origin`
// is the view box's lower-left corner): the run's advance across, from a little below its
// baseline to most of its size above, for glyphs on its baseline at about its size.
export function runRegion(edit, origin) {
  const [x0, y0] = origin;
  return {
    x0: edit.x + x0,
    x1: edit.x + edit.width + x0,
    y0: edit.y - 0.2 * edit.size + y0,
    y1: edit.y + 0.8 * edit.size + y0,
    baseline: edit.y + y0,
    size: edit.size,
  };
}

// Takes out the old glyphs of every replacement in `edits` that flattening draws (`isEffective`),
// each from its page of `pages`; `originOf(page)` gives a page's view box. Gives a Map from edit
// id to its result ({ status: "removed" | "covered", … }).
export function removeReplacedRuns(pdf, pages, edits, { isEffective, originOf }) {
  const byPage = new Map();
  for (const edit of edits) {
    if (edit.kind !== 'replacement' || !isEffective(edit) || !pages[edit.page]) continue;
    if (!byPage.has(edit.page)) byPage.set(edit.page, []);
    byPage.get(edit.page).push(edit);
  }
  const outcome = new Map();
  const shared = {};
  for (const [index, list] of byPage) {
    const page = pages[index];
    const origin = originOf(page);
    let results;
    try {
      results = removeGlyphsInRegions(
        pdf,
        page,
        list.map((edit) => runRegion(edit, origin)),
        shared,
      );
    } catch (error) {
      // A page whose objects cannot be followed keeps its text; its runs are covered.
      console.warn(`The old text of page ${index + 1} stays under its cover: ${error?.message ?? error}`);
      results = coveredAll(list, 'content');
    }
    list.forEach((edit, k) => outcome.set(edit.id, results[k]));
  }
  return outcome;
}
