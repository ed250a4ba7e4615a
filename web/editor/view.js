// Wide view, full screen and closing the dialogs.
import { elements, requireElement } from './elements.js';
import { closeMenu, showToast } from './feedback.js';
import { renderCurrentPage } from './render.js';
import { session } from './session.js';

export function toggleWideView() {
  closeMenu();
  const on = document.body.classList.toggle('wide-view');
  elements.wideView.querySelector('strong').textContent = on ? 'Mostrar paneles' : 'Vista amplia';
  elements.wideView.setAttribute('aria-pressed', String(on));
  if (session.pdfDocument) {
    setTimeout(() => renderCurrentPage().catch((error) => console.error(error)), 0);
  }
}

export async function toggleFullscreen() {
  closeMenu();
  try {
    if (document.fullscreenElement) await document.exitFullscreen();
    else await document.documentElement.requestFullscreen();
  } catch (error) {
    console.error(error);
    showToast('El navegador no permitió activar la pantalla completa.');
  }
}

export function bindFullscreenLabel() {
  document.addEventListener('fullscreenchange', () => {
    elements.fullscreen.querySelector('strong').textContent = document.fullscreenElement
      ? 'Salir de pantalla completa'
      : 'Pantalla completa';
  });
}

export function bindDialogClosing() {
  for (const button of document.querySelectorAll('[data-close-dialog]')) {
    button.addEventListener('click', () => requireElement(`#${button.dataset.closeDialog}`).close());
  }
  for (const dialog of [elements.libraryDialog, elements.historyDialog]) {
    dialog.addEventListener('click', (event) => {
      if (event.target === dialog) dialog.close();
    });
  }
}
