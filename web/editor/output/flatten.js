// Flattening: every effective edit painted for good into a fresh rewrite of a PDF by the writer
// (pdf-lib). No DOM here: the page and the Node tests build copies with the same code.
//
// Edit coordinates are PDF units from the lower-left corner of the page's view box, y upwards,
// in the page's unrotated space. The writer draws in the page's own default coordinate space, so
// every position is shifted by the view box's lower-left corner. The view box is found as the PDF
// engine finds it when it shows the page: the nearest crop box and media box of the page or its
// ancestors, each normalised and dropped when it is not four numbers with a positive area (the
// media box falls back to US Letter, the crop box to the media box), then their intersection
// when that is not empty.
import { buildFonts, fontFilesFrom } from './fonts.js';
import { drawMissingAppearances, flattenFormFields } from './form-flatten.js';
import { planRemovalInRegions, removeReplacedRuns, runRegion } from './glyph-removal.js';
import { decodeJpeg } from './jpeg-decode.js';
import { applyRedactions, removeAttachments, removeMetadata } from './redaction.js';
import { isRedaction, redactionRefusal } from '../core/redaction.js';
import { addFreeTextAnnotation, addHighlightAnnotation, addInkAnnotation } from './annotations.js';
import { standardFontsOf } from './new-text.js';
import { addFormField, drawSignature } from './placed-marks.js';
import { mapNewCodes, ownFontsOf } from './own-font.js';
import { wantsOwnFont } from '../core/font-names.js';
import { HIGHLIGHT_LOOK, STROKE_WIDTH } from '../core/edit-rules.js';
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFNumber, PDFRef, PDFStream, degrees, rgb } from '@cantoo/pdf-lib';
import './cross-reference-order.js';

const LETTER = [0, 0, 612, 792];
// What a written copy names as its producer.
const PRODUCER = 'pdf-lib (https://github.com/Hopding/pdf-lib)';

// Colour of "#rrggbb" as three components in 0..1. Reading stops at the first character that is
// not a hexadecimal digit; no digit at all gives black.
export function parseHexColor(text) {
  const digits = /^[0-9a-f]*/i.exec(String(text).slice(1))[0];
  const n = digits ? parseInt(digits, 16) : 0;
  return { red: ((n >> 16) & 255) / 255, green: ((n >> 8) & 255) / 255, blue: (n & 255) / 255 };
}

function writerColor(text) {
  const { red, green, blue } = parseHexColor(text);
  return rgb(red, green, blue);
}

// The nearest value of an inheritable page attribute, looking up through the page tree's parents
// (a parent loop ends the search).
function inheritedValue(node, name) {
  const key = PDFName.of(name);
  const seen = new Set();
  let dict = node;
  while (dict instanceof PDFDict && !seen.has(dict)) {
    seen.add(dict);
    const value = dict.get(key);
    if (value !== undefined) return value;
    dict = dict.lookup(PDFName.of('Parent'));
  }
  return undefined;
}

function boxValue(context, value) {
  const array = value === undefined ? undefined : context.lookup(value);
  if (!(array instanceof PDFArray) || array.size() !== 4) return null;
  const numbers = [];
  for (let i = 0; i < 4; i += 1) {
    const item = context.lookup(array.get(i));
    if (!(item instanceof PDFNumber)) return null;
    numbers.push(item.asNumber());
  }
  const [a, b, c, d] = numbers;
  const box = [Math.min(a, c), Math.min(b, d), Math.max(a, c), Math.max(b, d)];
  return box[2] - box[0] > 0 && box[3] - box[1] > 0 ? box : null;
}

