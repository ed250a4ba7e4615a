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

// { faces: Map key → { token, postscriptName, family, style, bytes }, plans: Map edit id →
// { named: key | null, fallbacks: [[text, key]] } } (a key stands for one face of a file: a
// collection's faces share their file's token and bytes) for the edits in `edits` that flattening draws (`isEffective`),
// or null when none needs an installed face. `loadFontFile` gives the bundled faces.
export async function systemFontsFor(edits, { bridge, loadFontFile, isEffective = () => true }) {
  const faces = new Map();
  const plans = new Map();
  const answers = new Map();
  const ask = async (request) => {
    const key = JSON.stringify(request);
    if (!answers.has(key)) answers.set(key, bridge.matchFont(request));
    return answers.get(key);
  };
  for (const edit of edits) {
    if (!drawsText(edit) || !isEffective(edit)) continue;
    const look = editLook(edit);
    const base = { generic: look.family, bold: look.bold, italic: look.italic };
    const name = lookupName(edit);
    let answer = null;
    if (name) {
      answer = await ask({ name, ...base, text: drawnCharacters(edit.text).join('') });
      // Without a face of its own name the run is drawn as any other.
      if (!answer.named) answer = null;
    }
    if (!answer) {
      const wanted = await beyondBundled(edit, loadFontFile);
      if (wanted.length === 0) continue;
      answer = await ask({ name: '', ...base, text: wanted.join('') });
    }
    const used = answer.named ? [answer.named, ...answer.fallbacks] : answer.fallbacks;
    if (used.length === 0) continue;
    for (const face of used) {
      const { token, postscriptName, family, style } = face;
      if (!faces.has(keyOf(face))) faces.set(keyOf(face), { token, postscriptName, family, style, bytes: null });
    }
    plans.set(edit.id, {
      named: answer.named ? keyOf(answer.named) : null,
      fallbacks: answer.fallbacks.map((face) => [face.text, keyOf(face)]),
    });
  }
  if (plans.size === 0) return null;
  const files = new Map();
  for (const face of faces.values()) {
    if (!files.has(face.token)) files.set(face.token, await bridge.readFont(face.token));
    face.bytes = files.get(face.token);
  }
  return { faces, plans };
}
