// The installed faces a build of the writer draws some edits with, found in the shell (through
// its fontconfig) before the build starts: the face that stands for a run's own font by name or
// metric-compatible alias ("Calibri" → Carlito, "Arial" → Liberation Sans), and the faces that
// draw the characters neither that face nor the standard and bundled ones draw (CJK among them).
// The shell names the faces and answers only their bytes; nothing else of the system is read.
// No DOM here: `bridge` gives matchFont and readFont (web/bridge/fonts.js).
import { baseFontName, editLook, firstNonWinAnsi, unicodeFontFile } from '../core/font-names.js';
import { firstUncovered, parsedFont } from './fonts.js';

// The standard 14's own families: a run in one of them keeps the standard font.
const STANDARD_FAMILIES = new Set(['times', 'helvetica', 'courier', 'symbol', 'zapfdingbats']);

function drawnCharacters(text) {
  return [...new Set(String(text ?? ''))].filter((character) => character !== '\n' && character !== '\r');
}

// The name an edit's own font is looked up by, or '' when the edit is not drawn in its run's font
// (no run font, a family the user chose, a standard 14 family).
export function lookupName(edit) {
  if (!edit.fontName || (edit.family && edit.family !== 'own')) return '';
  const family = baseFontName(edit.fontName)
    .replace(/[-,].*$/, '')
    .toLowerCase();
  return STANDARD_FAMILIES.has(family) ? '' : String(edit.fontName).slice(0, 127);
}

const keyOf = (face) => `${face.token}/${face.postscriptName}`;

function drawsText(edit) {
  return (edit.kind === 'text' || edit.kind === 'replacement') && typeof edit.text === 'string' && edit.text !== '';
}

// The characters of `edit` that the standard or bundled face of its look lacks.
async function beyondBundled(edit, loadFontFile) {
  const wide = drawnCharacters(edit.text).filter((character) => firstNonWinAnsi(character) !== null);
  if (wide.length === 0) return [];
  let face = null;
  try {
    face = await parsedFont(await loadFontFile(unicodeFontFile(editLook(edit))));
  } catch (error) {
    console.warn('The bundled face could not be read', error);
    return wide;
  }
  return wide.filter((character) => firstUncovered(face, character) !== null);
}

// The most characters one question to the shell carries.
const CHARACTERS_PER_QUESTION = 2048;

// Asks the shell about every character of `characters` (a Set) for one look, in as few
// questions as its bounds allow, and merges the answers: { named, fallbackOf: Map character →
// face }.
async function askShell(bridge, request, characters) {
  const all = [...characters];
  const merged = { named: null, fallbackOf: new Map() };
  for (let at = 0; at === 0 || at < all.length; at += CHARACTERS_PER_QUESTION) {
    const answer = await bridge.matchFont({ ...request, text: all.slice(at, at + CHARACTERS_PER_QUESTION).join('') });
    merged.named ??= answer.named ?? null;
    for (const { text, ...face } of answer.fallbacks ?? []) {
      for (const character of text) merged.fallbackOf.set(character, face);
    }
  }
  return merged;
}

// Groups `items` by `keyOf(item)`: Map key → items.
function grouped(items, keyOf) {
  const groups = new Map();
  for (const item of items) {
    const key = keyOf(item);
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(item);
  }
  return groups;
}

// { faces: Map key → { token, postscriptName, family, style, bytes }, plans: Map edit id →
// { named: key | null, fallbacks: [[text, key]] } } (a key stands for one face of a file: a
// collection's faces share their file's token and bytes) for the edits in `edits` that
// flattening draws (`isEffective`), or null when none needs an installed face. `loadFontFile`
// gives the bundled faces. The edits of one look are asked about together, once.
// `files` (a Map token → bytes promise) keeps the files read for later builds: a token stands
// for the same file for as long as the shell runs.
export async function systemFontsFor(edits, options) {
  const found = await planSystemFonts(edits, options);
  if (!found) return null;
  const files = options.files ?? new Map();
  for (const face of found.faces.values()) {
    if (!files.has(face.token)) {
      const read = options.bridge.readFont(face.token);
      read.catch(() => files.delete(face.token));
      files.set(face.token, read);
    }
    face.bytes = await files.get(face.token);
  }
  return found;
}

