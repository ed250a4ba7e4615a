// The shell's native open and save dialogs. Each resolves with the chosen path, or null when the
// user cancelled.
import { commands } from './commands.json';
import { invoke } from './invoke.js';

export async function open(options = {}) {
  Object.freeze(options);
  return invoke(commands.dialogOpen, { options });
}

export async function save(options = {}) {
  Object.freeze(options);
  return invoke(commands.dialogSave, { options });
}
