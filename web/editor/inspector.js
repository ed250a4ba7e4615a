// The inspector's fields: filled from the selected text edit.
import { elements } from './elements.js';
import { fontSizeForInspector } from './texts.js';

export function fillInspector(item) {
  const size = fontSizeForInspector(item.size);
  elements.annotationText.value = item.text;
  elements.fontSize.value = String(size);
  elements.fontSizeValue.textContent = `${size} pt`;
}
