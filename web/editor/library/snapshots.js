// The local library: stored documents, revisions and their dialogs. They arrive with the library
// feature; until then opening a document stores nothing and the dialogs say so.
import { closeMenu, showToast } from '../feedback.js';

const NOT_YET = 'Esta función aún no está disponible.';

export async function startNewStoredDocument() {}

export async function saveSnapshot() {}

export function scheduleSnapshot() {}

export async function restoreFromUrl() {}

export async function showLibrary() {
  closeMenu();
  showToast(NOT_YET);
}

export async function showHistory() {
  closeMenu();
  showToast(NOT_YET);
}
