// JPEG images in both real engines: the engine worker's stand-in decoder (createImageBitmap, where
// the platform has no ImageDecoder) gives the pixels of the engine's own JavaScript decoder, the
// path it replaces, within a rounding difference (the two decoders round their inverse transforms
// differently), whole and at a reduced size; and the shell's pixels are exactly Chromium's. Both
// decoders run in the editor's own page, on the JPEG streams of a real scanned document.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import { PDFArray, PDFDocument, PDFName, PDFRawStream } from '@cantoo/pdf-lib';
import { installBitmapJpegDecoder } from '../../web/editor/document/engine-worker-program.js';
import { corpusFile } from './corpus-harness.mjs';
import { needsCorpus, startEditor } from './harness.mjs';

const require = createRequire(import.meta.url);

// The engine's own image decoders as a plain script (the page's policy admits no module from
// elsewhere): its exports go, and it leaves them in globalThis.pdfjsImageDecoders.
function engineDecoders() {
  const source = readFileSync(require.resolve('pdfjs-dist/image_decoders/pdf.image_decoders.min.mjs'), 'utf8');
  return source.replace(/export\s*\{[^}]*\};?\s*$/, '').replaceAll('import.meta.url', 'location.href');
}

// The JPEG streams (DCTDecode alone) of a PDF file.
async function jpegStreams(path) {
  const pdf = await PDFDocument.load(readFileSync(path), { updateMetadata: false });
  const streams = [];
  for (const [, object] of pdf.context.enumerateIndirectObjects()) {
    if (!(object instanceof PDFRawStream)) continue;
    const filter = object.dict.get(PDFName.of('Filter'));
    const only = filter instanceof PDFArray && filter.size() === 1 ? filter.get(0) : filter;
    if (only === PDFName.of('DCTDecode')) streams.push(object.contents);
  }
  return streams;
}

// In the page: decodes `jpeg` (base64) with the engine's decoder and with the stand-in, whole and
// at `reduced` size, and compares the pixels. The page's policy runs no text as code, so both
// decoders are part of the script itself.
function comparison() {
  return `${engineDecoders()}
  const standIn = (${installBitmapJpegDecoder.toString()});
  const [jpeg, reduced, done] = arguments;
  (async () => {
    const { JpegImage } = globalThis.pdfjsImageDecoders;
    const scope = { createImageBitmap: (...a) => createImageBitmap(...a), Blob };
    standIn(scope);
    const data = Uint8Array.from(atob(jpeg), (c) => c.charCodeAt(0));
    const pixels = async (size) => {
      const { image } = await new scope.ImageDecoder({ data, type: 'image/jpeg', ...size }).decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const { data: rgba } = context.getImageData(0, 0, image.width, image.height);
      return { width: image.width, height: image.height, rgba };
    };
    const own = new JpegImage();
    own.parse(data);
    const expected = own.getData({ width: own.width, height: own.height, forceRGBA: true });
    const whole = await pixels({});
    let largest = 0;
    let total = 0;
    let differing = 0;
    for (let i = 0; i < expected.length; i += 1) {
      const d = Math.abs(whole.rgba[i] - expected[i]);
      if (d) differing += 1;
      total += d;
      largest = Math.max(largest, d);
    }
    const small = await pixels({ desiredWidth: reduced[0], desiredHeight: reduced[1] });
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', whole.rgba));
    return {
      digest: Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join(''),
      own: [own.width, own.height, expected.length],
      whole: [whole.width, whole.height, whole.rgba.length],
      small: [small.width, small.height],
      largest,
      mean: total / expected.length,
      differing: differing / expected.length,
    };
  })().then((value) => done({ value }), (error) => done({ error: String(error) }));`;
}

describe('JPEG images through createImageBitmap', needsCorpus, () => {
  let streams;
  // The stand-in's pixels of each stream, per engine.
  const digests = {};
  before(async () => {
    streams = await jpegStreams(corpusFile(47));
    assert.ok(streams.length > 0, 'the scanned document holds JPEG streams');
  });

  for (const engineName of ['shell', 'chromium']) {
    describe(engineName, () => {
      let engine;
      before(async () => {
        engine = await startEditor(engineName);
      });
      after(async () => {
        await engine?.stop();
      });

      test('the stand-in gives the pixels of the engine’s own decoder, whole and reduced', async () => {
        const script = comparison();
        for (const bytes of streams) {
          const result = await engine.driver.executeAsyncScript(
            script,
            Buffer.from(bytes).toString('base64'),
            [100, 50],
          );
          assert.equal(result.error, undefined, result.error);
          const { own, whole, small, largest, mean, differing, digest } = result.value;
          (digests[engineName] ??= []).push(digest);
          console.log(
            `${engineName}: ${own[0]} × ${own[1]}: largest difference ${largest}, mean ${mean.toFixed(4)}, ` +
              `${(differing * 100).toFixed(2)} % of the values differ`,
          );
          assert.deepEqual(whole, own, 'same size and layout');
          assert.deepEqual(small, [100, 50], 'decoded at the size asked for');
          assert.ok(largest <= 8 && mean < 0.5, `rounding differences only: largest ${largest}, mean ${mean}`);
        }
      });
    });
  }

  // Chromium hands these JPEG streams to its own ImageDecoder: the shell now draws what it draws.
  test('the shell decodes them to the very pixels Chromium does', () => {
    assert.equal(digests.shell?.length, streams.length);
    assert.deepEqual(digests.shell, digests.chromium);
  });
});
