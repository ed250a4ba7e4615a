// Rebuilding a document the writer could not read, so that it can be written after all. In the
// shell, its PDF library rebuilds the bytes (a damaged cross-reference table or page tree, junk
// before the header, filters the writer lacks, an encryption that needs no password and allows
// every change). In a browser, the engine writes a fresh document of the pages it read.
import { isDesktopShell, loadBridge } from '../document/desktop-bridge.js';

// The engine's permission flag for changing the document's contents.
const MODIFY_CONTENTS = 0x08;

export class RepairFailure extends Error {
  constructor(reason, cause) {
    super(`${reason}: ${cause?.message ?? cause}`);
    this.reason = reason;
  }
}

// The shell answers a failed rebuild with "protected: …" (a password is needed, or the file
// forbids changes) or "unreadable: …".
function shellFailure(error) {
  const text = typeof error === 'string' ? error : (error?.message ?? String(error));
  if (!text.startsWith('protected:')) return new RepairFailure('structure', text);
  return new RepairFailure(/password/.test(text) ? 'password' : 'permission', text);
}

// The rebuilt bytes of `bytes`. `engineDocument` is the engine's loaded document they came from
// (the working document), or null for bytes it never loaded (a file being appended), which the
// browser rebuilds through `host`, the working document's engine document. Fails with a
// RepairFailure whose reason is "password", "permission" or "structure".
export async function rebuildDocument(bytes, { engineDocument = null, host = null } = {}) {
  if (isDesktopShell()) {
    const { repairPdf } = await loadBridge();
    try {
      return await repairPdf(bytes);
    } catch (error) {
      throw shellFailure(error);
    }
  }
  const source = engineDocument ?? host;
  if (!source) throw new RepairFailure('structure', 'no engine document to rebuild from');
  if (engineDocument) {
    // Set only for an encrypted document: the owner's restrictions are kept.
    // The engine gives the granted flags as a list (a Set in newer releases), or null.
    const permissions = await engineDocument.getPermissions();
    if (permissions && !new Set(permissions).has(MODIFY_CONTENTS)) {
      throw new RepairFailure('permission', 'the file forbids changes');
    }
  }
  try {
    return await source.extractPages([{ document: engineDocument ? null : bytes.slice() }]);
  } catch (error) {
    throw new RepairFailure('structure', error);
  }
}
