// The PDF engine's worker program as the editor runs it: the engine's own program with three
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
// 3. JPEG images decoded by the platform where it has no ImageDecoder (WebKitGTK): the engine hands
//    a plain JPEG (no CMYK, no unusual colour transform, EXIF orientation blanked) to
//    `ImageDecoder` where there is one and decodes it in JavaScript otherwise, several times
//    slower. In its place the worker gets a stand-in that decodes JPEG alone, through
//    `createImageBitmap`, with no colour conversion: the same pixels as the engine's own decoder.
//
// Pure text work, checked against the installed engine by the unit tests: an engine whose program
// no longer has the expected shape is run unchanged and the missing addition is named.

export const LEFT_OUT_MESSAGE = 'folvoImageLeftOut';

const BUFFER_GROWTH = /ensureBuffer\((\w+)\)\{const (\w+)=this\.buffer;if\(\1<=\2\.byteLength\)return \2;/;
// The platform's decompressed pieces, read one by one from the stream's reader.
const DECOMPRESSED_CHUNKS =
  /for\(;;\)\{const\{value:(\w+),done:(\w+)\}=await (\w+)\.read\(\);if\(\2\)break;(\w+)\.push\(\1\);(\w+)\+=\1\.byteLength\}/;
const IMAGE_LEFT_OUT =
  /(const (\w+)="Image exceeded maximum allowed size and was removed\.";if\(!\w+\)throw new Error\(\2\);)/;

// Where the engine hands a JPEG to the platform's decoder and takes the picture from it.
const JPEG_TO_IMAGE_DECODER = /ImageDecoder\.isTypeSupported\("image\/jpeg"\)/;
const DECODED_PICTURE = /\(await \w+\.decode\(\)\)\.image/;

// The stand-in ImageDecoder (run in the worker, before the engine): JPEG only, decoded whole or at
// the size asked for. It stays out where the platform has a decoder of its own or no
// createImageBitmap.
export function installBitmapJpegDecoder(scope) {
  if (typeof scope.ImageDecoder !== 'undefined' || typeof scope.createImageBitmap !== 'function') return;
  scope.ImageDecoder = class {
    static isTypeSupported(type) {
      return Promise.resolve(type === 'image/jpeg');
    }

    constructor({ data, type, desiredWidth, desiredHeight }) {
      const options = { colorSpaceConversion: 'none', premultiplyAlpha: 'none' };
      if (desiredWidth > 0 && desiredHeight > 0) {
        options.resizeWidth = desiredWidth;
        options.resizeHeight = desiredHeight;
        options.resizeQuality = 'high';
      }
      this.picture =
        type === 'image/jpeg'
          ? scope.createImageBitmap(new scope.Blob([data], { type }), options)
          : Promise.reject(new Error(`${type} is not decoded here`));
      this.picture.catch(() => {});
    }

    async decode() {
      return { image: await this.picture };
    }

    close() {}
  };
}

function prelude({ streamBytes, imageBytes }) {
  return (
    `globalThis.folvoStreamLimit=(s)=>{let image=false;try{image=s.dict?.get?.("Subtype")?.name==="Image"}catch{}return image?${imageBytes}:${streamBytes}};` +
    `globalThis.folvoImageLeftOut=(p)=>{try{self.postMessage({${LEFT_OUT_MESSAGE}:p})}catch{}};\n`
  );
}

// Gives { text, missing }: the program to run and the additions that could not be made. With
// `bitmapJpeg: false` JPEG images stay with the engine's own decoder.
export function engineWorkerProgram(source, limits, { bitmapJpeg = true } = {}) {
  const missing = [];
  let text = source;
  let decoder = '';
  if (JPEG_TO_IMAGE_DECODER.test(text) && DECODED_PICTURE.test(text)) {
    if (bitmapJpeg) decoder = `(${installBitmapJpegDecoder.toString()})(globalThis);\n`;
  } else {
    missing.push('JPEG through createImageBitmap');
  }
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
      (whole, chunk, done, reader, chunks, total) =>
        `for(;;){const{value:${chunk},done:${done}}=await ${reader}.read();if(${done})break;` +
        `${chunks}.push(${chunk});${total}+=${chunk}.byteLength;` +
        `if(${total}>globalThis.folvoStreamLimit(this)){${reader}.cancel().catch(()=>{});break}}`,
    );
  } else {
    missing.push('stream size limit (platform decompression)');
  }
  if (IMAGE_LEFT_OUT.test(text)) {
    text = text.replace(IMAGE_LEFT_OUT, '$1globalThis.folvoImageLeftOut(this.pageIndex);');
  } else {
    missing.push('image left out');
  }
  return { text: prelude(limits) + decoder + text, missing };
}