// [x0, y0, x1, y1] of a writer page's view box.
export function viewBoxOf(page) {
  const { node } = page;
  const media = boxValue(node.context, inheritedValue(node, 'MediaBox')) ?? LETTER;
  const crop = boxValue(node.context, inheritedValue(node, 'CropBox')) ?? media;
  if (crop.some((value, i) => value !== media[i])) {
    const box = [
      Math.max(crop[0], media[0]),
      Math.max(crop[1], media[1]),
      Math.min(crop[2], media[2]),
      Math.min(crop[3], media[3]),
    ];
    if (box[2] - box[0] > 0 && box[3] - box[1] > 0) return box;
  }
  return media;
}

// Why a write failed, for the failure's texts and for the repair before writing: "characters" (a
// character that no font at hand can draw, named by `character`), "structure" (the writer could
// not read the file's structure), "password" (an encrypted file and no password),
// "wrong-password" (the password given does not open it), "encryption" (an encryption the
// writer cannot undo), "form" (a form it cannot flatten) or "redaction" (something under a
// redaction mark could not be taken out; `detail` says what and where). `part` names the bytes at fault: the
// working "document" or the "other" one being appended.
export class WriteFailure extends Error {
  constructor(reason, part, cause) {
    super(`${reason} (${part}): ${cause?.message ?? cause}`);
    this.reason = reason;
    this.part = part;
    if (cause?.character) this.character = cause.character;
    if (cause?.detail) this.detail = cause.detail;
  }
}

export function readFailureReason(error) {
  const message = error?.message ?? '';
  if (/\bis encrypted\b|NEEDS PASSWORD/.test(message)) return 'password';
  if (/Password incorrect/.test(message)) return 'wrong-password';
  if (/encryption|crypt filter|crypto method|AESBaseCipher|key length/i.test(message)) return 'encryption';
  return 'structure';
}

function readFailure(error, part) {
  if (error instanceof WriteFailure) return error;
  return new WriteFailure(readFailureReason(error), part, error);
}

// The boxes a highlight covers: its line boxes, or its own box.
export function highlightBoxes(edit) {
  return Array.isArray(edit.rects) && edit.rects.length ? edit.rects : [edit];
}

// The writer puts "?" in place of a character its standard font cannot encode; a copy must
// never lose a character silently, so such a text fails the write instead.
export function assertEncodable(font, text) {
  const encoding = font.embedder?.encoding;
  if (typeof encoding?.canEncodeUnicodeCodePoint !== 'function') return;
  for (const character of text) {
    if (character === '\n' || character === '\r') continue;
    if (!encoding.canEncodeUnicodeCodePoint(character.codePointAt(0))) {
      throw new Error(`WinAnsi cannot encode "${character}"`);
    }
  }
}

// `removal`: what taking the replaced run's old glyphs out of the page gave (see
// removeReplacedRuns); when they left, no cover is drawn over them. `marks` holds what the edits
// of one copy share: the writer's document and the form's names. `own`: the run's own font when
// it draws the new text (see ownFontsOf in own-font.js).
async function drawEdit(page, edit, origin, fonts, removal = null, marks = null, own = null) {
  const [x0, y0] = origin;
  const color = writerColor(edit.color);
  const removed = removal?.status === 'removed';
  const drawText = async () => {
    try {
      await fonts.drawText(page, edit, origin, color, removed ? removal.spacing : null, own);
    } catch (error) {
      if (error?.character || /cannot encode/.test(error?.message ?? '')) {
        throw new WriteFailure('characters', 'document', error);
      }
      throw error;
    }
  };
  if (marks?.asAnnotations && drawAsAnnotation(page, edit, origin, marks)) return;
  switch (edit.kind) {
    case 'text':
      await drawText();
      break;
    case 'replacement':
      if (!removed) {
        page.drawRectangle({
          x: edit.x - 1 + x0,
          y: edit.y - 0.24 * edit.size + y0,
          width: edit.width + 2,
          height: Math.max(edit.height, 1.18 * edit.size),
          color: rgb(1, 1, 1),
        });
      }
      if (edit.text !== '') await drawText();
      break;
    case 'highlight':
      // A highlight of selected text has a box per line; an older or clicked one is one box.
      for (const box of highlightBoxes(edit)) {
        page.drawRectangle({
          x: box.x + x0,
          y: box.y + y0,
          width: box.width,
          height: box.height,
          color: rgb(...HIGHLIGHT_LOOK.color),
          opacity: HIGHLIGHT_LOOK.opacity,
        });
      }
      break;
    case 'signature':
      await drawSignature(marks.pdf, page, edit, origin);
      break;
    case 'field':
      addFormField(marks.pdf, page, edit, origin, marks.fieldNames);
      break;
    default: {
      // A stroke; a kind of a later version that has no points draws nothing here.
      const points = Array.isArray(edit.points) ? edit.points : [];
      for (let i = 1; i < points.length; i += 1) {
        page.drawLine({
          start: { x: points[i - 1].x + x0, y: points[i - 1].y + y0 },
          end: { x: points[i].x + x0, y: points[i].y + y0 },
          thickness: STROKE_WIDTH,
          color,
        });
      }
    }
  }
}

