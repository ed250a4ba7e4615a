// Visual signatures, new form fields and marks kept as annotations: their pure rules, the kept
// signatures in the local store (and the store's upgrade that adds them), and the copies the
// writer makes of them, read back by poppler (pdftoppm, pdftotext), qpdf and another pdf-lib
// document.
import 'fake-indexeddb/auto';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { beforeEach, describe, test } from 'node:test';
import { IDBFactory } from 'fake-indexeddb';
import * as fontkit from 'fontkit';
import { PDFDocument } from '@cantoo/pdf-lib';
import {
  MAX_SIGNATURES,
  fieldBox,
  fieldNameProblem,
  movedPlacedBox,
  resizedPlacedBox,
  strokesInBox,
  uniqueFieldName,
  withSignature,
} from '../../web/editor/core/placed-marks.js';
import { imageFormatOf, typedSignaturePath } from '../../web/editor/core/typed-signature.js';
import { editsFollowingPages } from '../../web/editor/core/page-order.js';
import { parseAnnotations } from '../../web/editor/library/formats.js';
import {
  DATABASE_NAME,
  addRevision,
  deleteSignature,
  getDocument,
  listRevisions,
  listSignatures,
  openStore,
  putDocument,
  putSignature,
} from '../../web/editor/library/store.js';
import { writeDocument } from '../../web/editor/output/flatten.js';
import { pageText, renderPage, withFile } from './flatten-reader.mjs';

const PAGE = { x: 600, y: 800 };
const drawn = (id, savedAt = 0) => ({
  id,
  savedAt,
  type: 'drawn',
  aspect: 2,
  weight: 0.03,
  color: '#17243d',
  strokes: [
    [
      [0.05, 0.05],
      [0.95, 0.45],
    ],
    [
      [0.05, 0.45],
      [0.95, 0.05],
    ],
  ],
});

