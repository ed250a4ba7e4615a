// The editor's additions to the PDF engine's worker program, made to the very program that the
// build ships, and run on the engine's own stream class.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import {
  LEFT_OUT_MESSAGE,
  engineWorkerProgram,
  installBitmapJpegDecoder,
} from '../../web/editor/document/engine-worker-program.js';

const require = createRequire(import.meta.url);
const shipped = readFileSync(require.resolve('pdfjs-dist/build/pdf.worker.min.mjs'), 'utf8');
const limits = { streamBytes: 4096, imageBytes: 65536 };

test('both additions apply to the installed engine', () => {
  const { text, missing } = engineWorkerProgram(shipped, limits);
  assert.deepEqual(missing, []);
  assert.match(text, /if\(\w+>globalThis\.folvoStreamLimit\(this\)\)throw/);
  assert.match(text, /globalThis\.folvoImageLeftOut\(this\.pageIndex\)/);
  assert.match(text, /\+=\w+\.byteLength;if\(\w+>globalThis\.folvoStreamLimit\(this\)\)\{\w+\.cancel\(\)/);
  assert.ok(text.includes('(function installBitmapJpegDecoder('), 'the JPEG decoder stand-in is installed');
  assert.ok(!engineWorkerProgram(shipped, limits, { bitmapJpeg: false }).text.includes('installBitmapJpegDecoder'));
});

// The stand-in decoder, run on a scope with a recording createImageBitmap.
test('the JPEG stand-in decodes JPEG alone, through createImageBitmap, only where no decoder exists', async () => {
  const calls = [];
  const scope = {
    Blob,
    createImageBitmap: async (blob, options) => {
      calls.push({ type: blob.type, size: blob.size, options });
      return { width: 3 };
    },
  };
  installBitmapJpegDecoder(scope);
  const { ImageDecoder } = scope;
  assert.equal(await ImageDecoder.isTypeSupported('image/jpeg'), true);
  assert.equal(await ImageDecoder.isTypeSupported('image/bmp'), false, "BMP stays on the engine's own path");
  const data = new Uint8Array([0, 1, 2, 3, 4, 5]).subarray(1, 4);
  assert.deepEqual((await new ImageDecoder({ data, type: 'image/jpeg' }).decode()).image, { width: 3 });
  await new ImageDecoder({ data, type: 'image/jpeg', desiredWidth: 10, desiredHeight: 20 }).decode();
  assert.deepEqual(calls, [
    { type: 'image/jpeg', size: 3, options: { colorSpaceConversion: 'none', premultiplyAlpha: 'none' } },
    {
      type: 'image/jpeg',
      size: 3,
      options: {
        colorSpaceConversion: 'none',
        premultiplyAlpha: 'none',
        resizeWidth: 10,
        resizeHeight: 20,
        resizeQuality: 'high',
      },
    },
  ]);
  await assert.rejects(new ImageDecoder({ data, type: 'image/png' }).decode(), /not decoded here/);

  const native = class {};
  const withDecoder = { ImageDecoder: native, createImageBitmap: scope.createImageBitmap, Blob };
  installBitmapJpegDecoder(withDecoder);
  assert.equal(withDecoder.ImageDecoder, native, 'a platform decoder is kept');
  const withoutBitmaps = { Blob };
  installBitmapJpegDecoder(withoutBitmaps);
  assert.equal(withoutBitmaps.ImageDecoder, undefined);
});

test('an engine of another shape runs unchanged, with the missing additions named', () => {
  const { text, missing } = engineWorkerProgram('export const nothing = 1;', limits);
  assert.deepEqual(missing, [
    'JPEG through createImageBitmap',
    'stream size limit',
    'stream size limit (platform decompression)',
    'image left out',
  ]);
  assert.ok(text.endsWith('export const nothing = 1;'));
});

// The engine's buffer growth, cut out of the shipped program and patched, run on a stand-in stream.
function patchedGrowth() {
  const { text } = engineWorkerProgram(shipped, limits);
  const start = text.indexOf('ensureBuffer(');
  const body = text.slice(start, text.indexOf('}', text.indexOf('return this.buffer=', start)) + 1);
  const prelude = text.slice(0, text.indexOf('\n'));
  const context = {};
  new Function(
    'globalThis',
    'self',
    `${prelude}; globalThis.Stream = class { minBufferLength = 512; buffer = new Uint8Array(0); ${body} };`,
  )(context, { postMessage() {} });
  return context.Stream;
}

test('a decoded stream grows up to its limit and fails beyond it; image data has the larger limit', () => {
  const Stream = patchedGrowth();
  const name = (value) => ({ get: (key) => (key === 'Subtype' ? { name: value } : undefined) });
  const cases = [
    { name: 'a content stream within the limit', dict: undefined, requested: 4096, fails: false },
    { name: 'a content stream beyond it', dict: undefined, requested: 4097, fails: true },
    { name: 'a form beyond it', dict: name('Form'), requested: 8192, fails: true },
    { name: 'image data beyond the stream limit', dict: name('Image'), requested: 60000, fails: false },
    { name: 'image data beyond its own limit', dict: name('Image'), requested: 65537, fails: true },
    {
      name: 'a stream whose dictionary cannot be read',
      dict: {
        get() {
          throw new Error('bad');
        },
      },
      requested: 4097,
      fails: true,
    },
  ];
  for (const c of cases) {
    const stream = new Stream();
    stream.dict = c.dict;
    if (c.fails) {
      assert.throws(() => stream.ensureBuffer(c.requested), /size limit/, c.name);
    } else {
      assert.ok(stream.ensureBuffer(c.requested).byteLength >= c.requested, c.name);
    }
  }
});

test('the word about an image left out names the page', () => {
  const { text } = engineWorkerProgram(shipped, limits);
  const posted = [];
  const context = {};
  new Function('globalThis', 'self', text.slice(0, text.indexOf('\n')))(context, {
    postMessage: (m) => posted.push(m),
  });
  context.folvoImageLeftOut(6);
  assert.deepEqual(posted, [{ [LEFT_OUT_MESSAGE]: 6 }]);
});

test('the platform decompression of a stream stops soon after the limit and hands over what it has', async () => {
  const { deflateSync } = await import('node:zlib');
  const { text } = engineWorkerProgram(shipped, limits);
  const start = text.indexOf('async asyncGetBytesFromDecompressionStream(');
  const body = text.slice(start, text.indexOf('reset(){', start));
  const prelude = text.slice(0, text.indexOf('\n'));
  const context = {};
  new Function('globalThis', 'self', `${prelude}; globalThis.Stream = class { ${body} };`)(context, {
    postMessage() {},
  });
  const inflated = 4 * 1024 * 1024;
  const run = async (dict) => {
    const stream = new context.Stream();
    stream.dict = dict;
    const compressed = deflateSync(Buffer.alloc(inflated, 0x20));
    stream.stream = { reset() {}, isAsync: false, getBytes: () => new Uint8Array(compressed) };
    return (await stream.asyncGetBytesFromDecompressionStream('deflate')).decompressed.length;
  };
  const content = await run(undefined);
  assert.ok(content > limits.streamBytes && content < inflated / 4, `${content} bytes of content kept`);
  const image = await run({ get: () => ({ name: 'Image' }) });
  assert.ok(image > limits.imageBytes && image < inflated / 4, `${image} bytes of image data kept`);
});