// Writes a highlight, a stroke or a new text box as an annotation (annotations.js). Gives whether
// it did: other kinds, and text its standard font cannot show, are painted into the page.
function drawAsAnnotation(page, edit, [x0, y0], marks) {
  const { pdf } = marks;
  if (edit.kind === 'highlight') {
    const boxes = highlightBoxes(edit).map((box) => ({ ...box, x: box.x + x0, y: box.y + y0 }));
    addHighlightAnnotation(pdf, page, edit.id, boxes);
    return true;
  }
  if (edit.kind === 'stroke') {
    const points = (edit.points ?? []).map((p) => ({ x: p.x + x0, y: p.y + y0 }));
    addInkAnnotation(pdf, page, edit.id, points, edit.color);
    return true;
  }
  if (edit.kind === 'text') return addFreeTextAnnotation(pdf, page, edit, [x0, y0], marks.standardFont);
  return false;
}

// Whether flattening draws anything for this edit: a replacement whose text was never changed is
// still pending and leaves no mark, not even its cover.
export function isEffectiveEdit(edit) {
  return !(edit.kind === 'replacement' && edit.dirty === false);
}

// Loads `bytes` with the writer, without its own stamping of the information dictionary: it would
// set Creator and CreationDate whenever it finds no dictionary, which it misses in some valid
// files. The writer reads every object in the file's body, also those an incremental update freed
// and whose number it gave out again under a higher generation; it would write both under one
// number, and the copy's cross-reference data would then be off by one from there on (readers
// lose the catalogue). Only the newest generation of each number stays, as readers resolve it;
// a reference to a freed generation reads as null, as it did in the source.
// `password` opens an encrypted file (undefined: none is known, which the writer refuses for an
// encrypted file; '' opens one whose password to open is empty).
async function loadForWriting(bytes, options, password = undefined) {
  const load = { updateMetadata: false };
  if (options.parseSpeed !== undefined) load.parseSpeed = options.parseSpeed;
  if (typeof password === 'string') load.password = password;
  const pdf = await PDFDocument.load(bytes.slice(), load);
  const newest = new Map();
  const superseded = [];
  for (const [ref] of pdf.context.enumerateIndirectObjects()) {
    const kept = newest.get(ref.objectNumber);
    if (!kept) newest.set(ref.objectNumber, ref);
    else if (kept.generationNumber < ref.generationNumber) {
      superseded.push(kept);
      newest.set(ref.objectNumber, ref);
    } else superseded.push(ref);
  }
  for (const ref of superseded) pdf.context.delete(ref);
  return pdf;
}

const INFO_REFERENCE = /\/Info\s*(\d+)\s+(\d+)\s+R/g;
const SCAN_PIECE = 4 << 20;
const SCAN_OVERLAP = 64;

