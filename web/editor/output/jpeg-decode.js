// Decoding a JPEG to its samples where the writer runs (a worker or the page): the engine's own
// decoder through createImageBitmap, without colour conversion, drawn into an OffscreenCanvas.
// Gives { width, height, data } (RGBA, 8 bits each), or null where neither is at hand.
export async function decodeJpeg(bytes) {
  const scope = globalThis;
  if (typeof scope.createImageBitmap !== 'function' || typeof scope.OffscreenCanvas !== 'function') return null;
  const bitmap = await scope.createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }), {
    colorSpaceConversion: 'none',
    premultiplyAlpha: 'none',
  });
  try {
    const canvas = new scope.OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    return { width: bitmap.width, height: bitmap.height, data };
  } finally {
    bitmap.close?.();
  }
}
