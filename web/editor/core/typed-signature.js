// A typed signature as the outlines of its letters in a handwriting face: the text laid out by
// the font engine (fontkit's font object: `layout`, `unitsPerEm`), each glyph's outline moved to
// its place, and the whole scaled into the signature's own box (x from 0 to 1, y down; see
// core/placed-marks.js). No DOM here, and no font file: the caller hands the font in.

const round = (value) => Math.round(value * 10000) / 10000;

// Gives { path, aspect } (an SVG path of absolute M, L, Q, C and Z commands), or null when the
// text draws nothing (empty, or only spaces).
export function typedSignaturePath(font, text, pad = 0.04) {
  const clean = String(text ?? '').trim();
  if (!clean) return null;
  const run = font.layout(clean);
  const commands = [];
  let penX = 0;
  const xs = [];
  const ys = [];
  run.glyphs.forEach((glyph, index) => {
    const position = run.positions[index];
    const dx = penX + position.xOffset;
    const dy = position.yOffset;
    for (const { command, args } of glyph.path.commands) {
      const points = [];
      for (let i = 0; i + 1 < args.length; i += 2) {
        const x = args[i] + dx;
        const y = -(args[i + 1] + dy);
        xs.push(x);
        ys.push(y);
        points.push([x, y]);
      }
      commands.push({ command, points });
    }
    penX += position.xAdvance;
  });
  if (xs.length === 0) return null;
  const em = font.unitsPerEm || 1000;
  const left = Math.min(...xs) - pad * em;
  const top = Math.min(...ys) - pad * em;
  const width = Math.max(...xs) + pad * em - left;
  const height = Math.max(...ys) + pad * em - top;
  const letters = { moveTo: 'M', lineTo: 'L', quadraticCurveTo: 'Q', bezierCurveTo: 'C', closePath: 'Z' };
  const path = commands
    .filter(({ command }) => letters[command])
    .map(({ command, points }) =>
      [letters[command], ...points.map(([x, y]) => `${round((x - left) / width)} ${round((y - top) / width)}`)].join(
        ' ',
      ),
    )
    .join(' ');
  return { path, aspect: width / height };
}

// The format of an image file by its first bytes: "png", "jpeg" or null.
export function imageFormatOf(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes ?? []);
  if (b.length >= 8 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) return 'png';
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'jpeg';
  return null;
}

// The bundled handwriting face, served under /fonts/ beside its licence.
export const SIGNATURE_FONT_FILE = 'DancingScript-Regular.otf';