// Every "/Info n g R" in the file's text, in file order, read in pieces so that a large file is
// never one string. A reference that straddles two pieces is read whole from the first.
function* infoReferences(bytes) {
  const decoder = new TextDecoder('latin1');
  for (let start = 0; start < bytes.length; start += SCAN_PIECE) {
    const text = decoder.decode(bytes.subarray(start, Math.min(bytes.length, start + SCAN_PIECE + SCAN_OVERLAP)));
    for (const match of text.matchAll(INFO_REFERENCE)) {
      if (match.index < SCAN_PIECE) yield [Number(match[1]), Number(match[2])];
    }
  }
}

// The document's properties (Title, Author, Subject, Keywords, Creator, CreationDate and any
// other entry of its information dictionary) pass into the copy unchanged; only Producer and
// ModDate are set, to the writer and the time of this build. The writer keeps the trailer of the
// last cross-reference section it reads: in a linearized file written with cross-reference
// streams that is the main section, which by custom names no information dictionary (the first
// page's section does). The dictionary is then found by its reference in the file's own text.
// The XMP metadata stream, if any, is left as it is.
function keepProperties(pdf, bytes) {
  const trailer = pdf.context.trailerInfo;
  if (!(pdf.context.lookup(trailer.Info) instanceof PDFDict)) {
    delete trailer.Info;
    let found = null;
    for (const [number, generation] of infoReferences(bytes)) {
      const reference = PDFRef.of(number, generation);
      const dict = pdf.context.lookup(reference);
      if (dict instanceof PDFDict && !dict.has(PDFName.of('Type'))) found = reference;
    }
    if (found) trailer.Info = found;
  }
  pdf.setProducer(PRODUCER);
  pdf.setModificationDate(new Date());
}

// Loads a copy of `bytes` with the writer and paints `edits` into it, in list order (later marks
// cover earlier ones). Gives the writer's document, not yet written out. Fails as the writer does:
// an encrypted or unreadable file, a character outside the standard font's encoding, each as a
// WriteFailure.
// `order`, when given, arranges the pages first (see arrangePages); the edits' pages are then
// positions in that order.
// `options.parseSpeed` is the writer's parse speed (objects between yields; its default yields
// every 100); `options.loadFontFile(file)` gives the bytes of a bundled Unicode face (without it,
// text outside Windows-1252 fails as "characters"); `options.systemFonts` the installed faces some
// edits are drawn with (see buildFonts in fonts.js); `options.removeOldText: false` leaves replaced
// runs in the page under their cover (for measuring what the removal costs).
export async function flattenEdits(bytes, edits, options = {}, order = null) {
  let pdf;
  let pages;
  try {
    pdf = await loadForWriting(bytes, options, options.password);
    keepProperties(pdf, bytes);
    if (order) arrangePages(pdf, order);
    pages = pdf.getPages();
  } catch (error) {
    throw readFailure(error, 'document');
  }
  await drawEdits(pdf, pages, edits, options);
  return pdf;
}

// The replacements of each flattened document whose old text could not be taken out of the page
// and is only covered: their ids, by the writer's document.
const onlyCovered = new WeakMap();

export function onlyCoveredRuns(pdf) {
  return onlyCovered.get(pdf) ?? [];
}

// The replacements of each flattened document drawn in their run's own embedded font: edit id →
// the font's base name (without its subset tag).
const inOwnFont = new WeakMap();

export function ownFontRuns(pdf) {
  return inOwnFont.get(pdf) ?? {};
}

// The run's own font for a replacement whose old glyphs left the page, when the record asks for
// it and the font draws every new character (own-font.js); null otherwise. The font's ToUnicode
// learns the codes it lacked.
async function ownFontOf(pdf, page, edit, removal, ownFontFor) {
  if (removal?.status !== 'removed' || !removal.font) return null;
  if (!wantsOwnFont(edit)) return null;
  const found = await ownFontFor(page, removal.font, edit.text);
  if (found.unusable) return null;
  mapNewCodes(pdf.context, found.font, found.own, edit.text, found.pieces);
  return found;
}

