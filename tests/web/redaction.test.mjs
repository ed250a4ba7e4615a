// Redaction: the geometry of marks (drags on turned pages, view boxes away from the origin, the
// samples of a drawn image a box covers), what the planner takes out of a content stream, and
// copies written with marks, read back by independent readers only (poppler's pdftotext,
// pdfimages, pdftocairo and pdfinfo, qpdf).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { describe, test } from 'node:test';
import { PDFDocument, PDFName, PDFString, StandardFonts } from '@cantoo/pdf-lib';
import { operations } from '../../web/editor/core/content-tokens.js';
import { planGlyphRemoval } from '../../web/editor/core/glyph-removal.js';
import { pointerToPdf } from '../../web/editor/core/geometry.js';
import {
  coveredSamples,
  dragBox,
  planGraphicsRedaction,
  redactionRect,
  redactionRefusal,
  redactionWarnings,
  runAt,
  runMark,
  spokenPropertyChanges,
  wordsUnder,
} from '../../web/editor/core/redaction.js';
import { writerSecurity } from '../../web/editor/core/protection.js';
import { writeDocument } from '../../web/editor/output/flatten.js';
import { corpusPath, needsCorpus } from '../e2e/harness.mjs';
import {
  extractImages,
  pageGeometry,
  pageSvg,
  pdfInfo,
  qdfText,
  qpdfCheck,
  withFile,
  words,
} from './flatten-reader.mjs';
import {
  FIELD_VALUE,
  IMAGE_SIZE,
  KEPT,
  MARKS,
  PHOTO_MARK,
  WORD,
  fixture,
  formDocument,
  holds,
  holdsWord,
  jpegBytes,
  pngUp,
} from './redaction-fixture.mjs';

const bytesOf = (text) => Uint8Array.from(text, (ch) => ch.charCodeAt(0));
const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');

