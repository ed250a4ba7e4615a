// What the editor knows of the open document's encryption, in memory only: never stored in the
// library, a revision or the log. Each engine document gets its entry when it is opened:
// `password`, the one it was opened with ('' for an encrypted file that needed none, undefined
// for a file that is not encrypted); `encrypted`; `kept`, the protection a copy keeps by default
// (the same password to open and the file's own permissions, AES-256), or null; `chosen`, a
// protection picked with "Proteger con contraseña…" for the next export, or null.
import { bus } from '../core/event-bus.js';
import { permissionsFromEngine, randomOwnerPassword } from '../core/protection.js';
import { session } from './session.js';

const NONE = Object.freeze({ encrypted: false, password: undefined, kept: null, chosen: null });
const entries = new WeakMap();

export function protectionOf(pdfDocument) {
  return (pdfDocument && entries.get(pdfDocument)) ?? NONE;
}

// Records what an opening learnt. `password`: the one that opened it (null when none was asked
// for); `flags`: the engine's granted permissions (null for a file that is not encrypted);
// `kept`: a protection carried over from the document these bytes were written from (a page
// operation's result, which the writer encrypted with it).
export function recordProtection(pdfDocument, { password, flags, kept = null, chosen = null }) {
  // The engine tells permissions only where the file restricts something; a file that asked for
  // its password is encrypted all the same (one that encrypts only its attachments grants all).
  const encrypted = (flags !== null && flags !== undefined) || typeof password === 'string';
  const known = password ?? '';
  entries.set(pdfDocument, {
    encrypted,
    password: encrypted ? known : undefined,
    kept: encrypted
      ? (kept ?? {
          userPassword: known,
          // The file's own owner password is not known to the editor.
          ownerPassword: randomOwnerPassword(),
          permissions: permissionsFromEngine(flags),
        })
      : null,
    chosen,
  });
}

// The protection the open document's next export is to have (see ui/protect-dialog.js), or null
// to go back to the document's own.
export function chooseProtection(protection) {
  const entry = entries.get(session.pdfDocument);
  if (!entry) return;
  entry.chosen = protection;
  bus.dispatch('protectionchosen', { chosen: Boolean(protection) });
}