// The document a thread last read to tell which runs its writer would draw in their own font,
// kept while the page asks about the same document (`token`).
let readForFonts = null;

export function holdsDocument(token) {
  return readForFonts?.token === token;
}

// Which of `edits` (replacements) a save would draw in their run's own font, without writing
// anything: { ownFont: edit id → the font's base name }. `bytes` are the working document's
// (read once per `token`), `order` the page list's order, the edits' pages being positions in
// it; `password` opens an encrypted document.
export async function ownFontNames({ bytes, token, edits, order = null, password }, options = {}) {
  if (readForFonts?.token !== token) {
    const pdf = loadForWriting(bytes, options, password);
    readForFonts = { token, pdf: pdf.then((loaded) => ({ loaded, ownFontFor: ownFontsOf(loaded), shared: {} })) };
    pdf.catch(() => {
      if (readForFonts?.token === token) readForFonts = null;
    });
  }
  const { loaded, ownFontFor, shared } = await readForFonts.pdf;
  const pages = loaded.getPages();
  const ownFont = {};
  for (const edit of edits) {
    const page = pages[order ? order[edit.page]?.page : edit.page];
    if (!page || edit.kind !== 'replacement') continue;
    if (!wantsOwnFont(edit)) continue;
    const [removal] = planRemovalInRegions(loaded, page, [runRegion(edit, viewBoxOf(page))], shared);
    if (removal.status !== 'removed' || !removal.font) continue;
    const found = await ownFontFor(page, removal.font, edit.text);
    if (!found.unusable) ownFont[edit.id] = found.own.baseName;
  }
  return { ownFont };
}

async function drawEdits(pdf, pages, edits, options) {
  // What lies under redaction marks leaves the pages first, before any other edit is drawn; a mark
  // that cannot be applied whole fails the write.
  let blackBoxes = [];
  if (edits.some(isRedaction)) {
    let outcome;
    try {
      outcome = await applyRedactions(pdf, pages, edits, {
        originOf: viewBoxOf,
        decodeJpeg: options.decodeJpeg ?? decodeJpeg,
      });
    } catch (error) {
      throw readFailure(error, 'document');
    }
    if (outcome.failures.length > 0) {
      const detail = redactionRefusal(outcome.failures);
      throw new WriteFailure('redaction', 'document', Object.assign(new Error(detail), { detail }));
    }
    blackBoxes = outcome.blackBoxes;
  }
  // The old glyphs of replaced runs leave their pages before anything is drawn.
  let removal = new Map();
  try {
    if (options.removeOldText ?? true) {
      removal = removeReplacedRuns(pdf, pages, edits, { isEffective: isEffectiveEdit, originOf: viewBoxOf });
    }
  } catch (error) {
    throw readFailure(error, 'document');
  }
  onlyCovered.set(
    pdf,
    [...removal].filter(([, result]) => result.status !== 'removed').map(([id]) => id),
  );
  const origins = new Map();
  // Each font is embedded at the first text that needs it: a build without text adds no font.
  const fonts = buildFonts(pdf, options.loadFontFile ?? null, options.systemFonts ?? null);
  const marks = {
    pdf,
    fieldNames: new Set(),
    asAnnotations: Boolean(options.marksAsAnnotations),
    standardFont: standardFontsOf(pdf),
  };
  const ownFontFor = ownFontsOf(pdf);
  const own = {};
  inOwnFont.set(pdf, own);
  for (const edit of edits) {
    if (!isEffectiveEdit(edit) || isRedaction(edit)) continue;
    const page = pages[edit.page];
    if (!page) throw new Error(`No page ${edit.page + 1} in a document of ${pages.length}`);
    try {
      if (!origins.has(edit.page)) origins.set(edit.page, viewBoxOf(page));
      const removed = removal.get(edit.id) ?? null;
      const ownFont = await ownFontOf(pdf, page, edit, removed, ownFontFor);
      if (ownFont) own[edit.id] = ownFont.own.baseName;
      await drawEdit(page, edit, origins.get(edit.page), fonts, removed, marks, ownFont);
    } catch (error) {
      // A page whose objects the writer cannot follow.
      throw readFailure(error, 'document');
    }
  }
  // The marks are blacked out over everything drawn.
  for (const { page, rect } of blackBoxes) {
    pages[page].drawRectangle({
      x: rect.x0,
      y: rect.y0,
      width: rect.x1 - rect.x0,
      height: rect.y1 - rect.y0,
      color: rgb(0, 0, 0),
    });
  }
}