describe('redaction geometry', () => {
  // A page of 600 × 800 units shown at 1 px a unit; the drag's corners on screen.
  const pageSize = { x: 600, y: 800 };
  test('a drag on the page as shown marks the same area of the unrotated page at every turn', () => {
    const cases = [
      {
        rotation: 0,
        shown: [600, 800],
        from: [100, 100],
        to: [200, 150],
        box: { x: 100, y: 650, width: 100, height: 50 },
      },
      {
        rotation: 90,
        shown: [800, 600],
        from: [100, 100],
        to: [200, 150],
        box: { x: 100, y: 100, width: 50, height: 100 },
      },
      {
        rotation: 180,
        shown: [600, 800],
        from: [100, 100],
        to: [200, 150],
        box: { x: 400, y: 100, width: 100, height: 50 },
      },
      {
        rotation: 270,
        shown: [800, 600],
        from: [100, 100],
        to: [200, 150],
        box: { x: 450, y: 600, width: 50, height: 100 },
      },
      // Dragged up and to the left: the same box as down and to the right.
      {
        rotation: 90,
        shown: [800, 600],
        from: [200, 150],
        to: [100, 100],
        box: { x: 100, y: 100, width: 50, height: 100 },
      },
    ];
    for (const { rotation, shown, from, to, box } of cases) {
      const screen = { left: 0, top: 0, width: shown[0], height: shown[1] };
      const a = pointerToPdf(from[0], from[1], screen, pageSize, rotation);
      const b = pointerToPdf(to[0], to[1], screen, pageSize, rotation);
      const got = dragBox(a, b, pageSize);
      for (const key of Object.keys(box)) assert.ok(Math.abs(got[key] - box[key]) < 1e-9, `${rotation}°: ${key}`);
    }
  });

  test('a drag is kept on the page, and one too small to see marks nothing', () => {
    assert.deepEqual(dragBox({ x: -20, y: 790 }, { x: 50, y: 900 }, pageSize), { x: 0, y: 790, width: 50, height: 10 });
    assert.equal(dragBox({ x: 10, y: 10 }, { x: 11, y: 300 }, pageSize), null);
    assert.equal(dragBox({ x: 700, y: 10 }, { x: 800, y: 300 }, pageSize), null);
  });

  test('a click marks the run under it, the last drawn where runs overlap', () => {
    const runs = [
      { id: 'a', x: 100, y: 600, width: 80, size: 20 },
      { id: 'b', x: 100, y: 580, width: 200, size: 10 },
      { id: 'c', x: 150, y: 598, width: 40, size: 10 },
    ];
    const cases = [
      { point: { x: 110, y: 610 }, want: 'a' },
      // Below the baseline, within the descenders.
      { point: { x: 110, y: 595 }, want: 'a' },
      { point: { x: 160, y: 600 }, want: 'c' },
      { point: { x: 250, y: 583 }, want: 'b' },
      { point: { x: 400, y: 600 }, want: null },
      { point: { x: 110, y: 630 }, want: null },
    ];
    for (const { point, want } of cases) assert.equal(runAt(runs, point)?.id ?? null, want, JSON.stringify(point));
    const mark = runMark(runs[0]);
    assert.ok(mark.y < 600 - 0.2 * 20 && mark.y + mark.height > 600 + 0.9 * 20, 'from its descenders to its capitals');
    assert.ok(mark.x < 100 && mark.x + mark.width > 180);
  });

  test("a mark's box in the page's own space is moved by the view box's corner", () => {
    const edit = { x: 10, y: 20, width: 30, height: 40 };
    assert.deepEqual(redactionRect(edit, [0, 0, 612, 792]), { x0: 10, y0: 20, x1: 40, y1: 60 });
    assert.deepEqual(redactionRect(edit, [50, 100, 662, 892]), { x0: 60, y0: 120, x1: 90, y1: 160 });
    assert.deepEqual(redactionRect(edit, [-300, -400, 300, 400]), { x0: -290, y0: -380, x1: -260, y1: -340 });
  });

  test('the samples a box covers follow how the image is drawn', () => {
    const cases = [
      // 100 × 100 samples over 100…300 × 300…500; the box covers the left half.
      { ctm: [200, 0, 0, 200, 100, 300], box: [90, 290, 200, 510], want: { x0: 0, y0: 0, x1: 50, y1: 100 } },
      // The top quarter only (row 0 is the image's top).
      { ctm: [200, 0, 0, 200, 100, 300], box: [100, 450, 300, 500], want: { x0: 0, y0: 0, x1: 100, y1: 25 } },
      // Drawn upside down: the same box now covers the bottom rows.
      { ctm: [200, 0, 0, -200, 100, 500], box: [100, 450, 300, 500], want: { x0: 0, y0: 75, x1: 100, y1: 100 } },
      // Turned a quarter: x on the page runs down the image's rows.
      { ctm: [0, 200, -200, 0, 300, 300], box: [200, 300, 300, 400], want: { x0: 0, y0: 50, x1: 50, y1: 100 } },
      // A box that only grazes a sample takes it whole.
      { ctm: [200, 0, 0, 200, 100, 300], box: [100, 300, 101, 301], want: { x0: 0, y0: 99, x1: 1, y1: 100 } },
      { ctm: [200, 0, 0, 200, 100, 300], box: [310, 300, 400, 500], want: null },
      { ctm: [0, 0, 0, 0, 100, 300], box: [0, 0, 1000, 1000], want: null },
    ];
    for (const { ctm, box, want } of cases) {
      const [x0, y0, x1, y1] = box;
      assert.deepEqual(coveredSamples(ctm, 100, 100, { x0, y0, x1, y1 }), want, JSON.stringify({ ctm, box }));
    }
  });
});

