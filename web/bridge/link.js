// The shell's question before a document's web link is opened in the desktop's browser. Resolves
// with whether the user said yes and it was opened; an address the shell does not open (anything
// but http, https and mailto) is refused with its reason.
import { commands } from './commands.json';
import { invoke } from './invoke.js';

export async function openLink(url) {
  return invoke(commands.openLink, { url: String(url) });
}
