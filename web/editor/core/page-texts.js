// The texts of the page order operations: the history's and the library's labels, the status
// line's reasons, and the name of an extracted copy. `pages` are 0-based positions.

export const MOVED_LABEL = 'Páginas reordenadas';
export const BLANK_INSERTED_LABEL = 'Página en blanco insertada';
export const LAST_PAGE_TEXT = 'No se puede eliminar: el documento conserva al menos una página';
export const NOTHING_TO_MOVE_TEXT = 'Las páginas ya están en ese lugar';
export const NOTHING_TO_PASTE_TEXT = 'No hay páginas cortadas para pegar';

function oneOrMany(pages, one, many) {
  return pages.length === 1 ? `Página ${pages[0] + 1} ${one}` : `${pages.length} páginas ${many}`;
}

export function rotatedLabel(pages) {
  return oneOrMany(pages, 'girada', 'giradas');
}

export function duplicatedLabel(pages) {
  return oneOrMany(pages, 'duplicada', 'duplicadas');
}

export function removedLabel(pages) {
  return oneOrMany(pages, 'eliminada', 'eliminadas');
}

export function insertedLabel(name) {
  return `Insertado: ${name}`;
}

// Why a blank page could not be put in, by the writer's reason (see output/flatten.js
// WriteFailure); any other failure gets the first sentence alone.
const BLANK_FAILED_TEXT = 'No se pudo insertar la página en blanco.';
const BLANK_FAILURE_CAUSES = {
  characters: 'Evita caracteres no compatibles en el texto añadido.',
  structure: 'La estructura de este PDF no se puede leer para escribirlo de nuevo.',
  password: 'Este PDF está protegido y hace falta su contraseña.',
  'wrong-password': 'La contraseña de este PDF no es correcta.',
  encryption: 'Este PDF está cifrado de una forma que el editor no sabe descifrar.',
  permission: 'Este PDF no concede el permiso de hacer cambios.',
};
export const BLANK_FAILED_STATUS = 'Error al insertar la página';

export function blankFailureText(reason) {
  return Object.hasOwn(BLANK_FAILURE_CAUSES, reason)
    ? `${BLANK_FAILED_TEXT} ${BLANK_FAILURE_CAUSES[reason]}`
    : BLANK_FAILED_TEXT;
}

// The status line names the cause in a few words, as the toast may be gone when it is read.
const BLANK_FAILURE_STATUS_CAUSES = {
  characters: 'caracteres no compatibles en el texto añadido',
  structure: 'la estructura del PDF no se puede leer',
  password: 'falta la contraseña del PDF',
  'wrong-password': 'la contraseña del PDF no es correcta',
  encryption: 'el cifrado del PDF no se puede descifrar',
  permission: 'el PDF no permite cambios',
};

export function blankFailureStatus(reason) {
  return Object.hasOwn(BLANK_FAILURE_STATUS_CAUSES, reason)
    ? `${BLANK_FAILED_STATUS}: ${BLANK_FAILURE_STATUS_CAUSES[reason]}`
    : BLANK_FAILED_STATUS;
}

export function insertedToastText(count) {
  return `${count} ${count === 1 ? 'página insertada' : 'páginas insertadas'}.`;
}

export function extractedLabel(name) {
  return `Páginas extraídas a ${name}`;
}

export function cutText(pages) {
  return pages.length === 1
    ? 'Página cortada: pégala con Ctrl+V'
    : `${pages.length} páginas cortadas: pégalas con Ctrl+V`;
}

// "informe.pdf" → "informe-paginas.pdf": the copy of a part of the pages.
export function extractedCopyName(nameOrPath) {
  const text = String(nameOrPath);
  return /\.pdf$/i.test(text) ? text.replace(/\.pdf$/i, '-paginas.pdf') : `${text}-paginas.pdf`;
}
