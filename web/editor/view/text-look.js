// A text box's own look on the overlay: its family, weight, slant and line spacing. Records
// without them (older ones, pasted runs) keep the overlay's common look.
import { cssFont } from '../core/text-box-rules.js';

export function applyTextLook(element, item, pageSize, layerHeight) {
  if (item.kind !== 'text') return;
  const font = cssFont(item);
  element.style.fontFamily = font.family;
  element.style.fontWeight = font.weight;
  element.style.fontStyle = font.style;
  if (Number.isFinite(item.lineHeight) && item.lineHeight > 0) {
    element.style.lineHeight = `${(item.lineHeight / pageSize.y) * layerHeight}px`;
  }
}
