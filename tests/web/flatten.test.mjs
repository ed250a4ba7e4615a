// Flattening edits into a copy with the writer, checked by independent readers (poppler, qpdf):
// marks where the editor showed them on every kind of page (view boxes that do not start at 0,0,
// rotated pages, inherited attributes), the file's information, the failures.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { after, describe, test } from 'node:test';
import { PDFDocument, PDFName, StandardFonts } from '@cantoo/pdf-lib';
import {
  appendAllPages,
  flattenEdits,
  parseHexColor,
  removePageAt,
  writeDocument,
} from '../../web/editor/output/flatten.js';
import { appendedStatusText, appendedToastText, editedCopyName } from '../../web/editor/core/texts.js';
import { writeFixtures } from '../e2e/fixtures.mjs';
import { corpusPath as corpus, needsCorpus } from '../e2e/harness.mjs';
import {
  pageGeometry,
  pageText,
  pdfInfo,
  pixelAt,
  qpdfCheck,
  renderPage,
  shownFraction,
  withFile,
  words,
} from './flatten-reader.mjs';

const fixtures = await writeFixtures();
after(() => rmSync(fixtures.folder, { recursive: true, force: true }));

const write = async (bytes, edits) => (await flattenEdits(bytes, edits)).save();

test('parseHexColor reads the digits after the first character', () => {
  const cases = [
    ['#000000', [0, 0, 0]],
    ['#ffffff', [255, 255, 255]],
    ['#FF8000', [255, 128, 0]],
    ['#111111', [17, 17, 17]],
    ['#ffd23f', [255, 210, 63]],
    ['#00f', [0, 0, 15]], // fewer digits: a smaller number, not a short form
    ['#12zz34', [0, 0, 18]], // reading stops at the first non-digit
    ['#', [0, 0, 0]],
    ['', [0, 0, 0]],
    ['#nothex', [0, 0, 0]],
    ['x0000ff', [0, 0, 255]], // the first character is skipped, whatever it is
  ];
  for (const [text, expected] of cases) {
    const { red, green, blue } = parseHexColor(text);
    assert.deepEqual(
      [red, green, blue].map((c) => Math.round(c * 255)),
      expected,
      text,
    );
  }
});

test('names of the edited copy and the append texts', () => {
  const names = [
    ['Informe.PDF', 'Informe-editado.pdf'],
    ['informe.pdf', 'informe-editado.pdf'],
    ['/docs/a.pdf', '/docs/a-editado.pdf'],
    ['/docs/x.pdf/b.Pdf', '/docs/x.pdf/b-editado.pdf'],
    ['a.pdf.pdf', 'a.pdf-editado.pdf'],
    // Never the original's own name, even for a name without the ending.
    ['documento', 'documento-editado.pdf'],
  ];
  for (const [name, expected] of names) assert.equal(editedCopyName(name), expected, name);
  assert.equal(appendedToastText(1), '1 página añadida al final.');
  assert.equal(appendedToastText(3), '3 páginas añadidas al final.');
  assert.equal(appendedStatusText(1, 'uno.pdf'), '1 página añadida desde uno.pdf');
  assert.equal(appendedStatusText(12, 'b.pdf'), '12 páginas añadidas desde b.pdf');
});

// Edits laid out in fractions of the view box (annotation coordinates: from the view box's
// lower-left corner, y up), so that they fit any page.
function editsFor(page, [x0, y0, x1, y1]) {
  const w = x1 - x0;
  const h = y1 - y0;
  const size = Math.max(6, Math.min(18, 0.06 * h));
  return {
    highlight: {
      id: `h${page}`,
      kind: 'highlight',
      page,
      x: 0.1 * w,
      y: 0.55 * h,
      width: 0.3 * w,
      height: 0.15 * h,
      color: '#000000',
    },
    cover: {
      id: `c${page}`,
      kind: 'replacement',
      targetId: 'x',
      originalText: 'x',
      page,
      x: 0.55 * w,
      y: 0.62 * h,
      width: 0.3 * w,
      height: 0.08 * h,
      text: '',
      size: 0.05 * h,
      color: '#111111',
      dirty: true,
    },
    stroke: {
      id: `s${page}`,
      kind: 'stroke',
      page,
      color: '#0000ff',
      points: [
        { x: 0.1 * w, y: 0.2 * h },
        { x: 0.45 * w, y: 0.2 * h },
        { x: 0.45 * w, y: 0.4 * h },
      ],
    },
    text: { id: `t${page}`, kind: 'text', page, x: 0.55 * w, y: 0.3 * h, text: 'Folvo', size, color: '#222222' },
  };
}

