// Saving the edited copy. It arrives with the save feature; until then it says so.
import { showToast } from './feedback.js';

export async function saveEditedCopy() {
  showToast('Esta función aún no está disponible.');
}
