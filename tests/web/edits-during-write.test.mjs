// Edits made while a copy or a page operation is written: the write runs again when they changed
// under it, and those made after its last run are carried onto its result.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { editsMadeDuring, writeUntilUnchanged } from '../../web/editor/core/edits-during-write.js';

const edit = (id, page) => ({ id, kind: 'text', page, text: id });

describe('writing while the user edits', () => {
  // `changes[n]`: the state the user leaves during run n (undefined: no change).
  const cases = [
    { name: 'no edit meanwhile: one run', changes: [], runs: 1, state: 'a' },
    { name: 'an edit during the first run: a second run takes it', changes: ['ab'], runs: 2, state: 'ab' },
    { name: 'edits during two runs: three runs', changes: ['ab', 'abc'], runs: 3, state: 'abc' },
    { name: 'edits during every run: it stops at the fourth', changes: ['1', '2', '3', '4', '5'], runs: 4, state: '3' },
    { name: 'another document put in place: no further run', changes: [null], runs: 1, state: 'a' },
  ];
  for (const { name, changes, runs, state } of cases) {
    test(name, async () => {
      let current = 'a';
      const written = [];
      const outcome = await writeUntilUnchanged(
        async () => {
          const took = current;
          await new Promise((resolve) => setImmediate(resolve));
          if (changes[written.length] !== undefined) current = changes[written.length];
          written.push(took);
          return `copy of ${took}`;
        },
        () => current,
      );
      assert.equal(written.length, runs);
      assert.deepEqual(outcome, { result: `copy of ${state}`, state });
    });
  }
});

describe('edits carried over a page operation', () => {
  const baked = [edit('a', 0), edit('b', 2)];
  const cases = [
    { name: 'nothing new', latest: baked, deleted: null, carried: [] },
    {
      name: 'a new edit after an append stays on its page',
      latest: [...baked, edit('n', 1)],
      deleted: null,
      carried: [edit('n', 1)],
    },
    {
      name: 'deleting page 2: an edit before it stays, one on it goes, one after it moves up',
      latest: [...baked, edit('x', 0), edit('y', 1), edit('z', 3)],
      change: { deleted: 1 },
      carried: [edit('x', 0), edit('z', 2)],
    },
    {
      name: 'deleting page 1: the edits of every later page move up',
      latest: [...baked, edit('x', 0), edit('y', 1)],
      change: { deleted: 0 },
      carried: [edit('y', 0)],
    },
    {
      name: 'a blank page put in before page 2: an edit before it stays, those from there on move down one',
      latest: [...baked, edit('x', 0), edit('y', 1), edit('z', 3)],
      change: { inserted: 1, count: 1 },
      carried: [edit('x', 0), edit('y', 2), edit('z', 4)],
    },
    {
      name: 'three pages of another PDF put in at the start: every edit moves down three',
      latest: [...baked, edit('x', 0), edit('y', 2)],
      change: { inserted: 0, count: 3 },
      carried: [edit('x', 3), edit('y', 5)],
    },
    {
      name: 'pages put in after the last page: no edit moves',
      latest: [...baked, edit('x', 3)],
      change: { inserted: 4, count: 2 },
      carried: [edit('x', 3)],
    },
    // Painted into the result already, even if changed since (it cannot be taken out of the page).
    {
      name: 'a painted edit changed afterwards is not doubled',
      latest: [{ ...edit('a', 0), text: 'new' }],
      change: { inserted: 0, count: 1 },
      carried: [],
    },
  ];
  for (const { name, latest, change, carried } of cases) {
    test(name, () => {
      assert.deepEqual(editsMadeDuring(latest, baked, change), carried);
    });
  }
});
