// What the warning before redaction says about this document: whether it has metadata,
// bookmarks, attached files and hidden layers, and which of the words under the marks appear
// elsewhere in its text. Read from the engine; a part that cannot be read counts as absent.
import { findInText, foldQuery } from '../core/find-text.js';
import { isRedaction, redactionRect, wordsUnder } from '../core/redaction.js';
import { pageText } from './page-text.js';
import { positionOfPage, session, shownEntry } from './session.js';

// The text of at most this many pages is read for repeats.
export const MAX_PAGES_READ = 300;
const MAX_OUTLINE_ITEMS = 100000;
// Shorter words repeat by chance.
const MIN_WORD_LENGTH = 3;

function countOutline(items) {
  let count = 0;
  const pending = [...(items ?? [])];
  while (pending.length > 0 && count < MAX_OUTLINE_ITEMS) {
    const item = pending.pop();
    count += 1;
    if (Array.isArray(item?.items)) pending.push(...item.items);
  }
  return count;
}

function hasMetadata(meta) {
  if (!meta) return false;
  if (meta.metadata) return true;
  const info = meta.info ?? {};
  const own = ['Title', 'Author', 'Subject', 'Keywords', 'Creator', 'Producer'];
  if (own.some((key) => typeof info[key] === 'string' && info[key].trim() !== '')) return true;
  return Boolean(info.Custom && Object.keys(info.Custom).length > 0);
}

function layersOf(config) {
  const layers = { total: 0, hidden: 0 };
  if (!config || typeof config[Symbol.iterator] !== 'function') return layers;
  for (const [, group] of config) {
    layers.total += 1;
    if (group && group.visible === false) layers.hidden += 1;
  }
  return layers;
}

const quietly = (promise) => Promise.resolve(promise).catch(() => null);

// The facts for the marks of the session's document.
export async function redactionFacts(pdfDocument = session.pdfDocument, edits = session.annotations) {
  const [meta, outline, attachments, config] = await Promise.all([
    quietly(pdfDocument.getMetadata()),
    quietly(pdfDocument.getOutline()),
    quietly(pdfDocument.getAttachments()),
    quietly(pdfDocument.getOptionalContentConfig()),
  ]);
  const marks = edits.filter(isRedaction);
  // The words under the marks, by the engine page they lie on.
  const under = [];
  for (const mark of marks) {
    const entry = shownEntry(mark.page);
    if (!entry) continue;
    const { items, view } = await pageText(pdfDocument, entry.page);
    const box = redactionRect(mark, view);
    for (const item of items) under.push(...wordsUnder(item, [box]));
  }
  const counts = new Map();
  for (const word of under) {
    const folded = foldQuery(word);
    if (folded.length >= MIN_WORD_LENGTH) counts.set(folded, { word, inside: (counts.get(folded)?.inside ?? 0) + 1 });
  }
  const total = pdfDocument.numPages;
  const reading = Math.min(total, MAX_PAGES_READ);
  const found = new Map();
  if (counts.size > 0) {
    for (let page = 0; page < reading; page += 1) {
      const { text } = await pageText(pdfDocument, page);
      for (const [folded] of counts) {
        const hits = findInText(text, folded).filter(({ start, end }) => {
          const before = text[start - 1];
          const after = text[end];
          return !/[\p{L}\p{N}]/u.test(before ?? ' ') && !/[\p{L}\p{N}]/u.test(after ?? ' ');
        }).length;
        if (hits === 0) continue;
        const seen = found.get(folded) ?? { hits: 0, pages: [] };
        seen.hits += hits;
        seen.pages.push(page);
        found.set(folded, seen);
      }
    }
  }
  const repeated = [];
  for (const [folded, { word, inside }] of counts) {
    const seen = found.get(folded);
    // Pages as the page list shows them.
    const pages = seen ? seen.pages.map(positionOfPage).filter((position) => position >= 0) : [];
    if (seen && seen.hits > inside) repeated.push({ word, pages: pages.sort((a, b) => a - b) });
  }
  return {
    metadata: hasMetadata(meta),
    bookmarks: countOutline(outline),
    attachments: attachments ? Object.keys(attachments).length : 0,
    layers: layersOf(config),
    repeated,
    read: { pages: reading, of: total },
  };
}