const close = (a, b, tolerance) => a.every((value, i) => Math.abs(value - b[i]) <= tolerance);
const tinted = (source) => source.map((value, i) => 0.65 * value + 0.35 * 255 * [1, 0.82, 0.18][i]);

// Pages with every kind of geometry: [file, page number].
const pages = [
  ['fixture knownText (view box at 0,0)', () => fixtures.knownText, 1],
  ['fixture offsetCropBox (crop box at 100,150)', () => fixtures.offsetCropBox, 1],
  ['fixture rotated (90°)', () => fixtures.rotated, 1],
  ['corpus 35 page 2 (crop box inside an inherited media box)', () => corpus('35_cropbox-origin__cropbox.pdf'), 2],
  ['corpus 35 page 6 (crop box at 0,421)', () => corpus('35_cropbox-origin__cropbox.pdf'), 6],
  [
    'corpus 36 (media box at -270,-95, given by reference)',
    () => corpus('36_mediabox-origin__bug852992_reduced.pdf'),
    1,
  ],
  ['corpus 39 page 1 (90°)', () => corpus('39_rotated-rtl__habibi-rotated.pdf'), 1],
  ['corpus 39 page 2 (180°)', () => corpus('39_rotated-rtl__habibi-rotated.pdf'), 2],
  ['corpus 39 page 3 (270°)', () => corpus('39_rotated-rtl__habibi-rotated.pdf'), 3],
  ['corpus 33 (90° inherited from the page tree)', () => corpus('33_rotated__inherited-rotate.pdf'), 1],
];

