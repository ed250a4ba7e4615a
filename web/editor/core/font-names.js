// What a PDF font's name and descriptor say about its look, and which font the writer draws
// retyped text with: one of the standard 14 when the text is all Windows-1252, otherwise a bundled
// Unicode face of the same family (DejaVu), subset to the characters used.

// Font descriptor flags (the bits the look depends on).
const FIXED_PITCH = 1;
const SERIF = 2;
const ITALIC = 64;
const FORCE_BOLD = 1 << 18;

// The families a retyped run can be set in; "own" stands for the run's own font.
export const FAMILIES = ['own', 'sans', 'serif', 'mono'];

// Pieces of a squeezed, lower-case base name, tried in order: the first that matches decides.
// Sans names come first so that "DejaVuSans" or "CMSS10" is not taken for a serif by a later
// piece.
const FAMILY_PIECES = [
  [
    'mono',
    /mono|courier|consol|cmtt|sftt|lmtt|typewriter|inconsolata|menlo|andale|cousine|nimbusmon|txtt|fixed|lettergothic/,
  ],
  [
    'sans',
    /sans|cmss|sfss|helvet|arial|verdana|tahoma|calibri|carlito|segoe|frutiga|univers|myriad|lato|roboto|opensans|nimbussan|gothic|futura|gillsans|trebuchet|franklin/,
  ],
  [
    'serif',
    /serif|times|roman|georgia|garamond|cambria|caladea|tinos|palatino|pplr|ptmr|bookman|bookantiqua|century|minion|nimbusrom|caslon|baskerville|bodoni|didot|charter|utopia|stix|^cm(r|bx|ti|sl|mi|b|csc|u|dunh|fib|ff)\d|^sf(rm|bx|ti|sl)\d|^lmroman|^txr|^pxr|^ntx/,
  ],
];

const BOLD = /bold|black|heavy|semibold|demi|-blk|^cmbx|^cmb\d|^sfbx|^cmssbx|[-,]bd|-b$|-bi$/;
const ITALIC_NAME =
  /italic|oblique|inclined|kursiv|^cmti|^cmmi|^cmsl|^cmbxti|^cmbxsl|^cmssi|^sfti|^sfsl|-it$|,it\b|-bi$|-i$/;

