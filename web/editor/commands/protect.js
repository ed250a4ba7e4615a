// "Proteger con contraseña…": the passwords and permissions the next exported copy is encrypted
// with. It is a choice for the export, not a change of the document, so it is not a step of the
// command history: the working bytes, the library's revisions and undo are untouched by it.
import { protectionOf, chooseProtection } from '../document/protection-state.js';
import { session } from '../document/session.js';
import { closeMenu } from '../ui/menu.js';
import { askProtection } from '../ui/protect-dialog.js';
import { setStatus } from '../ui/status.js';

export async function protectWithPassword() {
  if (!session.pdfDocument) return;
  closeMenu();
  const protection = await askProtection();
  if (!protection) return;
  chooseProtection(protection);
  setStatus('La copia se protegerá al exportarla');
}

// The protection a copy of the open document gets unless the user says otherwise, and whether
// it was chosen with the dialog: null for a document that is neither encrypted nor protected.
export function exportProtection() {
  const { kept, chosen } = protectionOf(session.pdfDocument);
  if (chosen) return { protection: chosen, chosen: true };
  if (kept) return { protection: kept, chosen: false };
  return null;
}
