// Reading and writing whole files by path; the shell allows only files picked in its dialogs.
import { commands } from './commands.json';
import { invoke } from './invoke.js';

function pathArgument(path) {
  if (path instanceof URL) {
    if (path.protocol !== 'file:') throw new TypeError('Must be a file URL.');
    return path.toString();
  }
  return path;
}

export async function readFile(path, options) {
  const buffer = await invoke(commands.readFile, { path: pathArgument(path), options });
  return new Uint8Array(buffer);
}

export async function writeFile(path, data, options) {
  const headers = { path: encodeURIComponent(pathArgument(path)), options: JSON.stringify(options ?? {}) };
  await invoke(commands.writeFile, data, { headers });
}
