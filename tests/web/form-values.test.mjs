// Form field values: the history commands that put them in place and take them back (typing into
// one field is one step), the library record's text of them (older records have none), and what
// kind of form a document has.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createCommandHistory } from '../../web/editor/core/command-history.js';
import {
  fieldValueCommand,
  fieldValuesOf,
  formKind,
  formValuesText,
  parseFormValues,
  valueChange,
} from '../../web/editor/core/form-values.js';
import { parseAnnotations } from '../../web/editor/library/formats.js';

// A stand-in for the engine's storage: the same put/remove semantics over a Map, driven the way
// the form layer's input events drive it (the storage changes first, the command records it).
function fakeForm(initial = {}) {
  const storage = new Map(Object.entries(initial));
  const history = createCommandHistory();
  let baseline = fieldValuesOf(storage);
  const apply = (entries) => {
    for (const [id, entry] of Object.entries(entries)) {
      if (entry === null) storage.delete(id);
      else storage.set(id, structuredClone(entry));
    }
    baseline = fieldValuesOf(storage);
  };
  return {
    storage,
    history,
    values: () => fieldValuesOf(storage),
    // The user's input: the layer puts `entries` in the storage, then the change is recorded.
    input(entries, mergeKey) {
      for (const [id, entry] of Object.entries(entries)) storage.set(id, entry);
      const after = fieldValuesOf(storage);
      const change = valueChange(baseline, after);
      baseline = after;
      if (change) history.push(fieldValueCommand(change, apply, mergeKey));
    },
  };
}

describe('field value commands', () => {
  test('typing into one field is one step, undone to the value before the first key', async () => {
    const form = fakeForm({ '4R': { value: 'old' } });
    for (const value of ['o', 'ol', 'olé']) form.input({ '4R': { value } }, 'field:4R');
    assert.deepEqual(form.history.counts(), { undo: 1, redo: 0 });
    await form.history.undo();
    assert.deepEqual(form.values(), { '4R': { value: 'old' } });
    await form.history.redo();
    assert.deepEqual(form.values(), { '4R': { value: 'olé' } });
  });

  test('leaving the field ends the step; the next typing is a step of its own', async () => {
    const form = fakeForm();
    form.input({ '4R': { value: 'a' } }, 'field:4R');
    form.history.seal();
    form.input({ '4R': { value: 'ab' } }, 'field:4R');
    assert.equal(form.history.counts().undo, 2);
    await form.history.undo();
    assert.deepEqual(form.values(), { '4R': { value: 'a' } });
    await form.history.undo();
    // Back to the document's own value: the entry is gone from the storage.
    assert.equal(form.storage.has('4R'), false);
  });

  test('a tick, a radio choice and a list choice are one step each; a radio choice changes its group at once', async () => {
    const form = fakeForm({ '21R': { value: true }, '22R': { value: false } });
    form.input({ '6R': { value: true } });
    form.input({ '21R': { value: false }, '22R': { value: true } });
    form.input({ '11R': { value: ['six'] } });
    assert.equal(form.history.counts().undo, 3);
    await form.history.undo();
    assert.equal(form.storage.has('11R'), false);
    await form.history.undo();
    assert.deepEqual(form.values(), { '21R': { value: true }, '22R': { value: false }, '6R': { value: true } });
    await form.history.undo();
    assert.equal(form.storage.has('6R'), false);
  });

  test('typing into another field is another step, and an input that changes nothing is none', () => {
    const form = fakeForm();
    form.input({ '4R': { value: 'x' } }, 'field:4R');
    form.input({ '10R': { value: 'y' } }, 'field:10R');
    form.input({ '10R': { value: 'y' } }, 'field:10R');
    assert.equal(form.history.counts().undo, 2);
  });
});

describe('stored form values', () => {
  test('values read back as they were written; none are no text at all', () => {
    const values = { '4R': { value: 'Łódź Ωmega' }, '6R': { value: true }, '11R': { value: ['six', 'seven'] } };
    assert.deepEqual(parseFormValues(formValuesText(values)), values);
    assert.equal(formValuesText({}), null);
  });

  const unreadable = [
    ['an older record (no text)', undefined],
    ['null', null],
    ['text that is not JSON', '{"4R": '],
    ['a JSON array', '[1, 2]'],
    ['a JSON string', '"4R"'],
  ];
  for (const [name, text] of unreadable) {
    test(`${name} gives no values`, () => assert.deepEqual(parseFormValues(text), {}));
  }

  test('entries that are not plain values, and the engine editor entries, are left out', () => {
    const text = JSON.stringify({
      '4R': { value: 'ok', formattedValue: null },
      '5R': { value: { nested: true } },
      '6R': 'bare',
      '7R': { value: [1, 2] },
      '8R': { other: 1 },
      pdfjs_internal_editor_0: { value: 'x' },
    });
    assert.deepEqual(parseFormValues(text), { '4R': { value: 'ok', formattedValue: null } });
  });

  test('a record with form values still gives the older reader its annotations, and an older record gives the new reader no values', () => {
    const annotations = [{ id: 'a', kind: 'text', page: 0, x: 1, y: 2, text: 'Hola', size: 12, color: '#000000' }];
    const newRecord = { annotations: JSON.stringify(annotations), fields: formValuesText({ '4R': { value: 'v' } }) };
    const oldRecord = { annotations: JSON.stringify(annotations) };
    assert.deepEqual(parseAnnotations(newRecord.annotations), annotations);
    assert.deepEqual(parseFormValues(oldRecord.fields), {});
    assert.deepEqual(parseFormValues(newRecord.fields), { '4R': { value: 'v' } });
  });
});

test('form kind: AcroForm, XFA with its AcroForm fallback, XFA only, none', () => {
  const cases = [
    [{ IsAcroFormPresent: true, IsXFAPresent: false }, 12, 'acroform'],
    [{ IsAcroFormPresent: true, IsXFAPresent: true }, 40, 'hybrid'],
    [{ IsAcroFormPresent: false, IsXFAPresent: true }, 0, 'xfa-only'],
    [{ IsAcroFormPresent: false, IsXFAPresent: false }, 0, 'none'],
    [null, 0, 'none'],
  ];
  for (const [info, count, kind] of cases) assert.equal(formKind(info, count), kind, JSON.stringify(info));
});
