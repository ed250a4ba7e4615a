// A large file read from the shell in pieces, while the engine already reads from it: the whole
// file is read from its start, one piece after another, into one buffer (the document's bytes,
// for saving and the library), and any range the engine asks for ahead of that reading is read
// on its own at once. So the first page of a large file appears about as soon as that of a small
// one, instead of after the whole file has crossed the bridge.

// Pieces of the whole read. Each is one bridge call; larger pieces cross the bridge a little
// faster, smaller ones leave room sooner for the ranges the engine waits for. A range the engine
// asks for goes first: the next piece waits until no range is being read.
export const PIECE_BYTES = 4 * 1024 * 1024;

// Files up to this size are read whole in one call, as before: reading them in pieces gains
// nothing a user could see.
export const SMALL_FILE_BYTES = 8 * 1024 * 1024;

export class FileChangedError extends Error {
  constructor() {
    super('The file changed while it was being read');
    this.name = 'FileChangedError';
  }
}

// `size`: the file's size when it was opened. `readRange(offset, length)`: gives the bytes at
// `offset`, as many as the file has up to `length` (a Uint8Array of its own). The whole read
// starts at once, or with `startReading()` when `waitForStart` is true (an opening starts it once
// the first page is on show: the bridge and the page's thread are the first page's until then).
// Gives { size, bytes, complete, read(begin, end), onPiece(listener), onProgress(listener),
// startReading(), stop() }:
// - `bytes`: the buffer the whole file is read into; complete once `complete` resolves. It is
//   empty until the whole read starts: making room for a large file costs a fraction of a second
//   per hundred megabytes, which the first page need not wait for. (It is a view that follows its
//   buffer as it grows, so that it can be handed out at once as the document's bytes.)
// - `complete`: resolves with `bytes`; rejects when a read fails, the file turns out shorter
//   than its size (FileChangedError) or `stop` was called.
// - `read(begin, end)`: gives the bytes [begin, end), from the buffer when they are in it already.
// - `onPiece(listener)`: calls `listener(chunk)` with the file's bytes in order from its start,
//   each chunk a copy of its own: what has been read so far at once, then each piece as it comes.
// - `onProgress(listener)`: calls `listener(read)` with the bytes read in order so far, after each
//   piece.
export function createFileSource({ size, readRange, pieceBytes = PIECE_BYTES, waitForStart = false }) {
  const buffer = new ArrayBuffer(0, { maxByteLength: size });
  const bytes = new Uint8Array(buffer);
  let loaded = 0;
  let stopped = false;
  // Ranges being read, and what the whole read waits on while there are any.
  let rangesInFlight = 0;
  let rangesDone = null;
  let stop = null;
  let start = null;
  const started = new Promise((resolve) => {
    start = resolve;
  });
  if (!waitForStart) start();
  const listeners = new Set();
  const progressListeners = new Set();
  const stopping = new Promise((_, reject) => {
    stop = reject;
  });
  stopping.catch(() => {});

  async function readExactly(offset, length) {
    const chunk = await Promise.race([readRange(offset, length), stopping]);
    if (chunk.byteLength !== length) throw new FileChangedError();
    return chunk;
  }

  async function readAhead(offset, length) {
    rangesInFlight += 1;
    try {
      return await readExactly(offset, length);
    } finally {
      rangesInFlight -= 1;
      if (rangesInFlight === 0 && rangesDone) {
        rangesDone.resolve();
        rangesDone = null;
      }
    }
  }

  const complete = (async () => {
    // Yields at least once, so that listeners and the first ranges come in before the first piece.
    await Promise.race([started, stopping]);
    if (!stopped) buffer.resize(size);
    while (loaded < size) {
      while (rangesInFlight > 0 && !stopped) {
        if (!rangesDone) {
          let resolve = null;
          const promise = new Promise((done) => {
            resolve = done;
          });
          rangesDone = { promise, resolve };
        }
        await Promise.race([rangesDone.promise, stopping]);
      }
      if (stopped) throw new Error('Reading stopped');
      const length = Math.min(pieceBytes, size - loaded);
      const chunk = await readExactly(loaded, length);
      bytes.set(chunk, loaded);
      loaded += length;
      for (const listener of listeners) listener(chunk.slice());
      for (const listener of progressListeners) listener(loaded);
    }
    return bytes;
  })();
  complete.catch(() => {});

  return {
    size,
    bytes,
    complete,
    read(begin, end) {
      const last = Math.min(end, size);
      if (begin >= last) return Promise.resolve(new Uint8Array(0));
      if (last <= loaded) return Promise.resolve(bytes.slice(begin, last));
      return readAhead(begin, last - begin);
    },
    startReading() {
      start();
    },
    onProgress(listener) {
      progressListeners.add(listener);
    },
    onPiece(listener) {
      if (loaded > 0) listener(bytes.slice(0, loaded));
      listeners.add(listener);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      listeners.clear();
      progressListeners.clear();
      stop(new Error('Reading stopped'));
    },
  };
}