describe('marks land where the editor showed them', () => {
  for (const [label, file, pageNumber] of pages) {
    test(label, label.startsWith('corpus') ? needsCorpus : {}, async () => {
      const path = file();
      const source = readFileSync(path);
      const untouched = Buffer.from(source);
      const { view, media, rotation } = pageGeometry(path, pageNumber);
      const [vx0, vy0] = view;
      const edits = editsFor(pageNumber - 1, view);
      const copy = await write(source, Object.values(edits));
      assert.ok(untouched.equals(source), 'the source bytes are unchanged');

      const before = renderPage(path, pageNumber);
      withFile(copy, (copyPath) => {
        const check = qpdfCheck(copyPath);
        assert.ok(check.ok, check.text);
        const image = renderPage(copyPath, pageNumber);
        assert.deepEqual([image.width, image.height], [before.width, before.height]);
        // An annotation point (from the view box's corner) as a fraction of the shown page.
        const at = (x, y) => shownFraction([vx0 + x, vy0 + y], view, rotation);
        const compare = (x, y, expect, what) => {
          const fraction = at(x, y);
          const was = pixelAt(before, fraction);
          const now = pixelAt(image, fraction);
          const wanted = expect(was);
          assert.ok(
            close(now, wanted, 8),
            `${what} at (${x.toFixed(1)}, ${y.toFixed(1)}): ${now} where ${wanted.map(Math.round)} was expected (source ${was})`,
          );
        };
        const same = (was) => was;
        const white = () => [255, 255, 255];

        // Highlight: tinted 3 units inside each corner, untouched 3 units outside each side.
        const h = edits.highlight;
        for (const [x, y] of [
          [h.x + 3, h.y + 3],
          [h.x + h.width - 3, h.y + 3],
          [h.x + 3, h.y + h.height - 3],
          [h.x + h.width - 3, h.y + h.height - 3],
          [h.x + h.width / 2, h.y + h.height / 2],
        ])
          compare(x, y, tinted, 'highlight');
        for (const [x, y] of [
          [h.x - 3, h.y + h.height / 2],
          [h.x + h.width + 3, h.y + h.height / 2],
          [h.x + h.width / 2, h.y - 3],
          [h.x + h.width / 2, h.y + h.height + 3],
        ])
          compare(x, y, same, 'beside the highlight');

        // Emptied replacement: its cover only, x − 1 … x + width + 1, y − 0.24 size upwards.
        const c = edits.cover;
        const bottom = c.y - 0.24 * c.size;
        const top = bottom + Math.max(c.height, 1.18 * c.size);
        for (const [x, y] of [
          [c.x + 2, bottom + 2],
          [c.x + c.width - 2, top - 2],
          [c.x + c.width / 2, (bottom + top) / 2],
        ]) {
          compare(x, y, white, 'cover');
        }
        for (const [x, y] of [
          [c.x - 4, (bottom + top) / 2],
          [c.x + c.width + 4, (bottom + top) / 2],
          [c.x + c.width / 2, top + 3],
        ]) {
          compare(x, y, same, 'beside the cover');
        }

        // Stroke: blue ink along both segments, none well away from them.
        const [p0, p1, p2] = edits.stroke.points;
        for (const [x, y] of [
          [(p0.x + p1.x) / 2, p0.y],
          [p1.x, (p1.y + p2.y) / 2],
        ]) {
          const fraction = at(x, y);
          let bluest = null;
          for (let dx = -1; dx <= 1; dx += 1) {
            for (let dy = -1; dy <= 1; dy += 1) {
              const [r, g, b] = pixelAt(image, fraction, dx, dy);
              if (!bluest || b - r - g > bluest[2] - bluest[0] - bluest[1]) bluest = [r, g, b];
            }
          }
          assert.ok(
            bluest[2] > 150 && bluest[0] < 110 && bluest[1] < 110,
            `stroke at (${x.toFixed(1)}, ${y.toFixed(1)}): ${bluest}`,
          );
        }
        compare((p0.x + p1.x) / 2, p0.y + 6, same, 'beside the stroke');

        // Text: the word starts at its baseline origin, in poppler's own word boxes (units of the
        // shown media box).
        const t = edits.text;
        const [mw, mh] = [media[2] - media[0], media[3] - media[1]];
        const shownSize = rotation % 180 ? [mh, mw] : [mw, mh];
        const inMedia = (x, y) => shownFraction([vx0 + x, vy0 + y], media, rotation).map((f, i) => f * shownSize[i]);
        const word = words(copyPath, pageNumber).find((item) => item.text === 'Folvo');
        assert.ok(word, 'the new text is found');
        const inside = ([x, y]) =>
          x >= word.xMin - 0.5 && x <= word.xMax + 0.5 && y >= word.yMin - 0.5 && y <= word.yMax + 0.5;
        assert.ok(inside(inMedia(t.x + 1, t.y + 0.3 * t.size)), `text origin inside ${JSON.stringify(word)}`);
        assert.ok(!inside(inMedia(t.x - 4, t.y + 0.3 * t.size)), 'nothing of the text before its origin');
        assert.ok(!inside(inMedia(t.x + 1, t.y - 0.4 * t.size)), 'nothing of the text well below its baseline');
      });
    });
  }
});

