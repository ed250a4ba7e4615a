// How the writer draws a text box: the standard 14 font of its family and style, and the
// spacing of its lines. A record without those fields (older ones, pasted runs) is drawn as it
// always was: Helvetica, the writer's own line spacing.
import { StandardFonts } from '@cantoo/pdf-lib';
import { standardFontName } from '../core/text-box-rules.js';

// The standard font that draws `edit`: a text box's own, Helvetica for everything else.
export function fontNameFor(edit) {
  return edit.kind === 'text' ? standardFontName(edit) : StandardFonts.Helvetica;
}

// The writer's fonts of one build, each embedded once at its first use: a build without text
// adds no font to the file.
export function standardFontsOf(pdf) {
  const fonts = new Map();
  return (edit) => {
    const name = fontNameFor(edit);
    if (!fonts.has(name)) fonts.set(name, pdf.embedStandardFont(name));
    return fonts.get(name);
  };
}

// How far `text` moves the pen in the standard font `font` at `size` as the writer shows it. The
// writer's own measure counts the font's kerning pairs, which its show does not apply ("Wo" is
// 80 units narrower measured than drawn): each glyph is measured alone.
export function shownWidth(font, text, size) {
  return [...text].reduce((sum, character) => sum + font.widthOfTextAtSize(character, size), 0);
}

// Drawing options beyond position, size, font and colour: a box's own line spacing.
export function lineOptions(edit) {
  return edit.kind === 'text' && Number.isFinite(edit.lineHeight) && edit.lineHeight > 0
    ? { lineHeight: edit.lineHeight }
    : {};
}