// What a page takes from the page tree above it when the tree does not hold it any more.
const INHERITED = ['Resources', 'MediaBox', 'CropBox', 'Rotate'].map((name) => PDFName.of(name));

function holdInherited(node) {
  for (const name of INHERITED) {
    if (node.get(name) !== undefined) continue;
    const value = inheritedValue(node, name.asString().slice(1));
    if (value !== undefined) node.set(name, value);
  }
}

// A second appearance of a page: a page object of its own that shares the first's resources and
// content streams (nothing is copied but the page's dictionary and its list of streams), with
// copies of its link annotations; form fields stay on the first appearance only.
function pageAppearance(pdf, page) {
  const { context } = pdf;
  const node = page.node.clone();
  const contents = node.get(PDFName.of('Contents'));
  const streams = context.lookup(contents);
  if (streams instanceof PDFArray) node.set(PDFName.of('Contents'), context.obj(streams.asArray()));
  const annotations = context.lookup(node.get(PDFName.of('Annots')));
  node.delete(PDFName.of('Annots'));
  const ref = context.register(node);
  if (annotations instanceof PDFArray) {
    const links = [];
    for (const item of annotations.asArray()) {
      const annotation = context.lookup(item);
      if (!(annotation instanceof PDFDict) || annotation.get(PDFName.of('Subtype')) !== PDFName.of('Link')) continue;
      const copy = annotation.clone(context);
      copy.set(PDFName.of('P'), ref);
      links.push(context.register(copy));
    }
    if (links.length > 0) node.set(PDFName.of('Annots'), context.obj(links));
  }
  return ref;
}

// A page rotation as one of 0, 90, 180 and 270 (a page's own value may be any number).
function quarterTurns(value) {
  return (((Math.round(value / 90) * 90) % 360) + 360) % 360;
}

// Puts the pages in `order` ({ page, rotation } each: a page of the loaded document, shown turned
// clockwise by `rotation` beyond its own rotation). Pages keep their objects (links, annotations
// and form fields stay theirs): the page tree is replaced by one flat list of them, each page
// holding what it used to take from the tree above it. A page shown twice gets a second page
// object (pageAppearance); pages left out stay unreferenced. `order` must name at least one page.
export function arrangePages(pdf, order) {
  const pages = pdf.getPages();
  if (!Array.isArray(order) || order.length === 0) throw new Error('A document keeps at least one page');
  for (const page of pages) holdInherited(page.node);
  const used = new Set();
  const refs = order.map(({ page: index }) => {
    const page = pages[index];
    if (!page) throw new Error(`No page ${index + 1} of ${pages.length}`);
    if (!used.has(index)) {
      used.add(index);
      return page.ref;
    }
    return pageAppearance(pdf, page);
  });
  const { context } = pdf;
  const rootRef = pdf.catalog.get(PDFName.of('Pages'));
  const root = pdf.catalog.Pages();
  root.set(PDFName.of('Kids'), context.obj(refs));
  root.set(PDFName.of('Count'), PDFNumber.of(refs.length));
  refs.forEach((ref, position) => {
    const node = context.lookup(ref, PDFDict);
    node.set(PDFName.of('Parent'), rootRef);
    const turn = order[position].rotation ?? 0;
    if (turn) {
      const own = context.lookup(node.get(PDFName.of('Rotate')));
      const angle = own instanceof PDFNumber ? own.asNumber() : 0;
      node.set(PDFName.of('Rotate'), PDFNumber.of(quarterTurns(angle + turn)));
    }
  });
  // The writer's list of pages is read from the tree again.
  pdf.pageCache.invalidate();
  pdf.pageCount = refs.length;
}

