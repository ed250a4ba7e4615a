// Rebuilding a PDF that the page's writer cannot parse: the shell reads it with its own PDF library
// (recovering damaged cross-reference data, page trees and filters the writer lacks) and answers
// the rebuilt bytes. Reads no file: only the bytes sent.
import { commands } from './commands.json';
import { invoke } from './invoke.js';

export async function repairPdf(bytes) {
  const buffer = await invoke(commands.repairPdf, bytes);
  return new Uint8Array(buffer);
}
