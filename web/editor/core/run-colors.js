// The fill colour each run of text was drawn in, read from a page's operator list as the PDF
// engine gives it (fill colours already turned into "#rrggbb", every show operation a list of
// glyphs and spacings).

// `ops` names the engine's operation numbers (save, restore, setFillRGBColor, showText). Gives
// [{ text, color }] for every show operation, in drawing order.
export function shownTextColors(fnArray, argsArray, ops) {
  const shows = [];
  const stack = [];
  let color = '#000000';
  for (let i = 0; i < fnArray.length; i += 1) {
    const fn = fnArray[i];
    if (fn === ops.save) stack.push(color);
    else if (fn === ops.restore) color = stack.pop() ?? color;
    else if (fn === ops.setFillRGBColor) {
      const [value] = argsArray[i] ?? [];
      if (typeof value === 'string' && /^#[0-9a-f]{6}$/i.test(value)) color = value.toLowerCase();
    } else if (fn === ops.showText) {
      const glyphs = argsArray[i]?.[0] ?? [];
      let text = '';
      for (const glyph of glyphs) if (glyph && typeof glyph.unicode === 'string') text += glyph.unicode;
      shows.push({ text, color });
    }
  }
  return shows;
}

const squeeze = (text) => text.replace(/\s+/g, ' ').trim();

// The colour of the run showing `text`: the show operation that drew exactly that text, else
// the first that drew it as part of more; null when none did.
export function runColor(shows, text) {
  const wanted = squeeze(text);
  if (!wanted) return null;
  const exact = shows.find((show) => squeeze(show.text) === wanted);
  if (exact) return exact.color;
  return shows.find((show) => squeeze(show.text).includes(wanted))?.color ?? null;
}