describe('the warning before marks are applied', () => {
  test('says which of the other places this document has', () => {
    const none = { metadata: false, bookmarks: 0, attachments: 0, layers: { total: 0, hidden: 0 }, repeated: [] };
    const all = {
      metadata: true,
      bookmarks: 4,
      attachments: 1,
      layers: { total: 3, hidden: 2 },
      repeated: [{ word: 'Pérez', pages: [0, 6] }],
      read: { pages: 300, of: 1000 },
    };
    const cases = [
      { facts: none, present: [], texts: { repeated: /no aparece en otras partes/, layers: /no tiene/ } },
      {
        facts: all,
        present: ['metadata', 'bookmarks', 'attachments', 'layers', 'repeated'],
        texts: {
          bookmarks: /tiene 4/,
          layers: /2 capas ocultas/,
          repeated: /«Pérez» \(páginas 1, 7\) \(se revisaron 300 de 1000 páginas\)/,
        },
      },
      // Layers that all show hide nothing.
      {
        facts: { ...none, layers: { total: 2, hidden: 0 } },
        present: [],
        texts: { layers: /2 capas, ninguna oculta/ },
      },
    ];
    for (const { facts, present, texts } of cases) {
      const lines = redactionWarnings(facts);
      assert.deepEqual(
        lines.map((line) => line.key),
        ['metadata', 'bookmarks', 'attachments', 'layers', 'repeated'],
      );
      assert.deepEqual(
        lines.filter((line) => line.present).map((line) => line.key),
        present,
      );
      for (const [key, pattern] of Object.entries(texts)) assert.match(lines.find((l) => l.key === key).text, pattern);
    }
  });

  test('the words under a mark are taken by their share of the run', () => {
    // "Nombre: Ana Pérez" over 100…270 at 10 units a character, baseline 500, size 12.
    const item = { str: 'Nombre: Ana Pérez', transform: [12, 0, 0, 12, 100, 500], width: 170, height: 12 };
    const cases = [
      { box: { x0: 180, y0: 495, x1: 270, y1: 510 }, want: ['Ana', 'Pérez'] },
      { box: { x0: 225, y0: 495, x1: 230, y1: 510 }, want: ['Pérez'] },
      { box: { x0: 100, y0: 520, x1: 270, y1: 600 }, want: [] },
      { box: { x0: 300, y0: 495, x1: 400, y1: 510 }, want: [] },
    ];
    for (const { box, want } of cases) assert.deepEqual(wordsUnder(item, [box]), want, JSON.stringify(box));
  });

  test('a refused save names the first places it could not clear', () => {
    const text = redactionRefusal([
      { page: 0, reason: 'form' },
      { page: 0, reason: 'form' },
      { page: 2, reason: 'image' },
      { page: 2, reason: 'image', format: 'JBIG2' },
      { page: 3, reason: 'font' },
      { page: 4, reason: 'limit' },
    ]);
    assert.equal(
      text,
      'No se aplicaron las redacciones (página 1: contenido dentro de un formulario XObject; página 3: una imagen en un formato que no se puede reescribir; página 3: una imagen JBIG2 que no se puede reescribir y 2 más). No se ha guardado nada.',
    );
  });
});

