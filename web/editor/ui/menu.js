// The overflow menu by keyboard: opened, it takes the focus on its first enabled item; the arrow
// keys, Home and End move among its enabled items and Tab cycles through them, so the focus stays
// inside until it closes; Escape closes it and gives the focus back to its button, as closing it
// from an item does when the focus has nowhere else to go.
import { elements } from '../view/elements.js';

export function closeMenu() {
  const menu = elements.menu;
  if (typeof menu.hidePopover === 'function' && menu.matches(':popover-open')) menu.hidePopover();
}

function items() {
  return [...elements.menu.querySelectorAll('button')].filter((item) => !item.disabled);
}

function menuButton() {
  return document.querySelector(`[popovertarget="${elements.menu.id}"]`);
}

function move(event) {
  const enabled = items();
  if (enabled.length === 0) return;
  const at = enabled.indexOf(document.activeElement);
  const last = enabled.length - 1;
  let next;
  switch (event.key) {
    case 'ArrowDown':
      next = at < 0 || at === last ? 0 : at + 1;
      break;
    case 'ArrowUp':
      next = at <= 0 ? last : at - 1;
      break;
    case 'Home':
      next = 0;
      break;
    case 'End':
      next = last;
      break;
    case 'Tab':
      if (event.shiftKey) next = at <= 0 ? last : at - 1;
      else next = at < 0 || at === last ? 0 : at + 1;
      break;
    default:
      return;
  }
  event.preventDefault();
  enabled[next].focus();
}

export function bindMenu() {
  const menu = elements.menu;
  let focusWasInside = false;
  menu.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      menu.hidePopover();
      menuButton()?.focus();
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    move(event);
  });
  menu.addEventListener('beforetoggle', (event) => {
    if (event.newState === 'closed') focusWasInside = menu.contains(document.activeElement);
  });
  menu.addEventListener('toggle', (event) => {
    if (event.newState === 'open') {
      items()[0]?.focus();
      return;
    }
    // Closed by one of its items: the focus goes back to the button, unless the item moved it
    // somewhere (a dialog it opened).
    const active = document.activeElement;
    if (focusWasInside && (!active || active === document.body || menu.contains(active))) menuButton()?.focus();
    focusWasInside = false;
  });
}