describe('rules of placed marks', () => {
  test('the kept signatures: newest first, at most five, a kept one replaced, no broken record', () => {
    const four = [1, 2, 3, 4].map((n) => drawn(`s${n}`));
    const cases = [
      ['added first', [], drawn('a'), ['a'], null],
      ['fifth taken', four, drawn('s5'), ['s5', 's1', 's2', 's3', 's4'], null],
      ['sixth refused', [...four, drawn('s5')], drawn('s6'), ['s1', 's2', 's3', 's4', 's5'], 'full'],
      ['same id moves up', [...four, drawn('s5')], drawn('s3'), ['s3', 's1', 's2', 's4', 's5'], null],
      ['no strokes', [], { ...drawn('x'), strokes: [] }, [], 'invalid'],
      ['no aspect', [], { ...drawn('x'), aspect: 0 }, [], 'invalid'],
      [
        'image of another type',
        [],
        { id: 'i', type: 'image', aspect: 1, image: { format: 'gif', data: 'AA' } },
        [],
        'invalid',
      ],
      ['typed without outlines', [], { id: 't', type: 'typed', aspect: 3, text: 'Ana' }, [], 'invalid'],
    ];
    for (const [name, list, added, ids, refused] of cases) {
      const result = withSignature(list, added);
      assert.deepEqual(
        result.list.map((s) => s.id),
        ids,
        name,
      );
      assert.equal(result.refused, refused, name);
    }
    assert.equal(MAX_SIGNATURES, 5);
  });

  test('drawn strokes are kept in a box one wide, whatever their place on the pad', () => {
    const made = strokesInBox(
      [
        [
          { x: 104, y: 54 },
          { x: 204, y: 104 },
        ],
        [{ x: 300, y: 300 }],
      ],
      4,
    );
    assert.deepEqual(made.strokes, [
      [
        [0.037, 0.037],
        [0.963, 0.5],
      ],
    ]);
    assert.ok(Math.abs(made.aspect - 108 / 58) < 1e-9);
    assert.equal(strokesInBox([[{ x: 1, y: 1 }]]), null);
  });

  test('boxes moved and resized stay on the page; a signature keeps its aspect', () => {
    const box = { x: 100, y: 100, width: 200, height: 100 };
    const cases = [
      ['move', movedPlacedBox(box, 50, -20, PAGE), { x: 150, y: 80 }],
      ['move past the corner', movedPlacedBox(box, 1000, -1000, PAGE), { x: 400, y: 0 }],
      ['resize freely', resizedPlacedBox(box, 40, -30, PAGE), { x: 100, y: 70, width: 240, height: 130 }],
      ['resize keeping 2:1', resizedPlacedBox(box, 100, -10, PAGE, 2), { x: 100, y: 50, width: 300, height: 150 }],
      ['shrunk to the least', resizedPlacedBox(box, -500, 500, PAGE), { x: 100, y: 192, width: 8, height: 8 }],
      ['kept within the right edge', resizedPlacedBox(box, 900, 0, PAGE, 2), { x: 100, y: 0, width: 400, height: 200 }],
    ];
    for (const [name, got, expected] of cases) assert.deepEqual(got, expected, name);
  });

  test('a field box: dragged out, or the usual size at a click', () => {
    assert.deepEqual(fieldBox({ x: 300, y: 500 }, { x: 100, y: 450 }, 'text', PAGE), {
      x: 100,
      y: 450,
      width: 200,
      height: 50,
    });
    assert.deepEqual(fieldBox({ x: 100, y: 500 }, { x: 102, y: 499 }, 'text', PAGE), {
      x: 100,
      y: 478,
      width: 160,
      height: 22,
    });
    assert.deepEqual(fieldBox({ x: 595, y: 5 }, { x: 595, y: 5 }, 'checkbox', PAGE), {
      x: 586,
      y: 0,
      width: 14,
      height: 14,
    });
  });

  test('field names: none, a dot or one already taken is refused; a free one is found', () => {
    const taken = new Set(['Nombre', 'Campo 1', 'Campo 2']);
    const cases = [
      ['  ', 'Escribe un nombre para el campo.'],
      ['a.b', 'El nombre no puede llevar puntos.'],
      [' Nombre ', 'Ya hay un campo llamado «Nombre». Elige otro nombre.'],
      ['Apellido', null],
      ['nombre', null],
    ];
    for (const [name, problem] of cases) assert.equal(fieldNameProblem(name, taken), problem, name);
    assert.equal(uniqueFieldName('Campo 1', taken), 'Campo 1 2');
    assert.equal(uniqueFieldName('Campo', taken), 'Campo');
    assert.equal(uniqueFieldName('Nombre', taken), 'Nombre 2');
  });

  test('a typed signature is the outlines of its letters, wider for a longer name', () => {
    const font = fontkit.create(readFileSync('/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf'));
    const short = typedSignaturePath(font, 'Ana');
    const long = typedSignaturePath(font, 'Ana María Pérez');
    assert.match(short.path, /^M [\d.]+ [\d.]+ /);
    assert.ok(long.aspect > 2 * short.aspect, `${long.aspect} against ${short.aspect}`);
    // Every coordinate lies within the box: 1 across, 1 / aspect down.
    const numbers = long.path.match(/-?\d*\.?\d+/g).map(Number);
    assert.ok(numbers.every((n) => n >= 0 && n <= 1));
    assert.equal(typedSignaturePath(font, '   '), null);
    assert.deepEqual(
      [
        imageFormatOf(new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10])),
        imageFormatOf(new Uint8Array([0xff, 0xd8, 0xff])),
        imageFormatOf(new Uint8Array([0x47, 0x49, 0x46])),
      ],
      ['png', 'jpeg', null],
    );
  });
});

