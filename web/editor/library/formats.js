// What the library shows and stores, computed without the page: sizes, dates, the annotation text
// of a record, byte copies and the page address that names the document on show.
import { concatBytes } from '../core/bytes.js';
import { pageCountText } from '../core/texts.js';

const KIBIBYTE = 1024;
const MEBIBYTE = 1048576;

// Below 1 MiB in whole KB (at least 1), from there on in MB with one decimal; no larger unit.
export function formatSize(byteCount) {
  if (byteCount < MEBIBYTE) return `${Math.max(1, Math.round(byteCount / KIBIBYTE))} KB`;
  return `${(byteCount / MEBIBYTE).toFixed(1)} MB`;
}

const dateFormat = new Intl.DateTimeFormat('es-PE', { dateStyle: 'medium', timeStyle: 'short' });

export function formatDate(milliseconds) {
  return dateFormat.format(milliseconds);
}

// The annotation list of a stored record: whatever array the text holds, as it is; anything else
// (another JSON value, text that is not JSON, no text) is no annotations at all.
export function parseAnnotations(text) {
  try {
    const value = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

// A new buffer with a copy of the bytes, held by nobody else.
export function copyBuffer(bytes) {
  return bytes instanceof ArrayBuffer ? new Uint8Array(bytes.slice(0)) : new Uint8Array(bytes);
}

// How much copyInPieces copies before it lets the page go on: a few milliseconds in the shell.
export const COPY_STEP_BYTES = 4 * 1024 * 1024;

// A copy of the bytes in pieces of at most `step` bytes, each in a buffer of its own, made a piece
// at a time with the page going on in between: neither making room for a large document nor
// copying it holds the page up at once (a 50 MB buffer made in one piece held the shell's page for
// about 40 ms before a byte was copied). joinPieces makes them one again where that costs the
// page nothing (the library's worker).
export async function copyInPieces(bytes, step = COPY_STEP_BYTES) {
  const source = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
  const pieces = [];
  for (let at = 0; at < source.byteLength; at += step) {
    if (at > 0) await new Promise((resume) => setTimeout(resume, 0));
    pieces.push(source.slice(at, Math.min(at + step, source.byteLength)));
  }
  return pieces;
}

// The bytes of `pieces` (as copyInPieces gives them) in one buffer.
export function joinPieces(pieces) {
  return pieces.length === 1 ? pieces[0] : concatBytes(pieces);
}

// The address to put in place of `href` so that it names the stored document `id` (or none):
// path and query only, the fragment and the version parameter `v` dropped.
export function addressWithDoc(href, id) {
  const url = new URL(href);
  url.searchParams.delete('v');
  if (id) url.searchParams.set('doc', id);
  else url.searchParams.delete('doc');
  return url.pathname + url.search;
}

export function docParamOf(href) {
  return new URL(href).searchParams.get('doc') || null;
}

// The detail line of a library row: page count, size of the stored bytes (`size` of a summary, or
// the bytes' length), time of the latest snapshot.
export function storedDocumentLine(record) {
  const size = record.size ?? record.bytes?.byteLength ?? 0;
  return `${pageCountText(record.pages)} · ${formatSize(size)} · ${formatDate(record.updatedAt)}`;
}

export function confirmDeleteText(name) {
  return `¿Borrar ${name} y todo su historial local?`;
}

export function storageEstimateText(estimate) {
  if (estimate && Number.isFinite(estimate.usage) && Number.isFinite(estimate.quota)) {
    return `${formatSize(estimate.usage)} usados de ${formatSize(estimate.quota)} disponibles para este sitio.`;
  }
  return 'El navegador administra el espacio disponible.';
}

// The page to show for a stored record: its page, within the document; the first page when the
// record's page is no whole number.
export function storedPageIndex(page, pageCount) {
  if (!Number.isInteger(page)) return 0;
  return Math.min(Math.max(page, 0), Math.max(pageCount - 1, 0));
}
