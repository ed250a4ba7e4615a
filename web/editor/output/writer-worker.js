// The writer's thread: flattens the edits into a copy of the working bytes, changes its pages when
// asked, and writes the document out, away from the page's thread; and tells which retyped runs
// a save would draw in their own font. Nothing else runs here, so the
// writer parses and writes in one go instead of yielding between batches of objects.
import { holdsDocument, ownFontNames, writeDocument } from './flatten.js';

const IN_ONE_GO = { parseSpeed: Infinity, objectsPerTick: Infinity };

self.addEventListener('message', ({ data }) => {
  if (data.operation === 'ownfonts') {
    // The page sends the bytes only when this thread has not read its document yet.
    if (!data.bytes && !holdsDocument(data.token)) {
      self.postMessage({ id: data.id, ok: false, needsBytes: true });
      return;
    }
    ownFontNames(data, IN_ONE_GO).then(
      (result) => self.postMessage({ id: data.id, ok: true, ...result }),
      (error) => self.postMessage({ id: data.id, ok: false, message: error?.message ?? String(error) }),
    );
    return;
  }
  writeDocument(data, IN_ONE_GO).then(
    (result) => self.postMessage({ id: data.id, ok: true, ...result }, [result.bytes.buffer]),
    (error) =>
      self.postMessage({
        id: data.id,
        ok: false,
        message: error?.message ?? String(error),
        stack: error?.stack,
        reason: error?.reason,
        part: error?.part,
        character: error?.character,
        detail: error?.detail,
      }),
  );
});
