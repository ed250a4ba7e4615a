// Night reading: the page's drawing with its colours inverted (white paper turns black, black text
// turns white) except where the page paints an image, which keeps its own colours. The engine
// records where it painted each image (`recordImages`); once a drawing is done it is inverted as a
// whole and the image areas are copied back from the drawing as it was.
import { bus } from '../core/event-bus.js';

const STORAGE_KEY = 'folvo:night-reading';

function storedChoice() {
  try {
    return globalThis.localStorage?.getItem(STORAGE_KEY) === 'on';
  } catch {
    return false;
  }
}

let on = storedChoice();

export function nightReading() {
  return on;
}

// Announces `nightreadingchanged` ({ on }); the choice is kept for the next start where the page
// may store it.
export function setNightReading(value) {
  if (on === Boolean(value)) return;
  on = Boolean(value);
  try {
    globalThis.localStorage?.setItem(STORAGE_KEY, on ? 'on' : 'off');
  } catch {
    /* a page that may not store keeps the choice for this start only */
  }
  bus.dispatch('nightreadingchanged', { on });
}

// The parallelogram of each image, as the engine records it: six numbers per image, three corners
// as fractions of the canvas (a corner, then the two corners next to it). Gives canvas pixels,
// four corners each, in order around the shape.
export function imageQuads(coordinates, width, height) {
  const quads = [];
  if (!coordinates) return quads;
  for (let at = 0; at + 5 < coordinates.length; at += 6) {
    const [x0, y0, x1, y1, x2, y2] = Array.from({ length: 6 }, (_, index) => Number(coordinates[at + index]));
    const corner = [x0 * width, y0 * height];
    const along = [x1 * width, y1 * height];
    const across = [x2 * width, y2 * height];
    if (![...corner, ...along, ...across].every(Number.isFinite)) continue;
    const opposite = [along[0] + across[0] - corner[0], along[1] + across[1] - corner[1]];
    quads.push([corner, along, opposite, across]);
  }
  return quads;
}

// Inverts a finished drawing in place, keeping the areas of `coordinates` (the engine's record of
// the page's images) as they were drawn.
export function invertKeepingImages(canvas, coordinates) {
  const context = canvas.getContext('2d');
  if (!context || canvas.width === 0 || canvas.height === 0) return;
  const quads = imageQuads(coordinates, canvas.width, canvas.height);
  let original = null;
  if (quads.length > 0) {
    original = document.createElement('canvas');
    original.width = canvas.width;
    original.height = canvas.height;
    original.getContext('2d')?.drawImage(canvas, 0, 0);
  }
  context.save();
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.filter = 'none';
  context.globalAlpha = 1;
  // White, drawn as a difference, turns every colour into its complement.
  context.globalCompositeOperation = 'difference';
  context.fillStyle = '#fff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.globalCompositeOperation = 'source-over';
  if (original) {
    context.beginPath();
    for (const [first, ...rest] of quads) {
      context.moveTo(first[0], first[1]);
      for (const [x, y] of rest) context.lineTo(x, y);
      context.closePath();
    }
    context.clip();
    context.drawImage(original, 0, 0);
    original.width = 0;
    original.height = 0;
  }
  context.restore();
}