// Takes out of `pdf` every object that the document no longer reaches from its catalogue and
// information dictionary, going through no page that is not in its page list: pages left out
// of an arrangement (and what only they used: their contents, images, fonts) are not written,
// so a copy of part of the pages holds nothing of the others. A reference to a page left out
// (an outline entry, a link, a form field's page) reads as null, as a reference to a missing
// object does.
export function dropUnreachable(pdf) {
  const { context } = pdf;
  const kept = new Set(pdf.getPages().map((page) => page.ref.tag));
  const reached = new Set();
  const pending = [];
  const follow = (value) => {
    if (value instanceof PDFRef) {
      if (reached.has(value.tag)) return;
      const target = context.lookup(value);
      if (target instanceof PDFDict && target.get(PDFName.of('Type')) === PDFName.of('Page') && !kept.has(value.tag)) {
        return;
      }
      reached.add(value.tag);
      if (target !== undefined) pending.push(target);
    } else if (value instanceof PDFDict || value instanceof PDFArray || value instanceof PDFStream) {
      pending.push(value);
    }
  };
  follow(context.trailerInfo.Root);
  follow(context.trailerInfo.Info);
  while (pending.length > 0) {
    const value = pending.pop();
    if (value instanceof PDFStream) follow(value.dict);
    else if (value instanceof PDFDict) for (const [, item] of value.entries()) follow(item);
    else if (value instanceof PDFArray) for (const item of value.asArray()) follow(item);
  }
  for (const [ref] of context.enumerateIndirectObjects()) {
    if (!reached.has(ref.tag)) context.delete(ref);
  }
}

// A blank page at position `at` of `pdf`, the size and turn of its neighbour (the page before it,
// or the first page when it goes first).
export function insertBlankPage(pdf, at) {
  const pages = pdf.getPages();
  const place = Math.max(0, Math.min(pages.length, at));
  const neighbour = pages[place > 0 ? place - 1 : 0];
  const [x0, y0, x1, y1] = viewBoxOf(neighbour);
  const blank = pdf.insertPage(place, [x1 - x0, y1 - y0]);
  blank.setRotation(degrees(neighbour.getRotation().angle));
  return 1;
}

// Copies every page of the PDF in `bytes` into `pdf` at position `at`, in order. Gives the number
// of pages added. Only pages are taken: the other document's outline, form and metadata stay
// behind.
export async function insertAllPages(pdf, bytes, at, options = {}) {
  let copies;
  try {
    const other = await loadForWriting(bytes, options, options.otherPassword ?? '');
    copies = await pdf.copyPages(other, other.getPageIndices());
  } catch (error) {
    throw readFailure(error, 'other');
  }
  const place = Math.max(0, Math.min(pdf.getPageCount(), at));
  copies.forEach((copy, offset) => pdf.insertPage(place + offset, copy));
  return copies.length;
}

// Copies every page of the PDF in `bytes` (a copy of them is loaded) after the last page of
// `pdf`, in order. Gives the number of pages added. Only pages are taken: the other document's
// outline, form and metadata stay behind.
export async function appendAllPages(pdf, bytes, options = {}) {
  let copies;
  try {
    const other = await loadForWriting(bytes, options, options.otherPassword ?? '');
    copies = await pdf.copyPages(other, other.getPageIndices());
  } catch (error) {
    throw readFailure(error, 'other');
  }
  for (const copy of copies) pdf.addPage(copy);
  return copies.length;
}

