import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  addressWithDoc,
  confirmDeleteText,
  copyBuffer,
  copyInPieces,
  docParamOf,
  formatDate,
  formatSize,
  joinPieces,
  parseAnnotations,
  storageEstimateText,
  storedDocumentLine,
  storedPageIndex,
} from '../../web/editor/library/formats.js';

test('sizes: whole KB below 1 MiB (at least 1, halves up), MB with one decimal from there on', () => {
  const cases = [
    [0, '1 KB'],
    [1, '1 KB'],
    [511, '1 KB'],
    [1536, '2 KB'],
    [2560, '3 KB'],
    [2559, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [1572864, '1.5 MB'],
    [1101005, '1.1 MB'],
    [1310720, '1.3 MB'],
    [5 * 1048576, '5.0 MB'],
    [3 * 1024 ** 3, '3072.0 MB'],
    [10 * 1024 ** 4, '10485760.0 MB'],
  ];
  for (const [bytes, text] of cases) assert.equal(formatSize(bytes), text, `${bytes} bytes`);
});

test('annotation text: any JSON array as it is, everything else no annotations', () => {
  const cases = [
    ['[]', []],
    ['[{"id":"a","kind":"highlight","page":0}]', [{ id: 'a', kind: 'highlight', page: 0 }]],
    ['[1,"two",null]', [1, 'two', null]],
    ['{"id":"a"}', []],
    ['"[]"', []],
    ['null', []],
    ['42', []],
    ['', []],
    ['[{"id":', []],
    [undefined, []],
    [null, []],
  ];
  for (const [text, list] of cases) assert.deepEqual(parseAnnotations(text), list, String(text));
});

test('a byte copy has its own buffer, also from a view of a larger buffer or from a plain buffer', () => {
  const backing = new Uint8Array([0, 1, 2, 3, 4, 5]);
  const view = backing.subarray(2, 5);
  const copy = copyBuffer(view);
  assert.deepEqual([...copy], [2, 3, 4]);
  assert.equal(copy.buffer.byteLength, 3);
  backing[3] = 99;
  assert.deepEqual([...copy], [2, 3, 4]);
  const plain = new ArrayBuffer(2);
  const fromPlain = copyBuffer(plain);
  new Uint8Array(plain)[0] = 7;
  assert.deepEqual([...fromPlain], [0, 0]);
});

test('a copy made in pieces is the same bytes in buffers of its own, and lets other work run between pieces', async () => {
  const step = 8;
  for (const size of [0, 1, step - 1, step, step + 1, 3 * step + 5]) {
    const backing = new Uint8Array(size + 4).map((_, i) => (i * 37 + 11) & 255);
    const view = backing.subarray(2, 2 + size);
    let ranBetween = 0;
    const other = setInterval(() => {
      ranBetween += 1;
    }, 0);
    const pieces = await copyInPieces(view, step);
    clearInterval(other);
    assert.equal(pieces.length, Math.ceil(size / step), `size ${size}: pieces`);
    for (const piece of pieces) {
      assert.ok(piece.byteLength <= step && piece.buffer.byteLength === piece.byteLength, `size ${size}: own buffers`);
    }
    const copy = joinPieces(pieces);
    assert.deepEqual([...copy], [...view], `size ${size}`);
    backing.fill(0);
    assert.ok(
      copy.every((byte, i) => byte === ((i + 2) * 37 + 11) % 256),
      `size ${size}: kept after the source changed`,
    );
    // Bytes of more than one piece are copied over several turns of the event loop.
    if (size > step) assert.ok(ranBetween > 0, `size ${size}: other work ran between pieces`);
  }
  const plain = new Uint8Array([5, 6, 7]).buffer;
  assert.deepEqual([...joinPieces(await copyInPieces(plain, 2))], [5, 6, 7]);
});

test('the address: doc set or removed, v dropped, fragment dropped, other parameters kept', () => {
  const cases = [
    ['folvopdf://app/editor/', 'abc', '/editor/?doc=abc'],
    ['folvopdf://app/editor/?doc=old&v=3#top', 'new', '/editor/?doc=new'],
    ['folvopdf://app/editor/?v=2&doc=old', null, '/editor/'],
    ['http://127.0.0.1:8000/editor/?lang=es&doc=a', null, '/editor/?lang=es'],
    ['http://127.0.0.1:8000/editor/index.html?doc=a', 'b', '/editor/index.html?doc=b'],
  ];
  for (const [href, id, address] of cases) assert.equal(addressWithDoc(href, id), address, `${href} → ${id}`);
  assert.equal(docParamOf('folvopdf://app/editor/?doc=x1&v=2'), 'x1');
  assert.equal(docParamOf('folvopdf://app/editor/?doc='), null);
  assert.equal(docParamOf('folvopdf://app/editor/'), null);
});

test('the row and dialog texts', () => {
  const when = Date.UTC(2026, 0, 5, 15, 7);
  assert.equal(
    formatDate(when),
    new Intl.DateTimeFormat('es-PE', { dateStyle: 'medium', timeStyle: 'short' }).format(when),
  );
  assert.match(formatDate(when), /2026/);
  const record = (pages, length) => ({ pages, bytes: new Uint8Array(length), updatedAt: when });
  assert.equal(storedDocumentLine(record(1, 2560)), `1 página · 3 KB · ${formatDate(when)}`);
  assert.equal(storedDocumentLine(record(12, 1572864)), `12 páginas · 1.5 MB · ${formatDate(when)}`);
  assert.equal(confirmDeleteText('contrato.pdf'), '¿Borrar contrato.pdf y todo su historial local?');
  assert.equal(
    storageEstimateText({ usage: 2560, quota: 1048576000 }),
    '3 KB usados de 1000.0 MB disponibles para este sitio.',
  );
  for (const estimate of [undefined, {}, { usage: 10 }, { quota: 10 }]) {
    assert.equal(storageEstimateText(estimate), 'El navegador administra el espacio disponible.');
  }
});

test('the stored page within the document', () => {
  const cases = [
    [0, 3, 0],
    [2, 3, 2],
    [7, 3, 2],
    [-1, 3, 0],
    [1.5, 3, 0],
    [undefined, 3, 0],
    ['1', 3, 0],
  ];
  for (const [page, count, index] of cases) assert.equal(storedPageIndex(page, count), index, `${page} of ${count}`);
});

test('the row line reads the size of a summary and the bytes of a whole record alike', () => {
  const record = { id: 'a', name: 'a.pdf', bytes: new Uint8Array(2560), page: 1, pages: 3, createdAt: 1, updatedAt: 2 };
  const { bytes, ...summary } = record;
  assert.equal(storedDocumentLine({ ...summary, size: bytes.byteLength }), storedDocumentLine(record));
  assert.match(storedDocumentLine(record), / · 3 KB · /);
  assert.match(storedDocumentLine({ ...summary }), / · 1 KB · /);
});
