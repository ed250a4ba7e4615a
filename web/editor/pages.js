// Page operations: appending the pages of another PDF and deleting the page on show.
// They arrive with the page-operation feature; until then they say so and change nothing.
import { closeMenu, showToast } from './feedback.js';

const NOT_YET = 'Esta función aún no está disponible.';

export async function chooseAndAppendDocument() {
  closeMenu();
  showToast(NOT_YET);
}

export async function deleteCurrentPage() {
  closeMenu();
  showToast(NOT_YET);
}
