// The PDF engine's worker program as the editor runs it: the engine's own program with two
// additions made to its text before the worker starts.
//
// 1. A size limit on every decoded stream. The engine keeps a decoded stream whole, in one growing
//    buffer (its own decoder) or in a list of pieces (the platform's decompression, where it
//    has one), so a small compressed content stream that inflates to gigabytes held its worker
//    for minutes and took gigabytes before anything was drawn. Past the limit its own decoder
//    fails, and the engine, which skips what it cannot read, draws what it had read so far; the
//    platform's decompression stops and hands over what it has. Image data may be larger than
//    other streams (up to the engine's own image size limit, at four bytes a pixel).
// 2. A word to the page when the engine leaves an image out for its size, so the page can say so.
//
// Pure text work, checked against the installed engine by the unit tests: an engine whose program
// no longer has the expected shape is run unchanged and the missing addition is named.

export const LEFT_OUT_MESSAGE = 'folvoImageLeftOut';

const BUFFER_GROWTH = /ensureBuffer\((\w+)\)\{const (\w+)=this\.buffer;if\(\1<=\2\.byteLength\)return \2;/;
const DECOMPRESSED_CHUNKS = /for await\(const (\w+) of (\w+)\)\{(\w+)\.push\(\1\);(\w+)\+=\1\.byteLength\}/;
const IMAGE_LEFT_OUT =
  /(const (\w+)="Image exceeded maximum allowed size and was removed\.";if\(!\w+\)throw new Error\(\2\);)/;

function prelude({ streamBytes, imageBytes }) {
  return (
    `globalThis.folvoStreamLimit=(s)=>{let image=false;try{image=s.dict?.get?.("Subtype")?.name==="Image"}catch{}return image?${imageBytes}:${streamBytes}};` +
    `globalThis.folvoImageLeftOut=(p)=>{try{self.postMessage({${LEFT_OUT_MESSAGE}:p})}catch{}};\n`
  );
}

// Gives { text, missing }: the program to run and the additions that could not be made.
export function engineWorkerProgram(source, limits) {
  const missing = [];
  let text = source;
  if (BUFFER_GROWTH.test(text)) {
    text = text.replace(
      BUFFER_GROWTH,
      (whole, requested) =>
        `${whole}if(${requested}>globalThis.folvoStreamLimit(this))throw new Error("Decoded stream over the size limit");`,
    );
  } else {
    missing.push('stream size limit');
  }
  if (DECOMPRESSED_CHUNKS.test(text)) {
    text = text.replace(
      DECOMPRESSED_CHUNKS,
      (whole, chunk, readable, chunks, total) =>
        `for await(const ${chunk} of ${readable}){${chunks}.push(${chunk});${total}+=${chunk}.byteLength;` +
        `if(${total}>globalThis.folvoStreamLimit(this))break}`,
    );
  } else {
    missing.push('stream size limit (platform decompression)');
  }
  if (IMAGE_LEFT_OUT.test(text)) {
    text = text.replace(IMAGE_LEFT_OUT, '$1globalThis.folvoImageLeftOut(this.pageIndex);');
  } else {
    missing.push('image left out');
  }
  return { text: prelude(limits) + text, missing };
}
