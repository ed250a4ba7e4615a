import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  changeCount,
  detailPageText,
  documentMetaText,
  fileNameOfPath,
  fontSizeForInspector,
  isPdfName,
  saveFailureText,
  thumbnailLabel,
  zoomText,
} from '../../web/editor/core/texts.js';
import { blankFailureStatus, blankFailureText } from '../../web/editor/core/page-texts.js';

test('header texts: page count with singular or plural, size in MB with two decimals', () => {
  assert.equal(documentMetaText(1, 52429), '1 página · 0.05 MB');
  assert.equal(documentMetaText(2, 1048576), '2 páginas · 1.00 MB');
  assert.equal(documentMetaText(0, 315), '0 páginas · 0.00 MB');
  assert.equal(documentMetaText(206, 4019135), '206 páginas · 3.83 MB');
});

test('readouts and labels', () => {
  assert.deepEqual([0.6, 0.7000000000000001, 1, 1.2999999999999998, 2].map(zoomText), [
    '60%',
    '70%',
    '100%',
    '130%',
    '200%',
  ]);
  assert.equal(detailPageText(6, 120), '7 de 120');
  assert.deepEqual([0, 6, 9, 99, 119].map(thumbnailLabel), ['01', '07', '10', '100', '120']);
  assert.deepEqual([2, 7.5, 12.4, 60, 48.6].map(fontSizeForInspector), [8, 8, 12, 48, 48]);
});

test('names: the extension check ignores case; paths split at either separator', () => {
  const names = [
    ['informe.pdf', true],
    ['INFORME.PDF', true],
    ['a.Pdf', true],
    ['informe.pdf.txt', false],
    ['pdf', false],
    ['.pdfx', false],
  ];
  for (const [name, ok] of names) assert.equal(isPdfName(name), ok, name);
  assert.equal(fileNameOfPath('/home/ana/Documentos/contrato.pdf'), 'contrato.pdf');
  assert.equal(fileNameOfPath('C:\\Users\\ana\\contrato final.pdf'), 'contrato final.pdf');
  assert.equal(fileNameOfPath('/mixed\\dir/x.pdf'), 'x.pdf');
});

test('pending replacements are not changes', () => {
  assert.equal(
    changeCount([
      { kind: 'replacement', dirty: false },
      { kind: 'replacement', dirty: true },
      { kind: 'highlight' },
      { kind: 'stroke' },
      { kind: 'text' },
    ]),
    4,
  );
  assert.equal(changeCount([]), 0);
});

test('a failed save blames the added characters only when they are the cause', () => {
  const characters = saveFailureText('characters');
  assert.match(characters, /caracteres no compatibles/);
  const others = [undefined, 'structure', 'password', 'toString', '__proto__'].map(saveFailureText);
  for (const text of others) assert.notEqual(text, characters);
  assert.equal(new Set(others.slice(0, 3)).size, 3, 'each known cause has its own text');
  assert.deepEqual(others.slice(3), [others[0], others[0]]);
});

test('a failed blank page says why, in the toast and the status, when the writer knows', () => {
  const known = ['characters', 'structure', 'password', 'wrong-password', 'encryption', 'permission'];
  const unknown = [undefined, 'toString', '__proto__'];
  for (const say of [blankFailureText, blankFailureStatus]) {
    const texts = known.map(say);
    const plain = say(undefined);
    assert.equal(new Set(texts).size, known.length, 'each known cause has its own text');
    for (const text of texts) assert.ok(text.startsWith(plain) && text.length > plain.length, text);
    assert.deepEqual(unknown.map(say), [plain, plain, plain]);
  }
  assert.match(blankFailureText('password'), /contraseña/);
  assert.match(blankFailureStatus('characters'), /caracteres no compatibles/);
});
