import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FileChangedError, createFileSource } from '../../web/editor/document/file-source.js';

const content = Uint8Array.from({ length: 1000 }, (_, i) => (i * 7) % 251);

// A file behind a bridge: each read is recorded and answered when `answer` lets it (at once by
// default), with the bytes the file has then.
function fakeFile(file = content) {
  const reads = [];
  let held = null;
  const readRange = (offset, length) => {
    reads.push([offset, length]);
    const give = () => file.slice(offset, offset + length);
    if (!held) return Promise.resolve(give());
    return new Promise((resolve) => held.push(() => resolve(give())));
  };
  return {
    reads,
    readRange,
    hold() {
      held = [];
    },
    release() {
      const waiting = held;
      held = null;
      for (const answer of waiting) answer();
    },
  };
}

describe('a file read in pieces', () => {
  const sizes = [
    { name: 'pieces that divide the file', size: 1000, piece: 250, reads: 4 },
    { name: 'a last piece that is shorter', size: 1000, piece: 300, reads: 4 },
    { name: 'one piece larger than the file', size: 1000, piece: 4096, reads: 1 },
    { name: 'an empty file', size: 0, piece: 300, reads: 0 },
  ];
  for (const { name, size, piece, reads } of sizes) {
    test(`is whole, in order, with ${name}`, async () => {
      const file = fakeFile(content.slice(0, size));
      const source = createFileSource({ size, readRange: file.readRange, pieceBytes: piece });
      const chunks = [];
      const progress = [];
      source.onPiece((chunk) => chunks.push(chunk));
      source.onProgress((read) => progress.push(read));
      const bytes = await source.complete;
      assert.deepEqual(
        progress,
        chunks.map((_, i) => Math.min(size, (i + 1) * piece)),
      );
      assert.equal(bytes, source.bytes);
      assert.deepEqual(bytes, content.slice(0, size));
      assert.equal(file.reads.length, reads);
      // The listener saw the whole file in order, each chunk its own copy.
      const joined = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.byteLength, 0));
      chunks.reduce((at, chunk) => (joined.set(chunk, at), at + chunk.byteLength), 0);
      assert.deepEqual(joined, content.slice(0, size));
      for (const chunk of chunks) assert.notEqual(chunk.buffer, bytes.buffer);
    });
  }

  test('a listener that comes late first gets what was read so far', async () => {
    const file = fakeFile();
    const source = createFileSource({ size: 1000, readRange: file.readRange, pieceBytes: 400 });
    await source.complete;
    const chunks = [];
    source.onPiece((chunk) => chunks.push(chunk));
    assert.deepEqual(chunks, [content]);
  });

  test('ranges ahead of the reading are read on their own; behind it, from the buffer', async () => {
    const file = fakeFile();
    file.hold();
    const source = createFileSource({ size: 1000, readRange: file.readRange, pieceBytes: 500 });
    const tail = source.read(900, 1200);
    await Promise.resolve();
    file.release();
    assert.deepEqual(await tail, content.slice(900, 1000));
    await source.complete;
    const readsBefore = file.reads.length;
    assert.deepEqual(await source.read(100, 200), content.slice(100, 200));
    assert.deepEqual(await source.read(1000, 1100), new Uint8Array(0));
    assert.equal(file.reads.length, readsBefore, 'read from the buffer');
    assert.deepEqual(file.reads, [
      [900, 100],
      [0, 500],
      [500, 500],
    ]);
  });

  test('a file shorter than its size fails the reading and the ranges past its end', async () => {
    const file = fakeFile(content.slice(0, 700));
    const source = createFileSource({ size: 1000, readRange: file.readRange, pieceBytes: 400 });
    await assert.rejects(source.read(600, 800), FileChangedError);
    await assert.rejects(source.complete, FileChangedError);
  });

  test('a failed read fails the reading', async () => {
    const source = createFileSource({
      size: 1000,
      readRange: () => Promise.reject(new Error('failed to read file')),
      pieceBytes: 400,
    });
    await assert.rejects(source.complete, /failed to read file/);
  });

  test('stopping ends the reading and the ranges waited for, and no more reads start', async () => {
    const file = fakeFile();
    file.hold();
    const source = createFileSource({ size: 1000, readRange: file.readRange, pieceBytes: 100 });
    const chunks = [];
    source.onPiece((chunk) => chunks.push(chunk));
    const range = source.read(500, 600);
    await Promise.resolve();
    source.stop();
    await assert.rejects(source.complete, /stopped/);
    await assert.rejects(range, /stopped/);
    file.release();
    await new Promise((resolve) => setTimeout(resolve, 10));
    assert.deepEqual(chunks, []);
    // The range came first; the whole read was still waiting for it.
    assert.deepEqual(file.reads, [[500, 100]]);
  });

  test('waiting for its start, only ranges are read until startReading', async () => {
    const file = fakeFile();
    const source = createFileSource({ size: 1000, readRange: file.readRange, pieceBytes: 500, waitForStart: true });
    assert.deepEqual(await source.read(100, 200), content.slice(100, 200));
    await new Promise((resolve) => setTimeout(resolve, 5));
    assert.deepEqual(file.reads, [[100, 100]]);
    source.startReading();
    assert.deepEqual(await source.complete, content);
    assert.deepEqual(file.reads.slice(1), [
      [0, 500],
      [500, 500],
    ]);
  });

  test('a range asked for goes first: the next piece waits until no range is being read', async () => {
    // Each read waits until the test answers it.
    const waiting = new Map();
    const reads = [];
    const readRange = (offset, length) => {
      reads.push([offset, length]);
      return new Promise((resolve) => waiting.set(offset, () => resolve(content.slice(offset, offset + length))));
    };
    const answer = (offset) => {
      waiting.get(offset)();
      waiting.delete(offset);
    };
    const settle = () => new Promise((resolve) => setTimeout(resolve, 5));
    const source = createFileSource({ size: 1000, readRange, pieceBytes: 250 });
    await settle();
    assert.deepEqual(reads, [[0, 250]]);
    // Two ranges while the first piece is being read: no piece starts until both are done.
    const first = source.read(600, 700);
    const second = source.read(900, 1000);
    answer(0);
    await settle();
    answer(600);
    await settle();
    assert.deepEqual(reads, [
      [0, 250],
      [600, 100],
      [900, 100],
    ]);
    answer(900);
    assert.deepEqual(await Promise.all([first, second]), [content.slice(600, 700), content.slice(900, 1000)]);
    await settle();
    assert.deepEqual(reads.at(-1), [250, 250]);
    for (const offset of [250, 500, 750]) {
      answer(offset);
      await settle();
    }
    assert.deepEqual(await source.complete, content);
  });
});