describe('what the copy carries', () => {
  const source = () => readFileSync(fixtures.knownText);
  // The "Firma" run of the fixture: baseline 90, 200, size 40.
  const firma = { page: 0, x: 90, y: 200, width: 102.2, height: 40, size: 40 };
  const replacement = (fields) => ({
    id: 'r',
    kind: 'replacement',
    targetId: '0-2',
    originalText: 'Firma',
    ...firma,
    text: 'Firma',
    color: '#111111',
    dirty: true,
    ...fields,
  });

  test('an untouched replacement draws nothing, yet the file is rewritten with a new Producer and ModDate', async () => {
    const started = Date.now();
    const copy = await write(source(), [replacement({ dirty: false, text: 'Otro texto' })]);
    withFile(copy, (path) => {
      const before = renderPage(fixtures.knownText, 1);
      const image = renderPage(path, 1);
      for (let y = 0; y < image.height; y += 3) {
        for (let x = 0; x < image.width; x += 3)
          assert.deepEqual(image.pixel(x, y), before.pixel(x, y), `pixel ${x},${y}`);
      }
      assert.doesNotMatch(pageText(path, 1), /Otro/);
      const info = pdfInfo(path);
      assert.equal(info.Producer, 'pdf-lib (https://github.com/Hopding/pdf-lib)');
      const modified = Date.parse(info.ModDate);
      assert.ok(modified >= Math.floor(started / 1000) * 1000 - 1000 && modified <= Date.now() + 1000, info.ModDate);
      assert.match(readFileSync(path, 'latin1').slice(0, 8), /^%PDF-1\.7/);
    });
  });

  test('an emptied replacement takes the run out of the page: it is neither seen nor read, the rest stays', async () => {
    const copy = await write(source(), [replacement({ text: '' })]);
    withFile(copy, (path) => {
      const image = renderPage(path, 1);
      const [fx, fy] = shownFraction([firma.x + firma.width / 2, firma.y + 0.3 * firma.size], [0, 0, 612, 792], 0);
      for (let dx = -40; dx <= 40; dx += 4) assert.deepEqual(pixelAt(image, [fx, fy], dx), [255, 255, 255]);
      assert.doesNotMatch(pageText(path, 1), /Firma/);
      assert.deepEqual(
        words(path, 1),
        words(fixtures.knownText, 1).filter((w) => w.text !== 'Firma'),
      );
    });
  });

  test('a longer replacement text runs past the cover, whose width follows the replaced run', async () => {
    const copy = await write(source(), [replacement({ text: 'Firma del cliente', size: 40 })]);
    withFile(copy, (path) => {
      const found = words(path, 1).filter((w) => ['del', 'cliente'].includes(w.text));
      assert.equal(found.length, 2);
      assert.ok(found[1].xMax > firma.x + firma.width + 100, `${found[1].xMax}`);
      // Right of the cover (x + width + 1) the page's white shows through between the words' ink,
      // and above the old run's height nothing was covered.
      const image = renderPage(path, 1);
      const coverTop = firma.y - 0.24 * 40 + Math.max(40, 1.18 * 40);
      assert.deepEqual(
        pixelAt(image, shownFraction([firma.x + 20, coverTop + 3], [0, 0, 612, 792], 0)),
        [255, 255, 255],
      );
    });
  });

  test('a text of two lines at size 48 has its second baseline 24 units below the first', async () => {
    const copy = await write(source(), [
      { id: 't', kind: 'text', page: 0, x: 300, y: 400, text: 'Uno\nDos', size: 48, color: '#000000' },
    ]);
    withFile(copy, (path) => {
      const found = Object.fromEntries(words(path, 1).map((w) => [w.text, w]));
      assert.ok(Math.abs(found.Dos.yMax - found.Uno.yMax - 24) < 0.01, `${found.Uno.yMax} → ${found.Dos.yMax}`);
      assert.ok(Math.abs(found.Dos.xMin - found.Uno.xMin) < 0.01);
    });
  });

  test('later marks cover earlier ones', async () => {
    const box = { page: 0, x: 300, y: 300, width: 100, height: 50 };
    const highlight = { id: 'h', kind: 'highlight', color: '#ffd23f', ...box };
    const cover = replacement({ ...box, y: 300 + 0.24 * 20, size: 20, text: '' });
    const point = shownFraction([350, 325], [0, 0, 612, 792], 0);
    const coverLast = await write(source(), [highlight, cover]);
    const highlightLast = await write(source(), [cover, highlight]);
    withFile(coverLast, (path) => assert.deepEqual(pixelAt(renderPage(path, 1), point), [255, 255, 255]));
    withFile(highlightLast, (path) =>
      assert.ok(close(pixelAt(renderPage(path, 1), point), tinted([255, 255, 255]), 3)),
    );
  });

  test('WinAnsi text: Spanish letters and the euro sign save; without the Unicode faces an arrow fails the whole save', async () => {
    const text = (value) => ({
      id: 't',
      kind: 'text',
      page: 0,
      x: 72,
      y: 400,
      text: value,
      size: 24,
      color: '#000000',
    });
    const copy = await write(source(), [text('áéíóú ñ ¿ €')]);
    withFile(copy, (path) => assert.match(pageText(path, 1), /áéíóú ñ ¿ €/));
    // The failure names its cause, for the failure's text.
    const characters = { reason: 'characters', part: 'document' };
    await assert.rejects(write(source(), [text('ok'), { ...text('a → b'), id: 'u' }]), characters);
    await assert.rejects(write(source(), [replacement({ text: 'Firma →' })]), characters);
  });

  test(
    'an encrypted working document cannot be flattened, even one that opens without a password',
    needsCorpus,
    async () => {
      for (const name of [
        '01_encrypted-empty-user-pw__enc-R3_V2_O_master.pdf',
        '03_encrypted-empty-user-pw__minimal-signed-restricted.pdf',
      ]) {
        await assert.rejects(flattenEdits(readFileSync(corpus(name)), []), /encrypt/i, name);
      }
    },
  );

  test('a file the writer cannot read fails with the cause and the part at fault', needsCorpus, async () => {
    // An encrypted file without its password is refused as such; appended, the writer tries the
    // empty password, which opens these two.
    const cases = [
      ['26_unsupported-filter__Brotli-Prototype-FileA.pdf', 'structure', 'structure'],
      ['31_header-offset__leading-junk.pdf', 'password', null],
      ['03_encrypted-empty-user-pw__minimal-signed-restricted.pdf', 'password', null],
    ];
    for (const [name, reason, appended] of cases) {
      const bytes = readFileSync(corpus(name));
      await assert.rejects(writeDocument({ bytes, edits: [] }), { reason, part: 'document' }, name);
      const other = { operation: 'append', bytes: readFileSync(fixtures.threePages), edits: [], other: bytes };
      if (appended) await assert.rejects(writeDocument(other), { reason: appended, part: 'other' }, `${name} appended`);
      else assert.ok((await writeDocument(other)).count > 0, `${name} appended`);
    }
  });

  test('the font goes into the file only when some text is drawn', async () => {
    const bytes = await PDFDocument.create().then(async (pdf) => {
      pdf.addPage();
      return pdf.save();
    });
    const highlight = { id: 'h', kind: 'highlight', page: 0, x: 10, y: 10, width: 10, height: 10, color: '#ffd23f' };
    const text = { id: 't', kind: 'text', page: 0, x: 10, y: 10, text: 'a', size: 10, color: '#000000' };
    for (const [edits, fonts] of [
      [[highlight], 0],
      [[highlight, text, { ...text, id: 'u' }], 1],
    ]) {
      withFile(await write(bytes, edits), (path) => {
        const objects = execFileSync('qpdf', ['--qdf', '--object-streams=disable', path, '-'], {
          encoding: 'latin1',
          timeout: 60000,
        });
        assert.equal(objects.match(/\/BaseFont \/Helvetica\b/g)?.length ?? 0, fonts);
      });
    }
  });
});