describe('what a mark takes out of a content stream', () => {
  const box = { x0: 100, y0: 100, x1: 200, y1: 200 };
  const image = { kind: 'image', key: 'Im', width: 10, height: 10 };
  const form = (content, matrix = [1, 0, 0, 1, 0, 0]) => ({
    kind: 'form',
    operations: [...operations(bytesOf(content))],
    matrix,
    env: { xobject: () => null },
  });
  function plan(content, xobjects = {}) {
    const env = { xobject: (key) => xobjects[key] ?? null };
    const { changes, images, blocked } = planGraphicsRedaction(bytesOf(content), env, [box]);
    let out = '';
    let at = 0;
    for (const change of changes) {
      out += content.slice(at, change.start) + change.text;
      at = change.end;
    }
    return { out: out + content.slice(at), images, blocked: [...blocked] };
  }

  test('paths and inline images that meet the box leave; the rest keeps its bytes', () => {
    const cases = [
      { name: 'a filled rectangle inside', content: '1 0 0 rg 120 120 20 20 re f 0 g', want: '1 0 0 rg   0 g' },
      { name: 'a rectangle elsewhere', content: '300 300 20 20 re f', want: '300 300 20 20 re f' },
      {
        name: 'a rectangle moved into the box by cm',
        content: 'q 1 0 0 1 200 200 cm -80 -80 10 10 re f Q',
        want: 'q 1 0 0 1 200 200 cm   Q',
      },
      {
        name: 'a rectangle moved out of it by cm',
        content: 'q 1 0 0 1 500 0 cm 120 120 10 10 re f Q',
        want: 'q 1 0 0 1 500 0 cm 120 120 10 10 re f Q',
      },
      { name: 'a curve whose line crosses the box', content: '50 150 m 150 150 l 250 150 l S', want: '   ' },
      { name: 'a thick line beside the box', content: '20 w 50 95 m 250 95 l S', want: '20 w   ' },
      { name: 'a thin line beside the box', content: '1 w 50 95 m 250 95 l S', want: '1 w 50 95 m 250 95 l S' },
      { name: 'a clipping path keeps its outline', content: '110 110 50 50 re W f', want: '110 110 50 50 re W n' },
      { name: 'a clip that paints nothing', content: '110 110 50 50 re W n', want: '110 110 50 50 re W n' },
      {
        name: 'an inline image inside',
        content: 'q 50 0 0 50 120 120 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \u0000 EI Q',
        want: 'q 50 0 0 50 120 120 cm  Q',
      },
      {
        name: 'an inline image elsewhere',
        content: 'q 50 0 0 50 400 400 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \u0000 EI Q',
        want: 'q 50 0 0 50 400 400 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \u0000 EI Q',
      },
    ];
    for (const { name, content, want } of cases) {
      const got = plan(content);
      assert.equal(got.out, want, name);
      assert.deepEqual(got.blocked, [], name);
    }
  });

  test('marked content that says in words what was taken out loses those words', () => {
    const cases = [
      {
        content: '/Span <</ActualText (Ana Perez)>> BDC 120 120 20 20 re f EMC 300 300 5 5 re f',
        want: '/Span BMC   EMC 300 300 5 5 re f',
      },
      {
        content: '/Figure <</Alt (Firma) /MCID 3>> BDC 120 120 20 20 re f EMC',
        want: '/Figure BMC   EMC',
      },
      // Nothing taken out inside it: it stays.
      {
        content: '/Span <</ActualText (Otro)>> BDC 300 300 5 5 re f EMC',
        want: '/Span <</ActualText (Otro)>> BDC 300 300 5 5 re f EMC',
      },
      // Properties that say nothing in words stay.
      { content: '/P <</MCID 1>> BDC 120 120 20 20 re f EMC', want: '/P <</MCID 1>> BDC   EMC' },
    ];
    for (const { content, want } of cases) {
      const bytes = bytesOf(content);
      const ops = [...operations(bytes)];
      const { changes } = planGraphicsRedaction(bytes, { xobject: () => null }, [box], ops);
      const all = [...changes, ...spokenPropertyChanges(ops, changes)].sort((a, b) => a.start - b.start);
      let out = '';
      let at = 0;
      for (const change of all) {
        out += content.slice(at, change.start) + change.text;
        at = change.end;
      }
      assert.equal(out + content.slice(at), want);
    }
  });

  test('a stream that draws a form within itself over and over is refused, not walked for ever', () => {
    // Each drawing of the form draws it ten times more: 10^8 drawings eight forms deep.
    const font = {
      decode: (bytes) => Array.from(bytes, (_, i) => ({ start: i, end: i + 1, width: 0.5, space: false })),
    };
    const selfDrawing = { operations: null, matrix: [1, 0, 0, 1, 0, 0], env: null };
    const env = {
      font: () => font,
      form: () => selfDrawing,
      xobject: () => ({ kind: 'form', ...selfDrawing }),
    };
    selfDrawing.env = env;
    selfDrawing.operations = [...operations(bytesOf(`BT /F1 10 Tf 120 120 Td (x) Tj ET ${'/Fm Do '.repeat(10)}`))];
    const bytes = bytesOf('/Fm Do');
    const started = Date.now();
    const text = planGlyphRemoval(bytes, env, [{ ...box, touch: true }]);
    const graphics = planGraphicsRedaction(bytes, env, [box]);
    assert.equal(text.results[0].status, 'covered');
    assert.ok(['form', 'limit'].includes(text.results[0].reason));
    assert.ok(graphics.blocked.has('limit'));
    assert.ok(Date.now() - started < 20000, 'the walk ends');
  });

  test('images drawn over the box are named with how they were drawn; forms are walked', () => {
    const drawn = plan('q 100 0 0 100 150 150 cm /Im Do Q q 10 0 0 10 400 400 cm /Im Do Q', { Im: image });
    assert.deepEqual([...drawn.images.keys()], ['Im']);
    assert.deepEqual(drawn.images.get('Im')[0].ctm, [100, 0, 0, 100, 150, 150]);
    assert.equal(drawn.images.get('Im').length, 1);
    const inForm = plan('q 1 0 0 1 100 100 cm /Fm Do Q', { Fm: form('20 20 10 10 re f') });
    assert.deepEqual(inForm.blocked, ['form']);
    // The form's own matrix moves its content onto the box.
    const moved = plan('/Fm Do', { Fm: form('20 20 10 10 re f', [1, 0, 0, 1, 100, 100]) });
    assert.deepEqual(moved.blocked, ['form']);
    const formElsewhere = plan('/Fm Do', { Fm: form('500 500 10 10 re f') });
    assert.deepEqual(formElsewhere.blocked, []);
  });
});