describe('the kept signatures in the local store', () => {
  beforeEach(() => {
    globalThis.indexedDB = new IDBFactory();
  });

  test('a database of the version before keeps every document and revision and gains the store', async () => {
    const request = indexedDB.open(DATABASE_NAME, 2);
    request.onupgradeneeded = () => {
      const database = request.result;
      database.createObjectStore('documents', { keyPath: 'id' });
      const revisions = database.createObjectStore('revisions', { keyPath: 'id', autoIncrement: true });
      revisions.createIndex('documentId', 'documentId', { unique: false });
      database.createObjectStore('documentSummaries', { keyPath: 'id' });
      database.createObjectStore('revisionSummaries', { keyPath: 'id' }).createIndex('documentId', 'documentId');
      const transaction = request.transaction;
      transaction.objectStore('documents').put({
        id: 'd',
        name: 'd.pdf',
        bytes: new Uint8Array([1]),
        annotations: '[]',
        page: 0,
        pages: 1,
        createdAt: 1,
        updatedAt: 1,
      });
      transaction.objectStore('revisions').put({
        documentId: 'd',
        label: 'Abierto',
        bytes: new Uint8Array([2]),
        annotations: '[]',
        page: 0,
        createdAt: 1,
      });
    };
    await new Promise((resolve, reject) => {
      request.onsuccess = () => {
        request.result.close();
        resolve();
      };
      request.onerror = () => reject(request.error);
    });
    const database = await openStore();
    assert.ok(database.objectStoreNames.contains('signatures'));
    database.close();
    assert.equal((await getDocument('d')).name, 'd.pdf');
    assert.deepEqual(
      (await listRevisions('d')).map((r) => r.label),
      ['Abierto'],
    );
    assert.deepEqual(await listSignatures(), []);
  });

  test('kept newest first, a sixth refused, a deleted one gone; documents untouched', async () => {
    await putDocument({
      id: 'd',
      name: 'd.pdf',
      bytes: new Uint8Array([1]),
      annotations: '[]',
      page: 0,
      pages: 1,
      createdAt: 1,
      updatedAt: 1,
    });
    await addRevision({
      documentId: 'd',
      label: 'Abierto',
      bytes: new Uint8Array([2]),
      annotations: '[]',
      page: 0,
      createdAt: 1,
    });
    for (let n = 1; n <= 5; n += 1) assert.equal(await putSignature(drawn(`s${n}`, n)), null);
    assert.equal(await putSignature(drawn('s6', 6)), 'full');
    assert.equal(await putSignature({ id: 'bad', type: 'drawn', aspect: 1, strokes: [] }), 'invalid');
    assert.deepEqual(
      (await listSignatures()).map((s) => s.id),
      ['s5', 's4', 's3', 's2', 's1'],
    );
    await deleteSignature('s3');
    assert.equal(await putSignature(drawn('s6', 6)), null);
    assert.deepEqual(
      (await listSignatures()).map((s) => s.id),
      ['s6', 's5', 's4', 's2', 's1'],
    );
    assert.equal((await getDocument('d')).name, 'd.pdf');
    assert.equal((await listRevisions('d')).length, 1);
  });
});

