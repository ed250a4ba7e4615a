// Applying redaction marks in the writer's document: under each mark the page loses its text
// glyphs, painted paths and inline images (its content stream is edited), the images drawn there
// are written again with the covered samples black (redact-images.js), and the annotations and
// form fields that meet the mark leave the page and the form. The black boxes are drawn by
// flatten.js once every other edit is in.
//
// Anything under a mark that cannot be taken out is never left quietly: the marks' failures are
// given back and the writer refuses the save.
import { PDFArray, PDFDict, PDFName, PDFNumber, PDFRef } from '@cantoo/pdf-lib';
import { operations } from '../core/content-tokens.js';
import { applyChanges, planGlyphRemoval } from '../core/glyph-removal.js';
import { multiply } from '../core/text-state.js';
import { isRedaction, meets, planGraphicsRedaction, redactionRect, spokenPropertyChanges } from '../core/redaction.js';
import { editPageContent, pageForm } from './glyph-removal.js';
import { ImageBlocked, clearImage } from './redact-images.js';

const name = (text) => PDFName.of(text);

// The normalised rectangle of an annotation, or null when it has none that can be read.
function rectOf(context, dict) {
  const array = context.lookup(dict.get(name('Rect')));
  if (!(array instanceof PDFArray) || array.size() !== 4) return null;
  const v = array.asArray().map((item) => context.lookup(item));
  if (!v.every((item) => item instanceof PDFNumber)) return null;
  const [a, b, c, d] = v.map((item) => item.asNumber());
  return { x0: Math.min(a, c), y0: Math.min(b, d), x1: Math.max(a, c), y1: Math.max(b, d) };
}

// Takes the annotations of `page` that meet a box out of its list, with their pop-ups. Gives the
// references taken out, by tag.
function removeAnnotations(context, page, boxes) {
  const annots = context.lookup(page.node.get(name('Annots')));
  if (!(annots instanceof PDFArray)) return new Map();
  const items = annots.asArray();
  const gone = new Map();
  const popups = new Map();
  for (const item of items) {
    const dict = context.lookup(item);
    if (!(dict instanceof PDFDict)) continue;
    const rect = rectOf(context, dict);
    if (!rect || !boxes.some((box) => meets(rect, box))) continue;
    if (item instanceof PDFRef) gone.set(item.tag, item);
    const popup = dict.get(name('Popup'));
    if (popup instanceof PDFRef) popups.set(popup.tag, popup);
  }
  // A pop-up goes with its annotation, and an annotation goes with its pop-up's parent.
  const kept = items.filter((item) => {
    if (!(item instanceof PDFRef)) {
      const rect = item instanceof PDFDict ? rectOf(context, item) : null;
      return !(rect && boxes.some((box) => meets(rect, box)));
    }
    if (gone.has(item.tag) || popups.has(item.tag)) return false;
    const parent = context.lookup(item)?.get?.(name('Parent'));
    return !(parent instanceof PDFRef && gone.has(parent.tag));
  });
  for (const [tag, ref] of popups) gone.set(tag, ref);
  if (kept.length !== items.length) page.node.set(name('Annots'), context.obj(kept));
  return gone;
}

const MAX_FIELD_DEPTH = 32;

// Takes the widgets in `gone` out of the form's field tree; a field left without widgets goes too.
function pruneFields(pdf, gone) {
  const { context } = pdf;
  const form = context.lookup(pdf.catalog.get(name('AcroForm')));
  if (!(form instanceof PDFDict) || gone.size === 0) return;
  const seen = new Set();
  const prune = (array, depth) => {
    const items = array.asArray();
    const kept = items.filter((item) => {
      if (item instanceof PDFRef) {
        if (gone.has(item.tag)) return false;
        if (seen.has(item.tag)) return true;
        seen.add(item.tag);
      }
      const field = context.lookup(item);
      if (!(field instanceof PDFDict) || depth >= MAX_FIELD_DEPTH) return true;
      const kids = context.lookup(field.get(name('Kids')));
      if (!(kids instanceof PDFArray) || kids.size() === 0) return true;
      const left = prune(kids, depth + 1);
      if (left.length !== kids.size()) field.set(name('Kids'), context.obj(left));
      return left.length > 0;
    });
    return kept;
  };
  const fields = context.lookup(form.get(name('Fields')));
  if (!(fields instanceof PDFArray)) return;
  const left = prune(fields, 0);
  if (left.length !== fields.size()) form.set(name('Fields'), context.obj(left));
}