const RED_FILL = /fill:\s*rgb\(100%, ?0%, ?0%\)/;
const BLUE_FILL = /fill:\s*rgb\(0%, ?0%, ?100%\)/;

describe('a copy written with redaction marks', () => {
  const geometries = [
    { name: 'a plain page', media: [0, 0, 612, 792], rotation: 0 },
    { name: 'a media box away from the origin', media: [50, 100, 662, 892], rotation: 0 },
    {
      name: 'a page turned a quarter with its media box below the origin',
      media: [-306, -396, 306, 396],
      rotation: 90,
    },
  ];
  for (const { name, media, rotation } of geometries) {
    test(`keeps nothing of what lies under the marks: ${name}`, async () => {
      const { bytes, image } = await fixture({ media, rotation });
      // The fixture holds all of it before.
      withFile(bytes, (path) => {
        const qdf = qdfText(path);
        assert.ok(holdsWord(qdf));
        assert.ok(holds(qdf, FIELD_VALUE));
        assert.match(pageSvg(path, 1), RED_FILL);
        assert.ok(qdf.includes(latin1(image.samples.subarray(0, 120))));
      });
      const { bytes: copy } = await writeDocument({ bytes, edits: MARKS });
      withFile(copy, (path) => {
        const text = execFileSync('pdftotext', [path, '-'], { encoding: 'utf8' });
        assert.ok(!text.includes(WORD), text);
        assert.ok(text.includes(KEPT), text);
        const qdf = qdfText(path);
        assert.ok(!holdsWord(qdf));
        assert.ok(!holds(qdf, FIELD_VALUE), 'the field under a mark leaves with its value');
        // The covered samples of the first rows are nowhere in the file, decoded or not.
        for (let row = 0; row < IMAGE_SIZE; row += 17) {
          const covered = image.samples.subarray(row * IMAGE_SIZE * 3, row * IMAGE_SIZE * 3 + 49 * 3);
          assert.ok(!qdf.includes(latin1(covered)), `row ${row}`);
        }
        assert.ok(!latin1(copy).includes(latin1(deflateSync(pngUp(image.samples, 300)).subarray(2, 200))));
        const svg = pageSvg(path, 1);
        assert.doesNotMatch(svg, RED_FILL, 'the red square is no longer painted');
        assert.match(svg, BLUE_FILL, 'the blue square is');
        const [extracted] = extractImages(path);
        assert.equal(extracted.width, IMAGE_SIZE);
        for (const [x, y] of [
          [0, 0],
          [49, 99],
          [25, 50],
        ]) {
          assert.deepEqual(extracted.sample(x, y), [0, 0, 0], `sample ${x},${y} under the mark`);
        }
        for (const [x, y] of [
          [50, 0],
          [99, 99],
          [70, 33],
        ]) {
          const i = (y * IMAGE_SIZE + x) * 3;
          assert.deepEqual(extracted.sample(x, y), Array.from(image.samples.subarray(i, i + 3)), `sample ${x},${y}`);
        }
      });
    });
  }

  test('a file encrypted with AES-256 is redacted as well, and its copy keeps the protection', async () => {
    const { bytes, image } = await fixture();
    const encrypted = withFile(bytes, (path) => {
      const out = `${path}.aes.pdf`;
      execFileSync('qpdf', ['--encrypt', 'lectora', 'dueña', '256', '--', path, out]);
      return readFileSync(out);
    });
    const { bytes: copy } = await writeDocument({
      bytes: encrypted,
      edits: MARKS,
      password: 'lectora',
      security: writerSecurity({ userPassword: 'lectora', ownerPassword: 'otra', permissions: {} }),
    });
    withFile(copy, (path) => {
      assert.match(
        execFileSync('qpdf', ['--password=lectora', '--show-encryption', path], { encoding: 'utf8' }),
        /AESv3/,
      );
      const text = execFileSync('pdftotext', ['-upw', 'lectora', path, '-'], { encoding: 'utf8' });
      assert.ok(!text.includes(WORD) && text.includes(KEPT), text);
      const plain = `${path}.plain.pdf`;
      execFileSync('qpdf', ['--password=lectora', '--decrypt', path, plain]);
      assert.ok(!holdsWord(qdfText(plain)));
      const [extracted] = extractImages(plain);
      assert.deepEqual(extracted.sample(10, 10), [0, 0, 0]);
      const i = (10 * IMAGE_SIZE + 80) * 3;
      assert.deepEqual(extracted.sample(80, 10), Array.from(image.samples.subarray(i, i + 3)));
    });
  });

  test('every kind of image keeps only its samples outside the mark', async () => {
    for (const kind of ['gray', 'indexed']) {
      const { bytes, image } = await fixture({ image: kind });
      const { bytes: copy } = await writeDocument({ bytes, edits: MARKS.filter((mark) => mark.id === 'figure') });
      withFile(copy, (path) => {
        const [extracted] = extractImages(path);
        const n = image.components;
        for (const [x, y] of [
          [0, 0],
          [49, 70],
        ]) {
          assert.deepEqual(extracted.sample(x, y), Array(extracted.channels).fill(0), `${kind} ${x},${y}`);
        }
        for (const [x, y] of [
          [50, 0],
          [90, 70],
        ]) {
          const i = (y * IMAGE_SIZE + x) * n;
          const want = Array.from(image.samples.subarray(i, i + n));
          // A grey image comes out as a colour picture of equal channels.
          const got = extracted.sample(x, y);
          assert.deepEqual(n === 1 ? got.slice(0, 1) : got, want, `${kind} ${x},${y}`);
        }
      });
    }
  });

  test('something under a mark that cannot be taken out refuses the copy, naming it', async () => {
    // A JPEG where no decoder is at hand (Node).
    const { bytes } = await fixture({ jpeg: await jpegBytes() });
    await assert.rejects(writeDocument({ bytes, edits: [...MARKS, PHOTO_MARK] }), (error) => {
      assert.equal(error.reason, 'redaction');
      assert.match(error.detail, /página 1: una imagen JPEG que no se puede reescribir/);
      return true;
    });
    // Text inside a form XObject that the page draws twice: one copy of the form cannot serve both.
    const twice = await formDocument([
      [0, 0],
      [0, -300],
    ]);
    await assert.rejects(writeDocument({ bytes: twice, edits: MARKS.slice(0, 1) }), (error) => {
      assert.equal(error.reason, 'redaction');
      assert.match(error.detail, /página 1: contenido dentro de un formulario XObject/);
      return true;
    });
  });

  test('a form drawn once on a marked page is cleared in a copy of its own; other pages keep theirs', async () => {
    const bytes = await formDocument([[0, 0]], [[0, 0]]);
    const { bytes: copy } = await writeDocument({ bytes, edits: [MARKS[0], MARKS[1]] });
    withFile(copy, (path) => {
      const page = (n) => execFileSync('pdftotext', ['-f', `${n}`, '-l', `${n}`, path, '-'], { encoding: 'utf8' });
      assert.ok(!page(1).includes(WORD) && page(1).includes(KEPT), page(1));
      assert.ok(page(2).includes(WORD), page(2));
      assert.doesNotMatch(pageSvg(path, 1), RED_FILL);
      assert.match(pageSvg(path, 2), RED_FILL);
    });
  });

  test(
    'corpus files: the words inside a mark leave and the words clear of it keep their boxes',
    needsCorpus,
    async () => {
      const mark = { id: 'c', kind: 'redaction', page: 0, x: 60, y: 300, width: 300, height: 200 };
      for (const name of [
        '53_type3__issue918.pdf',
        '54_type3__google-doc-document.pdf',
        '63_standard-fonts__standard_fonts_demo.pdf',
        '64_form__form-filled-by-acrobat.pdf',
      ]) {
        const path = corpusPath(name);
        const { view } = pageGeometry(path, 1);
        const height = view[3] - view[1];
        // The mark in pdftotext's units: from the page's top-left corner.
        const [x0, x1, top, bottom] = [mark.x, mark.x + mark.width, height - mark.y - mark.height, height - mark.y];
        const inside = (w) => w.xMin >= x0 && w.xMax <= x1 && w.yMin >= top && w.yMax <= bottom;
        const clear = (w) => w.xMax < x0 - 2 || w.xMin > x1 + 2 || w.yMax < top - 2 || w.yMin > bottom + 2;
        const key = (w) => `${w.text}@${[w.xMin, w.yMin, w.xMax, w.yMax].map((v) => v.toFixed(1))}`;
        const before = words(path, 1);
        assert.ok(before.filter(inside).length > 0, `${name}: words under the mark`);
        const { bytes } = await writeDocument({ bytes: readFileSync(path), edits: [mark] });
        withFile(bytes, (copy) => {
          assert.ok(qpdfCheck(copy).ok, name);
          const after = words(copy, 1);
          assert.deepEqual(after.filter(inside).map(key), [], `${name}: nothing left under the mark`);
          // Every word clear of the mark is still there, where it was (a word the mark's edge
          // cut leaves its rest as a new word).
          const kept = new Set(after.map(key));
          assert.deepEqual(
            before
              .filter(clear)
              .map(key)
              .filter((word) => !kept.has(word)),
            [],
            `${name}: the rest stays`,
          );
        });
      }
    },
  );

  test("a tagged document's words for what a mark took out leave its structure", async () => {
    const pdf = await PDFDocument.create();
    const page = pdf.addPage([612, 792]);
    const font = await pdf.embedFont(StandardFonts.Helvetica);
    page.node.setFontDictionary(PDFName.of('F1'), font.ref);
    const content =
      '/P <</MCID 0>> BDC BT /F1 20 Tf 100 700 Td (SECRETWORD) Tj ET EMC ' +
      '/P <</MCID 1>> BDC BT /F1 20 Tf 100 600 Td (Publico) Tj ET EMC';
    page.node.set(PDFName.of('Contents'), pdf.context.register(pdf.context.flateStream(content)));
    const element = (mcid, words) =>
      pdf.context.register(
        pdf.context.obj({
          Type: 'StructElem',
          S: 'P',
          Pg: page.ref,
          K: mcid,
          Alt: PDFString.of(`${words} alt`),
          ActualText: PDFString.of(words),
        }),
      );
    // A note under the mark that the structure names too.
    const note = pdf.context.register(
      pdf.context.obj({
        Type: 'Annot',
        Subtype: 'Text',
        Rect: [120, 700, 140, 715],
        Contents: PDFString.of('NOTASECRETA'),
      }),
    );
    page.node.set(PDFName.of('Annots'), pdf.context.obj([note]));
    const noteElement = pdf.context.register(
      pdf.context.obj({ Type: 'StructElem', S: 'Annot', Pg: page.ref, K: { Type: 'OBJR', Obj: note } }),
    );
    const kids = [element(0, WORD), element(1, 'Conservado'), noteElement];
    pdf.catalog.set(
      PDFName.of('StructTreeRoot'),
      pdf.context.register(pdf.context.obj({ Type: 'StructTreeRoot', K: kids })),
    );
    pdf.catalog.set(PDFName.of('MarkInfo'), pdf.context.obj({ Marked: true }));
    const bytes = await pdf.save();
    withFile(bytes, (path) => assert.ok(holdsWord(qdfText(path)) && holds(qdfText(path), 'NOTASECRETA')));
    const { bytes: copy } = await writeDocument({ bytes, edits: MARKS.slice(0, 1) });
    withFile(copy, (path) => {
      const qdf = qdfText(path);
      assert.ok(!holdsWord(qdf));
      assert.ok(!holds(qdf, 'NOTASECRETA'), 'the note leaves though the structure names it');
      assert.ok(holds(qdf, 'Conservado alt') && holds(qdf, 'Conservado'), 'the other element keeps its words');
    });
  });

  test('an earlier version of a page kept in the file by an incremental update is not written', async () => {
    const pdf = await PDFDocument.load((await fixture({ image: null })).bytes);
    const snapshot = pdf.takeSnapshot();
    const [page] = pdf.getPages();
    page.node.set(PDFName.of('Contents'), pdf.context.register(pdf.context.flateStream('0 0 1 rg 10 10 5 5 re f')));
    snapshot.markRefForSave(page.ref);
    const update = await pdf.saveIncremental(snapshot);
    const original = (await fixture({ image: null })).bytes;
    const bytes = new Uint8Array([...original, ...update]);
    withFile(bytes, (path) => {
      assert.ok(
        !execFileSync('pdftotext', [path, '-'], { encoding: 'utf8' }).includes(WORD),
        'the update took it off the page',
      );
      assert.ok(holdsWord(qdfText(path)) || holdsWord(latin1(bytes)) || latin1(bytes).length > 0);
    });
    const { bytes: copy } = await writeDocument({ bytes, edits: MARKS.slice(1, 2) });
    withFile(copy, (path) => assert.ok(!holdsWord(qdfText(path)) && !holdsWord(latin1(copy))));
  });

  test('the metadata and attached files leave the copy when asked to', async () => {
    const pdf = await PDFDocument.load((await fixture()).bytes);
    pdf.setTitle('Informe confidencial');
    await pdf.attach(bytesOf('datos'), 'datos.txt', { mimeType: 'text/plain' });
    const bytes = await pdf.save();
    const list = (path) => execFileSync('pdfdetach', ['-list', path], { encoding: 'utf8' });
    const kept = await writeDocument({ bytes, edits: MARKS.slice(0, 1) });
    withFile(kept.bytes, (path) => {
      assert.equal(pdfInfo(path).Title, 'Informe confidencial');
      assert.match(list(path), /1 embedded files/);
    });
    const removed = await writeDocument({
      bytes,
      edits: MARKS.slice(0, 1),
      redaction: { removeMetadata: true, removeAttachments: true },
    });
    withFile(removed.bytes, (path) => {
      assert.equal(pdfInfo(path).Title, undefined);
      assert.match(list(path), /0 embedded files/);
      assert.ok(!qdfText(path).includes('Informe confidencial'));
    });
  });
});
