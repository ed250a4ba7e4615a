// The active tool and what it shows: toolbar state, help text, stage cursor.
import { selectEdit } from './edits.js';
import { elements } from './elements.js';
import { showToast } from './feedback.js';
import { session } from './session.js';

export const toolInfo = {
  select: {
    title: 'Seleccionar',
    help: 'Selecciona una anotación para revisarla o eliminarla con la tecla Supr.',
    cursor: 'default',
  },
  text: {
    title: 'Editar texto',
    help: 'Haz clic sobre un texto existente para modificarlo. Usa Ctrl+C y Ctrl+V si quieres duplicarlo.',
    cursor: 'text',
  },
  highlight: {
    title: 'Resaltar',
    help: 'Haz clic sobre el documento para colocar un resaltado. Puedes eliminarlo con Supr.',
    cursor: 'crosshair',
  },
  draw: {
    title: 'Dibujar',
    help: 'Mantén pulsado y arrastra sobre la página para crear un trazo libre.',
    cursor: 'crosshair',
  },
};

const SCANNED_PAGE_HELP =
  'Esta página es una imagen o no contiene texto seleccionable. Puedes añadir texto nuevo; editar el manuscrito requiere OCR.';

export function setTool(tool) {
  const info = toolInfo[tool];
  if (!info) return;
  session.activeTool = tool;
  elements.stage.dataset.tool = tool;
  for (const button of document.querySelectorAll('[data-tool]')) {
    if (button === elements.stage) continue;
    const active = button.dataset.tool === tool;
    button.classList.toggle('active', active);
    button.setAttribute('aria-pressed', String(active));
  }
  elements.toolTitle.textContent = info.title;
  elements.toolHelp.textContent = info.help;
  if (tool === 'text' && session.pdfDocument) {
    const targets = session.textTargetsByPage.get(session.currentPage);
    if (!targets || targets.length === 0) {
      elements.toolHelp.textContent = SCANNED_PAGE_HELP;
      showToast('Esta página no contiene texto seleccionable; parece una imagen escaneada.');
    }
  }
  elements.stage.style.cursor = info.cursor;
  // Clearing the selection redraws the overlay.
  selectEdit(null);
}
