// Pure page geometry shared by rendering, the overlay layers and pointer conversion.
// Edit coordinates are PDF units from the lower-left corner of the page's view box, y upwards,
// always in the page's unrotated space; a page's own rotation only changes how it is shown.

// From a tenth (a poster's whole sheet) to eight times (a footnote in small print); steps of 0.1
// up to 2, then of 0.5.
export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 8;
export const ZOOM_STEP = 0.1;
const WIDE_ZOOM_FROM = 2;
const WIDE_ZOOM_STEP = 0.5;

export function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// Fit-width scale: the workspace's inner width less 72 px, kept within 320…920 px, over the
// page's width at scale 1.
export function fitScale(workspaceWidth, pageWidthAtScale1) {
  return clamp(workspaceWidth - 72, 320, 920) / pageWidthAtScale1;
}

export function pixelRatio(devicePixelRatio, cap) {
  return Math.min(devicePixelRatio || 1, cap);
}

// Steps of 0.1 carry binary rounding noise (1 − 4 × 0.1 = 0.6000000000000001): a zoom within
// that noise of a limit counts as having reached it, so the button turns off when the readout
// first shows the limit.
const ZOOM_NOISE = 1e-9;

export function atMinZoom(zoom) {
  return zoom <= MIN_ZOOM + ZOOM_NOISE;
}

export function atMaxZoom(zoom) {
  return zoom >= MAX_ZOOM - ZOOM_NOISE;
}

// Steps add no binary noise beyond a millionth, so many of them land exactly on round zooms.
function roundZoom(zoom) {
  return Math.round(zoom * 1e6) / 1e6;
}

export function zoomIn(zoom) {
  const step = zoom >= WIDE_ZOOM_FROM - ZOOM_NOISE ? WIDE_ZOOM_STEP : ZOOM_STEP;
  return Math.min(MAX_ZOOM, roundZoom(zoom + step));
}

export function zoomOut(zoom) {
  const step = zoom > WIDE_ZOOM_FROM + ZOOM_NOISE ? WIDE_ZOOM_STEP : ZOOM_STEP;
  return Math.max(MIN_ZOOM, roundZoom(zoom - step));
}

export function clampZoom(zoom) {
  return clamp(zoom, MIN_ZOOM, MAX_ZOOM);
}

// The zoom at which the page (`page`: its size in CSS px at scale 1, as shown) fills the room
// the view gives it (`room`: width and height in CSS px): across its width ("width") or whole
// ("page"). Zooms are relative to fitScale, which depends on the workspace's width.
export function fitZoom(kind, room, page, workspaceWidth) {
  const base = fitScale(workspaceWidth, page.width);
  const across = room.width / page.width;
  const scale = kind === 'page' ? Math.min(across, room.height / page.height) : across;
  return clampZoom(scale / base);
}

// The device pixel ratio a page is drawn with: no more than `maxPixels` canvas pixels in all
// (engines refuse or fail on larger canvases, and a zoomed poster would take gigabytes), so a
// page zoomed far in is drawn at a lower resolution and shown enlarged.
export const MAX_CANVAS_PIXELS = 2 ** 25;

export function canvasRatio(ratio, width, height, maxPixels = MAX_CANVAS_PIXELS) {
  const area = width * height * ratio * ratio;
  if (area <= maxPixels || area === 0) return ratio;
  return ratio * Math.sqrt(maxPixels / area);
}

export function clampPageIndex(index, pageCount) {
  return clamp(index, 0, pageCount - 1);
}

// The page index that the page field asks for, or null when its text is not a number.
// An empty field means page 0 (the first); a fractional number goes to the nearest whole page.
export function pageIndexFromField(text, pageCount) {
  const trimmed = String(text).trim();
  const number = trimmed === '' ? 0 : Number(trimmed);
  if (!Number.isFinite(number)) return null;
  return clampPageIndex(Math.round(number) - 1, pageCount);
}

export function normaliseRotation(degrees) {
  return (((Math.round((degrees || 0) / 90) * 90) % 360) + 360) % 360;
}

// Percent box of an overlay element inside a layer that spans the unrotated page.
export function overlayBox({ x, top, width, height }, pageSize) {
  const box = {
    left: (x / pageSize.x) * 100,
    top: ((pageSize.y - top) / pageSize.y) * 100,
  };
  if (width !== undefined) box.width = (width / pageSize.x) * 100;
  if (height !== undefined) box.height = (height / pageSize.y) * 100;
  return box;
}

// Upper edge of a text line whose baseline is at `y`.
export function textTop(y, size) {
  return y + 0.9 * size;
}

