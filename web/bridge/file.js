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

// The size of a file and a text that tells its present state from any other (the same file, size
// and modification time), for reading it in pieces with `readFileRange`.
export async function fileVersion(path) {
  const { size, version } = await invoke(commands.readFile, { path: pathArgument(path), options: { size: true } });
  return { size, version };
}

// Up to `length` bytes of a file from `offset` (fewer at its end). With `version` (from
// `fileVersion`), a file that has changed since is refused instead of read.
export async function readFileRange(path, offset, length, version) {
  const buffer = await invoke(commands.readFile, { path: pathArgument(path), options: { offset, length, version } });
  return new Uint8Array(buffer);
}
