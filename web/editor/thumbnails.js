// The page list: one thumbnail button per page, each drawn once when it comes near the view.
import { elements } from './elements.js';
import { pixelRatio } from './geometry.js';
import { goToPage } from './navigation.js';
import { pageDrawn } from './render.js';
import { session } from './session.js';
import { thumbnailLabel } from './texts.js';

const THUMBNAIL_WIDTH = 112;

export async function renderThumbnail(pageIndex, canvas) {
  const pdfDocument = session.pdfDocument;
  if (!pdfDocument) return;
  try {
    const page = await pdfDocument.getPage(pageIndex + 1);
    const unscaled = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: THUMBNAIL_WIDTH / unscaled.width });
    const ratio = pixelRatio(window.devicePixelRatio, 1.5);
    canvas.width = Math.floor(viewport.width * ratio);
    canvas.height = Math.floor(viewport.height * ratio);
    canvas.style.aspectRatio = `${viewport.width} / ${viewport.height}`;
    const context = canvas.getContext('2d');
    if (!context) return;
    const parameters = { canvasContext: context, viewport };
    if (ratio !== 1) parameters.transform = [ratio, 0, 0, ratio, 0, 0];
    await page.render(parameters).promise;
  } catch {
    // The placeholder (or a partly drawn thumbnail) stays.
  }
}

function thumbnailButton(pageIndex) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'page-item';
  if (pageIndex === session.currentPage) button.classList.add('active');
  button.dataset.page = String(pageIndex);
  button.setAttribute('aria-label', `Ir a la página ${pageIndex + 1}`);
  const canvas = document.createElement('canvas');
  canvas.width = 100;
  canvas.height = 132;
  const label = document.createElement('span');
  label.textContent = thumbnailLabel(pageIndex);
  button.append(canvas, label);
  button.addEventListener('click', () => {
    goToPage(pageIndex).catch((error) => console.error(error));
  });
  return button;
}

export function buildThumbnails() {
  elements.pageList.replaceChildren();
  const pdfDocument = session.pdfDocument;
  if (!pdfDocument) return;
  // Thumbnails are drawn one at a time, each after the page on show: drawn alongside it they
  // would slow its first appearance down, by half again on scanned documents.
  let queue = Promise.resolve();
  const observer = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const button = entry.target;
      const canvas = button.querySelector('canvas');
      queue = queue.then(pageDrawn).then(() => {
        if (button.isConnected && session.pdfDocument === pdfDocument) {
          return renderThumbnail(Number(button.dataset.page), canvas);
        }
        return undefined;
      });
      observer.unobserve(button);
    }
  }, { root: elements.pageList, rootMargin: '100px' });
  const buttons = [];
  for (let index = 0; index < pdfDocument.numPages; ++index) buttons.push(thumbnailButton(index));
  elements.pageList.append(...buttons);
  for (const button of buttons) observer.observe(button);
}