// CSS transform that lays a layer of the unrotated page size (width × height CSS px, origin at
// its top-left corner) over the page as shown with the given clockwise rotation.
export function layerTransform(rotation, width, height) {
  switch (normaliseRotation(rotation)) {
    case 90:
      return `translate(${height}px, 0px) rotate(90deg)`;
    case 180:
      return `translate(${width}px, ${height}px) rotate(180deg)`;
    case 270:
      return `translate(0px, ${width}px) rotate(270deg)`;
    default:
      return '';
  }
}

// Pointer position → PDF point. `box` is the shown page's box on screen (left, top, width,
// height); null when the pointer lies outside it (its edges count as inside).
export function pointerToPdf(clientX, clientY, box, pageSize, rotation) {
  if (clientX < box.left || clientX > box.left + box.width || clientY < box.top || clientY > box.top + box.height)
    return null;
  const fx = (clientX - box.left) / box.width;
  const fy = (clientY - box.top) / box.height;
  let u;
  let v; // fractions across and down the unrotated page
  switch (normaliseRotation(rotation)) {
    case 90:
      u = fy;
      v = 1 - fx;
      break;
    case 180:
      u = 1 - fx;
      v = 1 - fy;
      break;
    case 270:
      u = 1 - fy;
      v = fx;
      break;
    default:
      u = fx;
      v = fy;
  }
  return { x: u * pageSize.x, y: pageSize.y - v * pageSize.y };
}

// Zoom anchoring. A zoom changes the page's size on screen; the point of the page under the
// anchor (the pointer, or the top middle of the view for keys and buttons) must stay under it.
// Boxes are in the scroller's content coordinates ({ left, top, width, height }); the anchor is in
// its visible box (px from its top-left corner); scroll offsets are { left, top }.

// Where the anchor lies on the page, as fractions of its width and height (outside 0…1 when
// the anchor is beside the page).
export function anchorOnPage(anchor, scroll, page) {
  return {
    x: page.width > 0 ? (scroll.left + anchor.x - page.left) / page.width : 0,
    y: page.height > 0 ? (scroll.top + anchor.y - page.top) / page.height : 0,
  };
}

// The scroll offsets that bring the page point `onPage` (from anchorOnPage) back under the
// anchor, kept within 0…`max`.
export function scrollKeepingAnchor(onPage, anchor, page, max) {
  return {
    left: clamp(page.left + onPage.x * page.width - anchor.x, 0, Math.max(0, max.left)),
    top: clamp(page.top + onPage.y * page.height - anchor.y, 0, Math.max(0, max.top)),
  };
}

// Ctrl+wheel: the wheel's distance (in CSS px, as the event gives it in its unit) is gathered
// until it makes a whole zoom step, so a mouse notch is one step and a touchpad's pinch, which
// sends many small deltas, zooms smoothly instead of racing to a limit.
export const WHEEL_PX_PER_STEP = 50;
const WHEEL_UNIT_PX = [1, 40, 800]; // the event's delta modes: pixel, line, page

// `gathered`: the distance left over from earlier events; `delta`: this event's deltaY, `mode`
// its deltaMode. Gives the steps to take now (positive zooms in, as wheeling up does) and the
// distance to keep.
export function wheelZoomSteps(gathered, delta, mode) {
  const total = gathered - delta * (WHEEL_UNIT_PX[mode] ?? 1);
  const steps = Math.trunc(total / WHEEL_PX_PER_STEP);
  return { steps, rest: total - steps * WHEEL_PX_PER_STEP };
}

// The plain wheel at the edge of a page turns it: the wheel's distance towards that edge, while
// the view is there (`atEdge`: whether the view cannot scroll further that way), is gathered until
// it makes a turn, so one mouse notch turns and a touchpad's small deltas need a deliberate swipe.
// Gives the turn to make (1 next, -1 previous, 0 none) and the distance to keep.
export const WHEEL_PX_PER_TURN = 50;

export function wheelPageTurn(gathered, delta, mode, atEdge) {
  const distance = delta * (WHEEL_UNIT_PX[mode] ?? 1);
  if (!atEdge || distance === 0) return { turn: 0, rest: 0 };
  // A change of direction starts afresh.
  const total = Math.sign(distance) === Math.sign(gathered) ? gathered + distance : distance;
  if (Math.abs(total) < WHEEL_PX_PER_TURN) return { turn: 0, rest: total };
  return { turn: Math.sign(total), rest: 0 };
}

// Zoom after `steps` steps of 0.1 (negative steps zoom out), within the limits.
export function zoomBySteps(zoom, steps) {
  let next = zoom;
  for (let i = 0; i < Math.abs(steps); i += 1) next = steps > 0 ? zoomIn(next) : zoomOut(next);
  return next;
}
