// Saving a filled form as the editor does (the engine writes the values in, then the writer makes
// the copy, with the fields live or flattened), checked by readers independent of both: qpdf's
// field values and poppler's text.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { writeDocument } from '../../web/editor/output/flatten.js';
import { corpusPath, needsCorpus } from '../e2e/harness.mjs';
import { pageText, qpdfCheck, withFile } from './flatten-reader.mjs';

// The engine build for Node needs these of newer Node versions (the web views have them).
ArrayBuffer.prototype.transferToFixedLength ??= function transferToFixedLength(length) {
  return this.slice(0, length ?? this.byteLength);
};
Promise.withResolvers ??= function withResolvers() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
};
const engine = await import('pdfjs-dist/legacy/build/pdf.mjs');

const FIELD_TYPES = '66_form__field-types.pdf';

// What the form layer stores for the user's input on that form: a text in two fields, a tick, a
// radio choice (the group's widgets each) and a list choice.
const FILLED = {
  '4R': { value: 'Łódź Ωmega' },
  '10R': { value: 'Niño 42' },
  '6R': { value: true },
  '21R': { value: false },
  '22R': { value: true },
  '23R': { value: false },
  '11R': { value: ['six'] },
};

async function filledBytes(path, entries) {
  const task = engine.getDocument({
    data: new Uint8Array(readFileSync(path)),
    verbosity: 0,
    // The editor gives the engine the same data (pdf-engine.js): the fonts that draw the values.
    standardFontDataUrl: fileURLToPath(new URL('../../node_modules/pdfjs-dist/standard_fonts/', import.meta.url)),
  });
  const pdfDocument = await task.promise;
  try {
    for (const [id, entry] of Object.entries(entries)) pdfDocument.annotationStorage.setValue(id, entry);
    return await pdfDocument.saveDocument();
  } finally {
    await task.destroy();
  }
}

// Field name → value as qpdf reads them (text values as "u:…", names as "/…").
function qpdfFields(bytes) {
  return withFile(bytes, (path) => {
    const json = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', path], { encoding: 'utf8' }));
    const values = {};
    for (const field of json.acroform.fields) values[field.fullname] = field.value;
    return values;
  });
}

describe('a filled form saved', needsCorpus, () => {
  test('as a rewrite keeps live fields holding every value', async () => {
    const filled = await filledBytes(corpusPath(FIELD_TYPES), FILLED);
    const { bytes } = await writeDocument({ bytes: filled, edits: [] });
    const fields = qpdfFields(bytes);
    assert.equal(fields.text, 'u:Łódź Ωmega');
    assert.equal(fields.text2, 'u:Niño 42');
    assert.equal(fields.checkbox1, '/Yes');
    assert.equal(fields.r1, '/2');
    assert.deepEqual([fields.list1].flat(), ['u:six']);
    // Their appearances carry the values, so readers that draw them show them.
    assert.match(
      withFile(bytes, (path) => pageText(path, 1)),
      /Niño 42/,
    );
  });

  test('flattened, has no fields left and shows the values on the page', async () => {
    const filled = await filledBytes(corpusPath(FIELD_TYPES), FILLED);
    const { bytes } = await writeDocument({ bytes: filled, edits: [], flattenFields: true });
    assert.deepEqual(qpdfFields(bytes), {});
    const text = withFile(bytes, (path) => pageText(path, 1));
    assert.match(text, /Niño 42/);
    assert.match(text, /six/);
  });

  test('the engine writes the values as an update after the original bytes, which stay as they were', async () => {
    const original = readFileSync(corpusPath(FIELD_TYPES));
    const filled = await filledBytes(corpusPath(FIELD_TYPES), FILLED);
    assert.ok(filled.length > original.length);
    assert.equal(Buffer.compare(Buffer.from(filled.subarray(0, original.length)), original), 0);
  });
});

// Every form of the corpus, and a damaged one (two fields sharing one unnamed dictionary), is
// written with its form flattened: the copy reads clean and has no fields left.
const FORMS = [
  '23_pathological__shared-unnamed-field.pdf',
  '64_form__form-filled-by-acrobat.pdf',
  '66_form__field-types.pdf',
  '67_form__fancy_fields.pdf',
  '68_form__with_combed_fields.pdf',
  '69_form-xfa__with_xfa_fields.pdf',
  '70_form__fieldWithUtf16Names.pdf',
  '72_form-incremental__prefilled_f1040.pdf',
];

describe('flattening the corpus forms', needsCorpus, () => {
  for (const name of FORMS) {
    test(name, async () => {
      const { bytes } = await writeDocument({ bytes: readFileSync(corpusPath(name)), edits: [], flattenFields: true });
      withFile(bytes, (path) => assert.ok(qpdfCheck(path).ok));
      assert.deepEqual(qpdfFields(bytes), {});
    });
  }
});