// Edits the forms that `page` draws once (`forms` as planGraphicsRedaction gives them) where their
// own content meets the boxes; gives whether any was edited. A form whose content cannot all be
// taken out is left as it is (the page's plan then still refuses it).
function editPageForms(pdf, page, forms, boxes, regions, shared) {
  const drawings = new Map();
  for (const { name: key } of forms) drawings.set(key, (drawings.get(key) ?? 0) + 1);
  let edited = false;
  for (const { name: key, ctm } of forms) {
    if (drawings.get(key) !== 1) continue;
    const form = pageForm(pdf, page, key, shared);
    if (!form) continue;
    const drawn = multiply(form.matrix, ctm);
    const ops = [...operations(form.bytes)];
    const text = planGlyphRemoval(form.bytes, form.env, regions, ops, { ctm: drawn });
    const graphics = planGraphicsRedaction(form.bytes, form.env, boxes, ops, { ctm: drawn });
    const blocked =
      graphics.blocked.size > 0 ||
      text.results.some((result) => result.status !== 'removed' && !['none', 'overlap'].includes(result.reason));
    const taken = [...text.changes, ...graphics.changes];
    if (blocked || taken.length === 0) continue;
    const changes = [...taken, ...spokenPropertyChanges(ops, taken)].sort((a, b) => a.start - b.start);
    form.replace(applyChanges(form.bytes, changes));
    edited = true;
  }
  return edited;
}

const STRUCTURE_WORDS = ['Alt', 'ActualText', 'E'];
const MAX_STRUCTURE_ELEMENTS = 500000;

// The structure elements of the tagged document that stand for marked content taken out
// (`pages`: [{ ref, mcids }]) lose their alternate and actual texts and expansions, which would
// say in words what the marks covered.
function silenceStructure(pdf, pages) {
  if (pages.length === 0) return;
  const { context } = pdf;
  const root = context.lookup(pdf.catalog.get(name('StructTreeRoot')));
  if (!(root instanceof PDFDict)) return;
  const byPage = new Map(pages.map(({ ref, mcids }) => [ref.tag, mcids]));
  const seen = new Set();
  const pending = [{ value: root.get(name('K')), page: null }];
  let visited = 0;
  while (pending.length > 0 && visited < MAX_STRUCTURE_ELEMENTS) {
    const { value, page } = pending.pop();
    visited += 1;
    if (value instanceof PDFRef) {
      if (seen.has(value.tag)) continue;
      seen.add(value.tag);
    }
    const item = context.lookup(value);
    if (item instanceof PDFArray) {
      for (const kid of item.asArray()) pending.push({ value: kid, page });
      continue;
    }
    if (!(item instanceof PDFDict)) continue;
    const own = item.get(name('Pg'));
    const pageTag = own instanceof PDFRef ? own.tag : page;
    const kids = item.get(name('K'));
    const kidList = context.lookup(kids) instanceof PDFArray ? context.lookup(kids).asArray() : [kids];
    const mcids = byPage.get(pageTag);
    const speaks = kidList.some((kid) => {
      const direct = context.lookup(kid);
      if (direct instanceof PDFNumber) return mcids?.has(direct.asNumber()) ?? false;
      if (direct instanceof PDFDict && direct.get(name('MCID')) !== undefined) {
        const kidPage = direct.get(name('Pg'));
        const set = byPage.get(kidPage instanceof PDFRef ? kidPage.tag : pageTag);
        const id = context.lookup(direct.get(name('MCID')));
        return id instanceof PDFNumber && (set?.has(id.asNumber()) ?? false);
      }
      return false;
    });
    if (speaks) for (const word of STRUCTURE_WORDS) item.delete(name(word));
    for (const kid of kidList) {
      const direct = context.lookup(kid);
      if (direct instanceof PDFDict || direct instanceof PDFArray) pending.push({ value: kid, page: pageTag });
    }
  }
}

function pageMarks(pages, edits) {
  const byPage = new Map();
  for (const edit of edits) {
    if (!isRedaction(edit) || !pages[edit.page]) continue;
    if (!(edit.width > 0 && edit.height > 0)) continue;
    if (!byPage.has(edit.page)) byPage.set(edit.page, []);
    byPage.get(edit.page).push(edit);
  }
  return byPage;
}

