// User texts built from fixed pieces.

export function pageCountText(count) {
  return `${count} ${count === 1 ? 'página' : 'páginas'}`;
}

export function sizeInMegabytes(byteLength) {
  return `${(byteLength / 1048576).toFixed(2)} MB`;
}

export function documentMetaText(pageCount, byteLength) {
  return `${pageCountText(pageCount)} · ${sizeInMegabytes(byteLength)}`;
}

export function zoomText(zoom) {
  return `${Math.round(zoom * 100)}%`;
}

export function detailPageText(currentPage, pageCount) {
  return pageCount ? `${currentPage + 1} de ${pageCount}` : '—';
}

export function thumbnailLabel(index) {
  return String(index + 1).padStart(2, '0');
}

export function fileNameOfPath(path) {
  return path.split(/[/\\]/).pop();
}

export function isPdfName(name) {
  return String(name).toLowerCase().endsWith('.pdf');
}

// Edits that count as changes: all but replacements whose text was never changed.
export function changeCount(annotations) {
  return annotations.filter((item) => !(item.kind === 'replacement' && item.dirty === false)).length;
}

export function fontSizeForInspector(size) {
  return Math.min(48, Math.max(8, Math.round(size)));
}
