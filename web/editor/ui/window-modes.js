// The window's modes: wide view (the side panels hidden) and full screen.
import { session } from '../document/session.js';
import { elements } from '../view/elements.js';
import { renderCurrentPage } from '../view/render.js';
import { closeMenu } from './menu.js';
import { showToast } from './status.js';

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
