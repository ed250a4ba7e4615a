// Visual signatures: the dialog that makes or picks one, the few kept in the local library
// (library/store.js; never uploaded), and placing one on the page on show as an edit of its own,
// which the select tool moves and resizes (commands/placing.js) and the writer draws into the
// copy (output/placed-marks.js).
import {
  MAX_SIGNATURE_IMAGE_BYTES,
  SIGNATURES_FULL_TEXT,
  VISUAL_SIGNATURE_TEXT,
  placedSignatureBox,
} from '../core/placed-marks.js';
import { isDesktopShell, loadBridge } from '../document/desktop-bridge.js';
import { SIGNATURE_FONT_FILE, typedSignaturePath } from '../core/typed-signature.js';
import { newId } from '../document/edits.js';
import { session } from '../document/session.js';
import { deleteSignature, listSignatures, putSignature } from '../library/store.js';
import { askSignature } from '../ui/signature-dialog.js';
import { elements } from '../view/elements.js';
import { setStatus, showToast } from '../ui/status.js';
import { addAnnotation } from './edit.js';

// The handwriting face, read once with the font engine.
let signatureFont = null;

function loadSignatureFont() {
  signatureFont ??= (async () => {
    const [fontkit, response] = await Promise.all([
      import('../output/fonts.js').then(({ loadFontEngine }) => loadFontEngine()),
      fetch(new URL(`/fonts/${SIGNATURE_FONT_FILE}`, document.baseURI)),
    ]);
    if (!response.ok) throw new Error(`The signature face answered ${response.status}`);
    return fontkit.create(new Uint8Array(await response.arrayBuffer()));
  })();
  signatureFont.catch(() => {
    signatureFont = null;
  });
  return signatureFont;
}

async function makeTyped(text) {
  return typedSignaturePath(await loadSignatureFont(), text);
}

const IMAGE_FILTER = { name: 'Imagen PNG o JPEG', extensions: ['png', 'jpg', 'jpeg'] };

// In the shell an image is picked in the desktop's open dialog and read through the bridge (its
// size first: a file too large is never read).
async function pickImageInShell() {
  const bridge = await loadBridge();
  const path = await bridge.open({ multiple: false, filters: [IMAGE_FILTER] });
  if (typeof path !== 'string') return null;
  const { size } = await bridge.fileVersion(path);
  if (size > MAX_SIGNATURE_IMAGE_BYTES) return { tooLarge: true };
  return { bytes: await bridge.readFile(path) };
}

// Places `signature` on the page on show: one step of the history.
function place(signature) {
  const box = placedSignatureBox(signature.aspect, session.pageSize);
  const id = newId();
  addAnnotation({ id, kind: 'signature', page: session.currentPage, ...box, signature });
  // The page may be taller than the view: the new signature is brought into sight.
  elements.layer.querySelector(`[data-annotation="${CSS.escape(id)}"]`)?.scrollIntoView({ block: 'nearest' });
  setStatus(`Firma colocada · ${VISUAL_SIGNATURE_TEXT}`);
  showToast(VISUAL_SIGNATURE_TEXT);
}

export async function chooseAndPlaceSignature() {
  if (!session.pdfDocument) return;
  const documentOnShow = session.pdfDocument;
  const answer = await askSignature({
    list: listSignatures,
    remove: deleteSignature,
    makeTyped,
    pickImage: isDesktopShell() ? pickImageInShell : null,
  });
  if (!answer || session.pdfDocument !== documentOnShow) return;
  let { signature } = answer;
  if (!answer.saved) {
    signature = { ...signature, id: newId(), savedAt: Date.now() };
    if (answer.keep) {
      const refused = await putSignature(signature).catch((error) => {
        console.error(error);
        return 'failed';
      });
      if (refused === 'full') showToast(SIGNATURES_FULL_TEXT);
      else if (refused) showToast('No se pudo guardar la firma en este dispositivo; se coloca igualmente.');
    }
  }
  place(signature);
}
