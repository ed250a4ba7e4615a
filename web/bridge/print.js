// Printing a PDF through the desktop's print dialog: the shell shows its native dialog for the
// bytes sent (page range and copies are chosen there) and prints them. Reads no file.
// Gives { outcome: "printed" | "cancelled" }.
import { commands } from './commands.json';
import { invoke } from './invoke.js';

// `currentPage` (from 0) is the page the dialog offers as the current one.
export async function printPdf(bytes, { title = '', currentPage = null } = {}) {
  const headers = { title: encodeURIComponent(title) };
  if (Number.isInteger(currentPage) && currentPage >= 0) headers['current-page'] = String(currentPage);
  return invoke(commands.printPdf, bytes, { headers });
}
