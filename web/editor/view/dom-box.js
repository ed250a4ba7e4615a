// Placing an overlay element by a percent box of its layer.

export function positionBox(element, box) {
  element.style.left = `${box.left}%`;
  element.style.top = `${box.top}%`;
  if (box.width !== undefined) element.style.width = `${box.width}%`;
  if (box.height !== undefined) element.style.height = `${box.height}%`;
}