describe('page operations with the writer', () => {
  const count = (path) => Number(pdfInfo(path).Pages);
  const numbers = (path) =>
    Array.from({ length: count(path) }, (_, i) => (/Pagina (\d+)/.exec(pageText(path, i + 1)) ?? [])[1]);

  test('appending copies every page in order after the last one; a document appended to itself doubles', async () => {
    const three = readFileSync(fixtures.threePages);
    const one = await PDFDocument.create().then(async (pdf) => {
      const font = pdf.embedStandardFont(StandardFonts.Helvetica);
      pdf.addPage([300, 400]).drawText('Pagina 9', { x: 20, y: 300, size: 20, font });
      return pdf.save();
    });
    const cases = [
      [one, 1, ['1', '2', '3', '9']],
      [three, 3, ['1', '2', '3', '1', '2', '3']],
    ];
    for (const [other, added, expected] of cases) {
      const pdf = await flattenEdits(three, []);
      assert.equal(await appendAllPages(pdf, other), added);
      const written = await pdf.save();
      withFile(written, (path) => {
        assert.ok(qpdfCheck(path).ok);
        assert.deepEqual(numbers(path), expected);
        assert.equal(pageGeometry(path, count(path)).view[2], added === 1 ? 300 : 612);
      });
    }
  });

  test('appended pages keep what they inherited in their own page tree', needsCorpus, async () => {
    const pdf = await flattenEdits(readFileSync(fixtures.knownText), []);
    await appendAllPages(pdf, readFileSync(corpus('33_rotated__inherited-rotate.pdf')));
    await appendAllPages(pdf, readFileSync(corpus('35_cropbox-origin__cropbox.pdf')));
    withFile(await pdf.save(), (path) => {
      assert.equal(count(path), 8);
      assert.equal(pageGeometry(path, 2).rotation, 90);
      assert.deepEqual(pageGeometry(path, 3).media, [0, 0, 800, 100]);
      assert.deepEqual(pageGeometry(path, 8).view, [0, 421, 578, 1224]);
    });
  });

  test('a file with a password to open, or unreadable, is refused for appending', needsCorpus, async () => {
    for (const [name, reason] of [
      ['04_encrypted-password__enc-R2_V1_U_view_O_master.pdf', 'password'],
      ['27_not-a-pdf__bad1.pdf', 'structure'],
    ]) {
      const pdf = await flattenEdits(readFileSync(fixtures.threePages), []);
      await assert.rejects(appendAllPages(pdf, readFileSync(corpus(name))), { reason, part: 'other' }, name);
    }
  });

  test('deleting takes out one page; the last page of a document stays', async () => {
    const five = await PDFDocument.load(readFileSync(fixtures.threePages)).then(async (pdf) => {
      const copies = await pdf.copyPages(pdf, [0, 1]);
      copies.forEach((page) => pdf.addPage(page));
      return pdf.save();
    });
    for (const [index, expected] of [
      [2, ['1', '2', '1', '2']],
      [4, ['1', '2', '3', '1']],
      [0, ['2', '3', '1', '2']],
    ]) {
      const pdf = await flattenEdits(five, []);
      assert.equal(removePageAt(pdf, index), 4);
      withFile(await pdf.save(), (path) => assert.deepEqual(numbers(path), expected));
    }
    const single = await flattenEdits(readFileSync(fixtures.knownText), []);
    assert.throws(() => removePageAt(single, 0));
    const pdf = await flattenEdits(five, []);
    assert.throws(() => removePageAt(pdf, 5));
    assert.throws(() => removePageAt(pdf, -1));
  });

  test('edits of the deleted page go with it; the others are painted into their pages', async () => {
    const edits = [0, 1, 2].map((page) => ({
      id: `t${page}`,
      kind: 'text',
      page,
      x: 72,
      y: 300,
      text: `Marca${page}`,
      size: 20,
      color: '#000000',
    }));
    const pdf = await flattenEdits(readFileSync(fixtures.threePages), edits);
    removePageAt(pdf, 1);
    withFile(await pdf.save(), (path) => {
      assert.match(pageText(path, 1), /Marca0/);
      assert.match(pageText(path, 2), /Marca2/);
      assert.doesNotMatch(pageText(path, 1) + pageText(path, 2), /Marca1/);
    });
  });

  test('whole operations in one go, as the writer thread runs them, leave the given bytes untouched', async () => {
    const oneGo = { parseSpeed: Infinity, objectsPerTick: Infinity };
    const three = readFileSync(fixtures.threePages);
    const other = readFileSync(fixtures.knownText);
    const [threeBefore, otherBefore] = [Buffer.from(three), Buffer.from(other)];
    const mark = { id: 't', kind: 'text', page: 2, x: 72, y: 300, text: 'Marca', size: 20, color: '#000000' };
    const cases = [
      [{ operation: 'save' }, null, ['1', '2', '3']],
      [{ operation: 'append', other }, 1, ['1', '2', '3', undefined]],
      [{ operation: 'delete', index: 0 }, 2, ['2', '3']],
    ];
    for (const [request, count, expected] of cases) {
      const result = await writeDocument({ bytes: three, edits: [mark], ...request }, oneGo);
      assert.equal(result.count, count, request.operation);
      withFile(result.bytes, (path) => {
        assert.ok(qpdfCheck(path).ok);
        assert.deepEqual(numbers(path), expected, request.operation);
        assert.match(pageText(path, expected.indexOf('3') + 1), /Marca/);
      });
    }
    assert.ok(three.equals(threeBefore) && other.equals(otherBefore));
    await assert.rejects(writeDocument({ operation: 'delete', index: 0, bytes: other, edits: [] }, oneGo));
  });
});

