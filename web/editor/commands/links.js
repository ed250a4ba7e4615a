// Opening a document's web link: only web and mail addresses, and only once the user has seen the
// address and said yes. In the desktop shell the shell asks (the page cannot open anything
// itself); in a browser the editor asks, then opens a tab that knows nothing of the editor.
import { bus } from '../core/event-bus.js';
import { webLinkAddress } from '../core/outline.js';
import { isDesktopShell, loadBridge } from '../document/desktop-bridge.js';
import { confirmWebLink } from '../ui/link-dialog.js';

export const LINK_REFUSED_TEXT = 'Este enlace no se puede abrir: solo se abren direcciones web y de correo.';

export async function openWebLink(url) {
  const address = webLinkAddress(url);
  if (!address) {
    bus.dispatch('notice', { status: LINK_REFUSED_TEXT, toast: LINK_REFUSED_TEXT });
    return false;
  }
  if (isDesktopShell()) {
    const bridge = await loadBridge();
    return bridge.openLink(address);
  }
  if (!(await confirmWebLink(address))) return false;
  window.open(address, '_blank', 'noopener,noreferrer');
  return true;
}

export function bindWebLinks() {
  bus.on('weblinkrequested', ({ url }) => {
    openWebLink(url).catch((error) => console.warn('Link not opened', error));
  });
}
