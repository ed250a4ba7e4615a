// The installed fonts, as the shell's fontconfig sees them. `matchFont` asks for the face that
// stands for a PDF font's name (its own family or a metric-compatible alias) and for the faces
// that draw the characters it lacks; `readFont` gives the bytes of a face a match named, by its
// token: the shell reads no other font file for the page.
import { commands } from './commands.json';
import { invoke } from './invoke.js';

// { name, generic: "sans" | "serif" | "mono", bold, italic, text } →
// { named: face | null, fallbacks: [{ ...face, text }], missing }, face being
// { token, family, style, postscriptName, index }.
export async function matchFont(request) {
  return invoke(commands.fontMatch, request);
}

export async function readFont(token) {
  return new Uint8Array(await invoke(commands.fontRead, { token }));
}