describe("the document's properties in what the writer writes", () => {
  const XMP = '<x:xmpmeta xmlns:x="adobe:ns:meta/"><dc:title>Informe anual</dc:title></x:xmpmeta>';
  // Every property set, with an XMP metadata stream; written as pdf-lib writes (cross-reference
  // streams), and that file linearized with qpdf (its main cross-reference stream names no
  // information dictionary, the first page's does).
  async function withProperties() {
    const pdf = await PDFDocument.create({ updateMetadata: false });
    pdf.addPage([300, 400]);
    pdf.addPage([300, 400]);
    pdf.setTitle('Informe anual');
    pdf.setAuthor('Ana Pérez');
    pdf.setSubject('Cuentas de 2025');
    pdf.setKeywords(['cuentas', 'anual']);
    pdf.setCreator('Procesador de textos 7');
    pdf.setProducer('Conversor antiguo');
    pdf.setCreationDate(new Date('2001-02-03T04:05:06Z'));
    pdf.setModificationDate(new Date('2002-03-04T05:06:07Z'));
    pdf.catalog.set(
      PDFName.of('Metadata'),
      pdf.context.register(pdf.context.stream(XMP, { Type: 'Metadata', Subtype: 'XML' })),
    );
    return pdf.save();
  }
  const kept = {
    Title: 'Informe anual',
    Author: 'Ana Pérez',
    Subject: 'Cuentas de 2025',
    Keywords: 'cuentas anual',
    Creator: 'Procesador de textos 7',
    CreationDate: '2001-02-03T04:05:06Z',
  };

  test('a copy, an append and a delete keep every property and set only Producer and ModDate', async () => {
    const plain = await withProperties();
    const linearized = withFile(plain, (path) =>
      execFileSync('qpdf', ['--linearize', '--object-streams=generate', path, '-'], { timeout: 60000 }),
    );
    const other = readFileSync(fixtures.threePages);
    for (const [name, bytes] of [
      ['plain', plain],
      ['linearized', new Uint8Array(linearized)],
    ]) {
      withFile(bytes, (path) => assert.equal(pdfInfo(path).Title, kept.Title, `${name} source`));
      for (const request of [
        { operation: 'save' },
        { operation: 'append', other },
        { operation: 'delete', index: 1 },
      ]) {
        const started = Math.floor(Date.now() / 1000) * 1000;
        const { bytes: written } = await writeDocument({ ...request, bytes, edits: [] });
        withFile(written, (path) => {
          const info = pdfInfo(path);
          const what = `${name} ${request.operation}`;
          for (const [key, value] of Object.entries(kept)) assert.equal(info[key], value, `${what}: ${key}`);
          assert.equal(info.Producer, 'pdf-lib (https://github.com/Hopding/pdf-lib)', what);
          const modified = Date.parse(info.ModDate);
          assert.ok(modified >= started && modified <= Date.now() + 1000, `${what}: ${info.ModDate}`);
          const xmp = execFileSync('pdfinfo', ['-meta', path], { encoding: 'utf8', timeout: 60000 });
          assert.equal(xmp.trim(), XMP, what);
        });
      }
    }
  });

  test('a document without properties gets only Producer and ModDate', async () => {
    const pdf = await PDFDocument.create({ updateMetadata: false });
    pdf.addPage([300, 400]);
    const { bytes } = await writeDocument({ operation: 'save', bytes: await pdf.save(), edits: [] });
    withFile(bytes, (path) => {
      const info = pdfInfo(path);
      assert.equal(info.Producer, 'pdf-lib (https://github.com/Hopding/pdf-lib)');
      assert.ok(info.ModDate);
      for (const key of Object.keys(kept)) assert.equal(info[key], undefined, key);
    });
  });
});