// Takes the page at `index` out of `pdf`. The last page is never taken: the writer would put a
// blank page in its place when saving.
export function removePageAt(pdf, index) {
  const count = pdf.getPageCount();
  if (count <= 1) throw new Error('A document keeps at least one page');
  if (!Number.isInteger(index) || index < 0 || index >= count) throw new Error(`No page ${index + 1} of ${count}`);
  pdf.removePage(index);
  return pdf.getPageCount();
}

// Makes the form's fields part of their pages (form-flatten.js); a form the writer cannot flatten
// fails the save with the reason "form".
function flattenForm(pdf) {
  try {
    drawMissingAppearances(pdf);
    flattenFormFields(pdf);
  } catch (error) {
    throw new WriteFailure('form', 'document', error);
  }
}

// One whole writer operation on a copy of the working bytes: the pages put in `order` (when
// given) and the edits painted in, then, for "append", every page of `other` added after the last
// page, for "delete", the page at `index` taken out, for "insert", every page of `other` (or, with
// `blank`, one blank page) put at position `index`; written out at the end. `fontBase` is the
// address the bundled Unicode faces are fetched from, `systemFonts` the installed faces some edits
// are drawn with (in the shell, see system-fonts.js). Gives the written
// bytes and, for "append" and "insert", the number of pages added, for "delete", the number of
// pages left; `covered` lists the ids of the replacements whose old text is only covered, `ownFont`
// names the run's own font of each replacement drawn in it (edit id → base name). `options`
// as for flattenEdits, plus `objectsPerTick` for writing (the writer's default yields every 50
// objects).
//
// `password` opens the working bytes and `otherPassword` the other's when they are encrypted;
// `security` (see core/protection.js writerSecurity), when given, encrypts what is written.
// Without it the copy is written unencrypted. `redaction`: { removeMetadata, removeAttachments }
// take the document's metadata and attached files out of the copy.
export async function writeDocument(
  {
    operation = 'save',
    bytes,
    edits,
    other,
    index,
    order = null,
    blank = false,
    fontBase,
    systemFonts,
    flattenFields = false,
    marksAsAnnotations = false,
    password,
    otherPassword,
    security,
    redaction = {},
  },
  options = {},
) {
  const loadFontFile = options.loadFontFile ?? (fontBase ? fontFilesFrom(fontBase) : undefined);
  options = {
    ...options,
    password,
    otherPassword,
    loadFontFile,
    systemFonts: options.systemFonts ?? systemFonts,
    marksAsAnnotations,
  };
  const pdf = await flattenEdits(bytes, edits, options, order);
  if (flattenFields) flattenForm(pdf);
  else drawMissingAppearances(pdf);
  let count = null;
  if (operation === 'append') count = await appendAllPages(pdf, other, options);
  else if (operation === 'delete') count = removePageAt(pdf, index);
  else if (operation === 'insert')
    count = blank ? insertBlankPage(pdf, index) : await insertAllPages(pdf, other, index, options);
  if (redaction.removeMetadata) removeMetadata(pdf);
  if (redaction.removeAttachments) removeAttachments(pdf);
  // Pages left out of the order are not written, nor, after a redaction, any object nothing
  // reaches any more (an earlier version of a stream, a form field that lost its widget).
  if (order || edits.some(isRedaction) || redaction.removeMetadata || redaction.removeAttachments) dropUnreachable(pdf);
  if (security) pdf.encrypt(security);
  let written;
  try {
    // The form's appearances are the engine's and drawMissingAppearances's: the writer draws none
    // of its own while saving (it would refuse a value its font cannot show).
    const saving = { updateFieldAppearances: false };
    if (options.objectsPerTick !== undefined) saving.objectsPerTick = options.objectsPerTick;
    written = await pdf.save(saving);
  } catch (error) {
    // Objects the writer read but cannot write back: the working document's structure.
    throw readFailure(error, 'document');
  }
  return { bytes: written, count, covered: onlyCoveredRuns(pdf), ownFont: ownFontRuns(pdf) };
}