// The same without the faces' bytes (each face's bytes null): what would be drawn with what.
export async function planSystemFonts(edits, { bridge, loadFontFile, isEffective = () => true }) {
  const drawn = edits.filter((edit) => drawsText(edit) && isEffective(edit));
  const lookOf = (edit) => {
    const look = editLook(edit);
    return { generic: look.family, bold: look.bold, italic: look.italic };
  };
  const answerOf = new Map();
  // The runs in a font of their own name: its face, and fallbacks for what it lacks.
  const named = drawn.filter((edit) => lookupName(edit));
  // One family whatever its subset tag and style ("ABCDEF+Calibri", "Calibri,Bold").
  const familyOf = (edit) => baseFontName(lookupName(edit)).replace(/[-,].*$/, '');
  for (const list of grouped(named, (edit) => JSON.stringify([familyOf(edit), lookOf(edit)])).values()) {
    const characters = new Set(list.flatMap((edit) => drawnCharacters(edit.text)));
    const answer = await askShell(bridge, { name: lookupName(list[0]), ...lookOf(list[0]) }, characters);
    // Without a face of its own name a run is drawn as any other.
    if (answer.named) for (const edit of list) answerOf.set(edit, answer);
  }
  // Any other text: fallbacks for what the standard or bundled face lacks.
  const wanted = new Map();
  for (const edit of drawn) {
    if (answerOf.has(edit)) continue;
    const beyond = await beyondBundled(edit, loadFontFile);
    if (beyond.length) wanted.set(edit, beyond);
  }
  for (const list of grouped([...wanted.keys()], (edit) => JSON.stringify(lookOf(edit))).values()) {
    const characters = new Set(list.flatMap((edit) => wanted.get(edit)));
    const answer = await askShell(bridge, { name: '', ...lookOf(list[0]) }, characters);
    for (const edit of list) answerOf.set(edit, { named: null, fallbackOf: answer.fallbackOf });
  }

  const faces = new Map();
  const plans = new Map();
  const use = (face) => {
    const { token, postscriptName, family, style } = face;
    if (!faces.has(keyOf(face))) faces.set(keyOf(face), { token, postscriptName, family, style, bytes: null });
    return keyOf(face);
  };
  for (const [edit, answer] of answerOf) {
    const namedKey = answer.named ? use(answer.named) : null;
    const byFace = new Map();
    for (const character of drawnCharacters(edit.text)) {
      const face = answer.fallbackOf.get(character);
      if (!face) continue;
      const key = use(face);
      byFace.set(key, (byFace.get(key) ?? '') + character);
    }
    if (!namedKey && byFace.size === 0) continue;
    plans.set(edit.id, {
      named: namedKey,
      fallbacks: [...byFace].map(([key, text]) => [text, key]),
    });
  }
  if (plans.size === 0) return null;
  return { faces, plans };
}

// How the inspector names the installed faces `edit` is drawn with, from its plan (see
// planSystemFonts): "Carlito Bold", "DejaVu Sans + WenQuanYi Micro Hei"; `ownLabel` names the
// standard or bundled face that draws the rest.
export function installedFacesLabel(found, edit, ownLabel) {
  const plan = found?.plans.get(edit.id);
  if (!plan) return ownLabel;
  const name = (key) => {
    const { family, style } = found.faces.get(key);
    return /^(regular|book|normal|roman)$/i.test(style ?? '') ? family : `${family} ${style}`;
  };
  const first = plan.named ? name(plan.named) : ownLabel;
  return [first, ...new Set(plan.fallbacks.map(([, key]) => name(key)))].join(' + ');
}
