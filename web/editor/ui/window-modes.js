// The window's modes: wide view (the side panels hidden), night reading and full screen.
import { bus } from '../core/event-bus.js';
import { session } from '../document/session.js';
import { elements } from '../view/elements.js';
import { nightReading, setNightReading } from '../view/night-reading.js';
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

// Night reading: the page's colours inverted, its images kept (view/night-reading.js).
export function toggleNightReading() {
  closeMenu();
  setNightReading(!nightReading());
}

function showNightReading(on) {
  elements.nightReading.setAttribute('aria-pressed', String(on));
}

export function bindNightReadingLabel() {
  showNightReading(nightReading());
  bus.on('nightreadingchanged', ({ on }) => showNightReading(on));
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