// A PNG of `width` × `height` pixels of one colour, made here.
function solidPng(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.from([0, ...Array.from({ length: width }, () => [r, g, b]).flat()]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

async function blankPdf(pages = 2) {
  const pdf = await PDFDocument.create();
  for (let i = 0; i < pages; i += 1) pdf.addPage([PAGE.x, PAGE.y]);
  return pdf.save();
}

const dark = ([r, g, b]) => r + g + b < 200;
const near = ([r, g, b], [er, eg, eb], tolerance = 40) =>
  Math.abs(r - er) < tolerance && Math.abs(g - eg) < tolerance && Math.abs(b - eb) < tolerance;

// The pixel at page point (x, y) (PDF units, y up) of a page drawn at 72 dpi.
const at = (image, x, y) => image.pixel(x, PAGE.y - y);

function fieldsOf(path) {
  const json = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', path], { encoding: 'utf8' }));
  return json.acroform.fields.map((field) => ({ name: field.fullname, type: field.fieldtype }));
}

function annotationsOf(path, page = 0) {
  const json = JSON.parse(
    execFileSync('qpdf', ['--json=1', '--json-key=objects', '--json-key=pages', path], { encoding: 'utf8' }),
  );
  const objects = json.objects;
  const annotations = objects[json.pages[page].object]['/Annots'] ?? [];
  const list = Array.isArray(annotations) ? annotations : objects[annotations];
  return list.map((ref) => objects[ref]);
}

describe('copies with signatures, fields and annotations', () => {
  test('signatures are drawn into the copy: strokes, a typed name and a picked image, on two pages', async () => {
    const font = fontkit.create(readFileSync('/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf'));
    const typed = typedSignaturePath(font, 'Ana');
    const png = solidPng(4, 2, [200, 20, 20]).toString('base64');
    const box = { x: 100, y: 500, width: 200, height: 100 };
    const edits = [
      { id: 'a', kind: 'signature', page: 0, ...box, signature: drawn('s') },
      { id: 'b', kind: 'signature', page: 1, ...box, signature: drawn('s') },
      {
        id: 'c',
        kind: 'signature',
        page: 1,
        x: 100,
        y: 100,
        width: 300,
        height: 300 / typed.aspect,
        signature: { type: 'typed', text: 'Ana', color: '#000000', ...typed },
      },
      {
        id: 'd',
        kind: 'signature',
        page: 0,
        x: 400,
        y: 100,
        width: 100,
        height: 50,
        signature: { type: 'image', aspect: 2, image: { format: 'png', data: png } },
      },
    ];
    // A damaged record's image leaves its own mark out, and nothing else.
    edits.push({
      id: 'e',
      kind: 'signature',
      page: 0,
      x: 10,
      y: 10,
      width: 50,
      height: 50,
      signature: { type: 'image', aspect: 1, image: { format: 'png', data: 'AAAAAAAA' } },
    });
    const { bytes } = await writeDocument({ bytes: await blankPdf(), edits });
    withFile(bytes, (path) => {
      for (const page of [1, 2]) {
        const image = renderPage(path, page);
        // The cross's middle is inked; a corner of its box and the page beside it are not.
        assert.ok(dark(at(image, 200, 550)), `page ${page}: middle of the cross`);
        assert.ok(!dark(at(image, 200, 595)), `page ${page}: top of the box, between the arms`);
        assert.ok(!dark(at(image, 50, 550)), `page ${page}: beside the box`);
      }
      const first = renderPage(path, 1);
      assert.ok(near(at(first, 450, 125), [200, 20, 20]), `the image: ${at(first, 450, 125)}`);
      assert.ok(!near(at(renderPage(path, 2), 450, 125), [200, 20, 20]), 'the image is on its own page only');
      // The typed name: some of its box is inked, and it is no text a reader finds.
      const second = renderPage(path, 2);
      let inked = 0;
      for (let x = 100; x < 400; x += 3)
        for (let y = 100; y < 100 + 300 / typed.aspect; y += 3) if (dark(at(second, x, y))) inked += 1;
      assert.ok(inked > 20, `${inked} inked points of the typed name`);
      assert.equal(pageText(path, 2).trim(), '');
    });
  });

  test('new fields are real fields of the form, named uniquely, that another reader fills in', async () => {
    const source = await PDFDocument.create();
    source.addPage([PAGE.x, PAGE.y]);
    source.getForm().createTextField('Nombre').addToPage(source.getPage(0), { x: 10, y: 10, width: 100, height: 20 });
    const edits = [
      { id: 'f1', kind: 'field', page: 0, x: 100, y: 600, width: 200, height: 24, fieldType: 'text', name: 'Nombre' },
      {
        id: 'f2',
        kind: 'field',
        page: 0,
        x: 100,
        y: 550,
        width: 14,
        height: 14,
        fieldType: 'checkbox',
        name: 'Acepto',
      },
      { id: 'f3', kind: 'field', page: 0, x: 100, y: 500, width: 200, height: 24, fieldType: 'text', name: 'Ciudad' },
    ];
    const { bytes } = await writeDocument({ bytes: await source.save(), edits });
    withFile(bytes, (path) => {
      assert.deepEqual(
        fieldsOf(path).sort((a, b) => a.name.localeCompare(b.name)),
        [
          { name: 'Acepto', type: '/Btn' },
          { name: 'Ciudad', type: '/Tx' },
          { name: 'Nombre', type: '/Tx' },
          { name: 'Nombre 2', type: '/Tx' },
        ],
      );
    });
    // Another pdf-lib document fills the new fields in; poppler shows the value where the field is.
    const other = await PDFDocument.load(bytes);
    const form = other.getForm();
    form.getTextField('Ciudad').setText('Zaragoza');
    form.getCheckBox('Acepto').check();
    const filled = await other.save();
    const again = (await PDFDocument.load(filled)).getForm();
    assert.equal(again.getTextField('Ciudad').getText(), 'Zaragoza');
    assert.equal(again.getCheckBox('Acepto').isChecked(), true);
    withFile(filled, (path) => {
      assert.match(pageText(path, 1), /Zaragoza/);
    });
  });

  test('marks kept as annotations: highlight, ink and free text, drawn by poppler, none in the page', async () => {
    // How far right the line at the baseline y = 100 is inked, in page units.
    const inkReach = (image) => {
      let last = 0;
      for (let x = 100; x < 400; x += 1) for (let y = 95; y < 120; y += 1) if (dark(at(image, x, y))) last = x;
      return last;
    };
    let annotatedReach = 0;
    const edits = [
      { id: 'h', kind: 'highlight', page: 0, x: 100, y: 600, width: 200, height: 20, color: '#ffd23f' },
      {
        id: 'k',
        kind: 'stroke',
        page: 0,
        color: '#b42318',
        points: [
          { x: 100, y: 400 },
          { x: 300, y: 400 },
          { x: 300, y: 300 },
        ],
      },
      { id: 't', kind: 'text', page: 0, x: 100, y: 200, text: 'Hola\nmundo', size: 24, color: '#111111' },
      // Kerning pairs the show does not apply: the box must hold the text as it is drawn.
      { id: 'w', kind: 'text', page: 0, x: 100, y: 100, text: 'WAVE Wo To AV', size: 24, color: '#111111' },
    ];
    const { bytes } = await writeDocument({ bytes: await blankPdf(1), edits, marksAsAnnotations: true });
    withFile(bytes, (path) => {
      const annotations = annotationsOf(path);
      assert.deepEqual(annotations.map((a) => a['/Subtype']).sort(), ['/FreeText', '/FreeText', '/Highlight', '/Ink']);
      const highlight = annotations.find((a) => a['/Subtype'] === '/Highlight');
      assert.deepEqual(highlight['/QuadPoints'], [100, 620, 300, 620, 100, 600, 300, 600]);
      const ink = annotations.find((a) => a['/Subtype'] === '/Ink');
      assert.deepEqual(ink['/InkList'], [[100, 400, 300, 400, 300, 300]]);
      const text = annotations.find((a) => a['/Subtype'] === '/FreeText');
      assert.match(text['/DA'], /\/Helvetica 24 Tf /);
      // The kerned line as poppler draws its annotation (clipped to the annotation's box).
      annotatedReach = inkReach(renderPage(path, 1));
      const image = renderPage(path, 1);
      assert.ok(near(at(image, 200, 610), [255, 240, 180], 45), `highlight: ${at(image, 200, 610)}`);
      assert.ok(near(at(image, 200, 400), [180, 35, 24], 60), `ink: ${at(image, 200, 400)}`);
      let inked = 0;
      for (let x = 100; x < 160; x += 2) for (let y = 195; y < 220; y += 2) if (dark(at(image, x, y))) inked += 1;
      assert.ok(inked > 5, `${inked} inked points of the free text`);
      // Nothing was painted into the page itself: without its annotations it is blank.
      const bare = renderPage(path, 1, 72, ['-hide-annotations']);
      assert.ok(!dark(at(bare, 200, 400)) && near(at(bare, 200, 610), [255, 255, 255], 5));
    });
    // Flattened stays the default: the same marks painted in, no annotations.
    const { bytes: flat } = await writeDocument({ bytes: await blankPdf(1), edits });
    withFile(flat, (path) => {
      assert.deepEqual(annotationsOf(path), []);
      // Painted into the page nothing clips the line: its box must reach as far (kerning pairs
      // the show does not apply are not taken off its width).
      const reach = inkReach(renderPage(path, 1));
      assert.ok(reach > 250 && Math.abs(annotatedReach - reach) <= 1, `annotation ${annotatedReach}, page ${reach}`);
    });
  });

  test('records of either version: new kinds survive the record and page moves; an unknown kind writes nothing', async () => {
    const record = JSON.stringify([
      { id: 'a', kind: 'signature', page: 0, x: 1, y: 2, width: 30, height: 15, signature: drawn('s') },
      { id: 'b', kind: 'field', page: 1, x: 1, y: 2, width: 30, height: 15, fieldType: 'checkbox', name: 'Sí' },
      { id: 'c', kind: 'stamp', page: 0, x: 1, y: 2, future: { anything: true } },
    ]);
    const edits = parseAnnotations(record);
    assert.deepEqual(edits, JSON.parse(record));
    // Page 1 shown first, then page 0: every edit follows its page with all its fields.
    const moved = editsFollowingPages(edits, [1, 0], () => 'new');
    assert.deepEqual(
      moved.map((e) => [e.id, e.page]),
      [
        ['a', 1],
        ['b', 0],
        ['c', 1],
      ],
    );
    assert.deepEqual(moved[0].signature, drawn('s'));
    const { bytes } = await writeDocument({ bytes: await blankPdf(), edits: [edits[2]] });
    withFile(bytes, (path) => assert.ok(!dark(at(renderPage(path, 1), 1, 2))));
  });
});
