// Byte buffers. No DOM here.

// The bytes of `pieces` (Uint8Arrays) one after another in one new buffer.
export function concatBytes(pieces) {
  const joined = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.byteLength, 0));
  let at = 0;
  for (const piece of pieces) {
    joined.set(piece, at);
    at += piece.byteLength;
  }
  return joined;
}