// Applies the redaction marks of `edits` to `pages` (the writer's pages, in the edits' order);
// `originOf(page)` gives a page's view box. `decodeJpeg(bytes)`, where it is given, decodes a
// JPEG to { width, height, data } (RGBA samples). Gives the failures [{ page, reason }] (none when
// everything under every mark was taken out) and the boxes to black out [{ page, rect }].
export async function applyRedactions(pdf, pages, edits, { originOf, decodeJpeg } = {}) {
  const { context } = pdf;
  const failures = [];
  const blackBoxes = [];
  const images = new Map();
  const gone = new Map();
  const shared = {};
  const spokenByStructure = [];
  for (const [index, marks] of pageMarks(pages, edits)) {
    const page = pages[index];
    const boxes = marks.map((edit) => redactionRect(edit, originOf(page)));
    for (const rect of boxes) blackBoxes.push({ page: index, rect });
    const fail = (reason) => failures.push({ page: index, reason });
    const regions = boxes.map((box) => ({ ...box, touch: true }));
    const attempt = () =>
      editPageContent(
        pdf,
        page,
        (bytes, env) => {
          const ops = [...operations(bytes)];
          const text = planGlyphRemoval(bytes, env, regions, ops);
          const graphics = planGraphicsRedaction(bytes, env, boxes, ops);
          const reasons = new Set(graphics.blocked);
          for (const result of text.results) {
            if (result.status !== 'removed' && !['none', 'overlap'].includes(result.reason)) reasons.add(result.reason);
          }
          const result = { reasons, images: graphics.images, forms: graphics.forms, mcids: new Set() };
          // Nothing is written for a page that cannot be cleared whole: the save is refused.
          if (reasons.size > 0) return { changes: [], result };
          const taken = [...text.changes, ...graphics.changes];
          const changes = [...taken, ...spokenPropertyChanges(ops, taken, result.mcids)].sort(
            (a, b) => a.start - b.start,
          );
          return { changes, result };
        },
        null,
        shared,
      );
    let outcome;
    try {
      outcome = attempt();
      // Content inside forms the page draws: each form drawn once on this page is edited in a copy
      // of its own for this page, then the page is planned again.
      if (outcome?.reasons.has('form') && editPageForms(pdf, page, outcome.forms, boxes, regions, shared)) {
        outcome = attempt();
      }
    } catch (error) {
      console.warn(`Page ${index + 1} could not be redacted: ${error?.message ?? error}`);
      outcome = null;
    }
    if (!outcome) {
      fail('content');
      continue;
    }
    for (const reason of outcome.reasons) fail(reason);
    for (const [key, uses] of outcome.images) {
      if (!images.has(key)) images.set(key, { page: index, uses: [] });
      images.get(key).uses.push(...uses);
    }
    try {
      for (const [tag, ref] of removeAnnotations(context, page, boxes)) gone.set(tag, ref);
    } catch {
      fail('annotation');
    }
    // A page's thumbnail is a picture of what the marks cover.
    page.node.delete(name('Thumb'));
    if (outcome.mcids.size > 0) spokenByStructure.push({ ref: page.ref, mcids: outcome.mcids });
  }
  if (failures.length > 0) return { failures, blackBoxes };
  pruneFields(pdf, gone);
  // Whatever else names them (the structure tree, another annotation) finds them gone: they are
  // not written, nor their appearances.
  for (const ref of gone.values()) context.delete(ref);
  silenceStructure(pdf, spokenByStructure);
  // An image drawn on several pages, or several times, is cleared wherever a mark covers it in
  // any of them: its one stream holds the covered samples for all.
  for (const [key, { page, uses }] of images) {
    try {
      await clearImage(context, key, uses, decodeJpeg);
    } catch (error) {
      if (!(error instanceof ImageBlocked)) console.warn(`An image could not be cleared: ${error?.message ?? error}`);
      failures.push({ page, reason: 'image', format: error?.format });
    }
  }
  return { failures, blackBoxes };
}

// Takes the document's metadata (information dictionary and XMP streams) out of `pdf`.
export function removeMetadata(pdf) {
  const { context } = pdf;
  delete context.trailerInfo.Info;
  pdf.catalog.delete(name('Metadata'));
  for (const page of pdf.getPages()) page.node.delete(name('Metadata'));
}

// Takes the document's attached files out of `pdf`: the embedded files of its name tree, its
// associated files and every file attachment annotation.
export function removeAttachments(pdf) {
  const { context } = pdf;
  const names = context.lookup(pdf.catalog.get(name('Names')));
  if (names instanceof PDFDict) names.delete(name('EmbeddedFiles'));
  pdf.catalog.delete(name('AF'));
  for (const page of pdf.getPages()) {
    const annots = context.lookup(page.node.get(name('Annots')));
    if (!(annots instanceof PDFArray)) continue;
    const kept = annots.asArray().filter((item) => {
      const dict = context.lookup(item);
      return !(dict instanceof PDFDict && dict.get(name('Subtype')) === name('FileAttachment'));
    });
    if (kept.length !== annots.size()) page.node.set(name('Annots'), context.obj(kept));
  }
}
