// The inspector: its fields show the selected text edit and change it.
import { changeSelectedColor, changeSelectedSize, changeSelectedTextContent } from './edit-commands.js';
import { elements } from './elements.js';
import { fontSizeForInspector } from './texts.js';

export function fillInspector(item) {
  const size = fontSizeForInspector(item.size);
  elements.annotationText.value = item.text;
  elements.fontSize.value = String(size);
  elements.fontSizeValue.textContent = `${size} pt`;
}

// Back to what the page starts with: an opening leaves nothing of the previous file in it.
export function resetInspector() {
  elements.annotationText.value = elements.annotationText.defaultValue;
  elements.fontSize.value = elements.fontSize.defaultValue;
  elements.fontSizeValue.textContent = `${elements.fontSize.value} pt`;
}

export function bindInspector() {
  elements.annotationText.addEventListener('input', () => changeSelectedTextContent(elements.annotationText.value));
  // The readout follows the range even with nothing selected.
  elements.fontSize.addEventListener('input', () => {
    elements.fontSizeValue.textContent = `${elements.fontSize.value} pt`;
  });
  elements.fontSize.addEventListener('input', () => changeSelectedSize(Number(elements.fontSize.value)));
  elements.color.addEventListener('change', () => changeSelectedColor(elements.color.value));
}