// The name without its subset tag ("ABCDEF+"), a leading slash and the "MT"/"PS" maker marks:
// "ABCDEF+TimesNewRomanPS-BoldItalicMT" → "TimesNewRoman-BoldItalic".
export function baseFontName(name) {
  return String(name ?? '')
    .replace(/^\//, '')
    .replace(/^[A-Z]{6}\+/, '')
    .replace(/PS(?=[-,]|MT$|$)/, '')
    .replace(/MT$/, '');
}

// Family ("sans", "serif" or "mono"), bold and italic of a PDF font, from its name first and then
// from its descriptor: `flags` (the descriptor's Flags), `weight` (FontWeight), `italicAngle`,
// and what the PDF engine made of it (`monospace`, `serif`, `bold`, `italic`). A name that tells
// nothing and no hint give a regular sans.
export function parseFontName(name, hints = {}) {
  const base = baseFontName(name);
  const squeezed = base.toLowerCase().replace(/[\s_]/g, '');
  // The family is read from the part before the style ("Arial,Bold", "Times-Italic").
  const familyPart = squeezed.replace(/[-,].*$/, '');
  const flags = Number.isFinite(hints.flags) ? hints.flags : 0;
  let family = FAMILY_PIECES.find(([, pattern]) => pattern.test(familyPart))?.[0];
  if (!family) {
    if (flags & FIXED_PITCH || hints.monospace) family = 'mono';
    else if (flags & SERIF || hints.serif) family = 'serif';
    else family = 'sans';
  }
  const bold = BOLD.test(squeezed) || Boolean(flags & FORCE_BOLD) || Number(hints.weight) >= 600 || Boolean(hints.bold);
  const italic =
    ITALIC_NAME.test(squeezed) ||
    Boolean(flags & ITALIC) ||
    (Number.isFinite(hints.italicAngle) && hints.italicAngle !== 0) ||
    Boolean(hints.italic);
  return { base, family, bold, italic };
}

const STANDARD = {
  sans: ['Helvetica', 'Helvetica-Bold', 'Helvetica-Oblique', 'Helvetica-BoldOblique'],
  serif: ['Times-Roman', 'Times-Bold', 'Times-Italic', 'Times-BoldItalic'],
  mono: ['Courier', 'Courier-Bold', 'Courier-Oblique', 'Courier-BoldOblique'],
};

// The standard 14 font of a family and style.
export function standardFontName({ family, bold, italic }) {
  const names = STANDARD[family] ?? STANDARD.sans;
  return names[(bold ? 1 : 0) + (italic ? 2 : 0)];
}

// The bundled Unicode faces (file names of the DejaVu fonts the build ships under /fonts/). Italic
// is drawn slanted from the upright face.
const UNICODE = {
  sans: ['DejaVuSans.ttf', 'DejaVuSans-Bold.ttf'],
  serif: ['DejaVuSerif.ttf', 'DejaVuSerif-Bold.ttf'],
  mono: ['DejaVuSansMono.ttf', 'DejaVuSansMono-Bold.ttf'],
};
export const UNICODE_FONT_FILES = Object.values(UNICODE).flat();

export function unicodeFontFile({ family, bold }) {
  return (UNICODE[family] ?? UNICODE.sans)[bold ? 1 : 0];
}

// Windows-1252 beyond Latin-1: the characters of 0x80–0x9F.
const WIN_ANSI_EXTRA = new Set('€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ');

// The first character of `text` that the standard fonts cannot draw (they are written with the
// Windows-1252 encoding), or null. Line breaks are the writer's own.
export function firstNonWinAnsi(text) {
  for (const character of String(text)) {
    const code = character.codePointAt(0);
    if (character === '\n' || character === '\r') continue;
    if ((code >= 0x20 && code <= 0x7e) || (code >= 0xa0 && code <= 0xff) || WIN_ANSI_EXTRA.has(character)) continue;
    return character;
  }
  return null;
}

// The look an edit asks for: the user's choice where the record has one, else the run's own
// (from `fontName` and its hints), else a regular sans. Records written before these fields
// existed have none of them and come out as before (Helvetica).
export function editLook(edit) {
  const own = edit.fontName ? parseFontName(edit.fontName, edit.fontHints ?? {}) : null;
  const chosen = edit.family && edit.family !== 'own' ? edit.family : null;
  return {
    family: chosen ?? own?.family ?? 'sans',
    bold: typeof edit.bold === 'boolean' ? edit.bold : (own?.bold ?? false),
    italic: typeof edit.italic === 'boolean' ? edit.italic : (own?.italic ?? false),
  };
}

// The font the writer draws an edit's text with: { kind: "standard", name } or
// { kind: "unicode", file, slant } (slant: the italic is drawn slanted).
export function fontForEdit(edit) {
  const look = editLook(edit);
  if (firstNonWinAnsi(edit.text ?? '') === null) return { kind: 'standard', name: standardFontName(look), look };
  return { kind: 'unicode', file: unicodeFontFile(look), slant: look.italic, look };
}

// How the inspector names the font in use.
export function fontLabel(choice) {
  if (choice.kind === 'standard') return choice.name;
  const name = choice.file
    .replace(/\.ttf$/, '')
    .replace(/^DejaVu/, 'DejaVu ')
    .replace('SansMono', 'Sans Mono')
    .replace('-', ' ');
  return choice.slant ? `${name} (inclinada)` : name;
}

// Whether `edit` asks for its run's own font: a record that names the run's font, with the run's
// own family and no bold or italic of the user's that the font does not have.
export function wantsOwnFont(edit) {
  if (edit.kind !== 'replacement' || typeof edit.fontName !== 'string' || edit.fontName === '') return false;
  const ownLook = parseFontName(edit.fontName, edit.fontHints ?? {});
  if (edit.family !== undefined && edit.family !== 'own') return false;
  if (typeof edit.bold === 'boolean' && edit.bold !== ownLook.bold) return false;
  if (typeof edit.italic === 'boolean' && edit.italic !== ownLook.italic) return false;
  return typeof edit.text === 'string' && edit.text.trim() !== '' && !/[\r\n]/.test(edit.text);
}

// How the inspector names a run's own embedded font when the writer draws the new text with it.
export function ownFontLabel(baseName) {
  return `${baseName} (la del texto)`;
}

// The status of a save that failed on a character no font at hand can draw.
export function missingCharacterStatus(character) {
  const code = character.codePointAt(0).toString(16).toUpperCase().padStart(4, '0');
  return `No se pudo guardar la copia: ninguna fuente disponible dibuja «${character}» (U+${code})`;
}
