// The command history as sequences: what is done, undone and redone, merged, bounded and dropped.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createCommandHistory } from '../../web/editor/core/command-history.js';

// A history over a list of values: each command appends its value; undo takes it away.
function world(options) {
  const values = [];
  const changes = [];
  const history = createCommandHistory({ ...options, onChange: (state) => changes.push(state) });
  const command = (value, extra = {}) => ({
    label: `add ${value}`,
    run: () => values.push(value),
    undo: () => values.splice(values.lastIndexOf(value), 1),
    ...extra,
  });
  // Typing: replaces the last value; merges with the previous typing of the same field.
  const typing = (field, from, to) => ({
    label: `type ${to}`,
    mergeKey: field,
    from,
    to,
    run: () => (values[values.length - 1] = to),
    undo: () => (values[values.length - 1] = from),
    merge(next) {
      return typing(field, this.from, next.to);
    },
  });
  return { values, changes, history, command, typing };
}

describe('the command history', () => {
  const cases = [
    { name: 'undo takes back the latest command', seq: ['a', 'b', 'undo'], values: ['a'], counts: [1, 1] },
    { name: 'redo brings it back', seq: ['a', 'b', 'undo', 'redo'], values: ['a', 'b'], counts: [2, 0] },
    {
      name: 'undone in reverse order, redone in order',
      seq: ['a', 'b', 'c', 'undo', 'undo', 'redo'],
      values: ['a', 'b'],
      counts: [2, 1],
    },
    {
      name: 'a new command drops what was undone',
      seq: ['a', 'b', 'undo', 'c', 'redo'],
      values: ['a', 'c'],
      counts: [2, 0],
    },
    { name: 'undo and redo of nothing do nothing', seq: ['undo', 'redo'], values: [], counts: [0, 0] },
    { name: 'clearing forgets both ways', seq: ['a', 'b', 'undo', 'clear', 'undo'], values: ['a'], counts: [0, 0] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { values, history, command } = world();
      for (const step of c.seq) {
        if (step === 'undo' || step === 'redo') await history[step]();
        else if (step === 'clear') history.clear();
        else history.execute(command(step));
      }
      assert.deepEqual(values, c.values);
      const { undo, redo } = history.counts();
      assert.deepEqual([undo, redo], c.counts);
    });
  }

  test('typing in one field merges into one step; a sealed step or another field does not merge', async () => {
    const { values, history, command, typing } = world();
    history.execute(command(''));
    history.execute(typing('text', '', 'h'));
    history.execute(typing('text', 'h', 'ho'));
    history.execute(typing('text', 'ho', 'hola'));
    assert.deepEqual(history.counts(), { undo: 2, redo: 0 });
    history.seal();
    history.execute(typing('text', 'hola', 'hola!'));
    history.execute(typing('size', 'hola!', 'HOLA!'));
    assert.deepEqual(history.counts(), { undo: 4, redo: 0 });
    await history.undo();
    await history.undo();
    assert.deepEqual(values, ['hola']);
    await history.undo();
    assert.deepEqual(values, ['']);
  });

  test('a withdrawn field leaves no step; only the latest command, and only by its key, is withdrawn', async () => {
    const { values, history, command, typing } = world();
    history.execute(command('a'));
    history.execute(typing('text', 'a', 'ab'));
    assert.equal(history.withdraw('size'), false);
    assert.equal(history.withdraw(undefined), false);
    assert.deepEqual(history.counts(), { undo: 2, redo: 0 });
    // The field put its value back itself; withdrawing only forgets the step.
    values[values.length - 1] = 'a';
    assert.equal(history.withdraw('text'), true);
    assert.deepEqual(history.counts(), { undo: 1, redo: 0 });
    // A command of another field after it: nothing to withdraw.
    history.execute(typing('text', 'a', 'ax'));
    history.execute(command('b'));
    assert.equal(history.withdraw('text'), false);
    await history.undo();
    await history.undo();
    assert.deepEqual(values, ['a']);
  });

  test('the stack keeps the latest commands within its count and weight limits', async () => {
    const { values, history, command } = world({ limit: 3, weightLimit: 100 });
    for (const value of ['a', 'b', 'c', 'd']) history.execute(command(value));
    assert.deepEqual(history.counts(), { undo: 3, redo: 0 });
    // Two heavy commands do not fit together: the older goes, with everything before it.
    history.execute(command('big1', { weight: 60 }));
    history.execute(command('big2', { weight: 60 }));
    assert.deepEqual(history.counts(), { undo: 1, redo: 0 });
    await history.undo();
    await history.undo();
    assert.deepEqual(values, ['a', 'b', 'c', 'd', 'big1']);
    // One command heavier than the limit is still kept (it is the only way back).
    history.execute(command('huge', { weight: 500 }));
    assert.deepEqual(history.counts(), { undo: 1, redo: 0 });
  });

  test('asynchronous steps do not overlap, and a failed step is dropped rather than repeated', async () => {
    const { values, history, command } = world();
    let release;
    const slow = command('slow', {
      undo: () =>
        new Promise((resolve) => {
          release = () => {
            values.pop();
            resolve();
          };
        }),
    });
    history.execute(command('a'));
    history.execute(slow);
    const first = history.undo();
    assert.equal(history.canUndo(), false);
    assert.equal(await history.undo(), null, 'a second undo while one runs does nothing');
    release();
    assert.equal(await first, slow);
    assert.deepEqual(values, ['a']);

    history.execute(command('b', { undo: () => Promise.reject(new Error('cannot')) }));
    const error = console.error;
    console.error = () => {};
    try {
      assert.equal(await history.undo(), null);
    } finally {
      console.error = error;
    }
    assert.deepEqual(values, ['a', 'b']);
    assert.deepEqual(history.counts(), { undo: 1, redo: 0 });
  });

  test('a command whose change fails is not recorded', async () => {
    const { history, command } = world();
    await assert.rejects(history.execute(command('x', { run: () => Promise.reject(new Error('no')) })));
    assert.deepEqual(history.counts(), { undo: 0, redo: 0 });
  });

  test('every change of the stacks is told, with whether undo and redo can be done', async () => {
    const { history, command, changes } = world();
    history.execute(command('a'));
    await history.undo();
    await history.redo();
    history.clear();
    assert.deepEqual(
      changes.map(({ canUndo, canRedo }) => [canUndo, canRedo]),
      [
        [true, false],
        [false, true],
        [true, false],
        [false, false],
      ],
    );
  });
});
