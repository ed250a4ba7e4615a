// Going to a destination of the document (an outline entry's or an internal link's): its page, at
// the zoom it asks for, with its place near the view's top-left corner.
import { clampZoom, fitScale, fitZoom } from '../core/geometry.js';
import { destinationPlacement, resolveDestination, rotatePagePoint } from '../core/outline.js';
import { positionOfPage, session } from '../document/session.js';
import { elements } from './elements.js';
import { pageRoom, showPageAt } from './navigation.js';
import { shownPage } from './render.js';

function zoomFor(wanted, viewport, rotation) {
  if (wanted === 'keep') return session.zoom;
  const page = { width: viewport.width, height: viewport.height };
  const workspaceWidth = elements.workspace.clientWidth;
  const room = pageRoom();
  if (wanted === 'page' || wanted === 'width') return fitZoom(wanted, room, page, workspaceWidth);
  // A rectangle to fit: its size as shown, in CSS px at scale 1.
  const turned = rotation === 90 || rotation === 270;
  const rect = wanted.fitRect;
  const width = (turned ? rect.height : rect.width) * page.width;
  const height = (turned ? rect.width : rect.height) * page.height;
  if (width <= 0 || height <= 0) return session.zoom;
  return clampZoom(Math.min(room.width / width, room.height / height) / fitScale(workspaceWidth, page.width));
}

// Resolves with whether the destination led somewhere that is now on show.
export async function goToDestination(dest) {
  const pdfDocument = session.pdfDocument;
  if (!pdfDocument) return false;
  const target = await resolveDestination(dest, pdfDocument, pdfDocument.numPages);
  if (!target || session.pdfDocument !== pdfDocument) return false;
  // A page the user removed leads nowhere; a moved one is followed to where it is shown now.
  const position = positionOfPage(target.page);
  if (position < 0) return false;
  const { page, rotation } = await shownPage(pdfDocument, position);
  if (session.pdfDocument !== pdfDocument) return false;
  const place = destinationPlacement(target.view, page.view);
  const point = rotatePagePoint(place.x ?? 0, place.y ?? 0, rotation);
  // Unturned, a place that names no side keeps the page centred sideways.
  const at = { x: rotation === 0 && place.x === null ? null : point.x, y: point.y };
  return showPageAt(position, zoomFor(place.zoom, page.getViewport({ scale: 1, rotation }), rotation), at);
}
