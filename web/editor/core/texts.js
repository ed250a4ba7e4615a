// User texts built from fixed pieces.

export function pageCountText(count) {
  return `${count} ${count === 1 ? 'página' : 'páginas'}`;
}

export function sizeInMegabytes(byteLength) {
  return `${(byteLength / 1048576).toFixed(2)} MB`;
}

export function documentMetaText(pageCount, byteLength) {
  return `${pageCountText(pageCount)} · ${sizeInMegabytes(byteLength)}`;
}

export function zoomText(zoom) {
  return `${Math.round(zoom * 100)}%`;
}

export function detailPageText(currentPage, pageCount) {
  return pageCount ? `${currentPage + 1} de ${pageCount}` : '—';
}

export function thumbnailLabel(index) {
  return String(index + 1).padStart(2, '0');
}

export function fileNameOfPath(path) {
  return path.split(/[/\\]/).pop();
}

export function isPdfName(name) {
  return String(name).toLowerCase().endsWith('.pdf');
}

// Edits that count as changes: all but replacements whose text was never changed.
export function changeCount(annotations) {
  return annotations.filter((item) => !(item.kind === 'replacement' && item.dirty === false)).length;
}

export function fontSizeForInspector(size) {
  return Math.min(48, Math.max(8, Math.round(size)));
}

// The edited copy's name or path: the final ".pdf", in any letter case, becomes "-editado.pdf".
// A name without that ending gets "-editado.pdf" added, so the suggestion is never the original.
export function editedCopyName(nameOrPath) {
  const text = String(nameOrPath);
  return /\.pdf$/i.test(text) ? text.replace(/\.pdf$/i, '-editado.pdf') : `${text}-editado.pdf`;
}

function pagesAdded(count) {
  return `${count} ${count === 1 ? 'página añadida' : 'páginas añadidas'}`;
}

export function appendedToastText(count) {
  return `${pagesAdded(count)} al final.`;
}

export function appendedStatusText(count, name) {
  return `${pagesAdded(count)} desde ${name}`;
}

// Shown when the engine left an image of the page out of its drawing because of its size.
export const IMAGE_LEFT_OUT_TEXT = 'Una imagen de esta página es demasiado grande y no se muestra.';

export function readingProgressText(read, size) {
  return `Leyendo el archivo… ${Math.floor((100 * read) / size)} %`;
}

// A snapshot that met another FolvoPDF window writing the library through every try.
export const LIBRARY_BUSY_TEXT =
  'Otra ventana de FolvoPDF estaba guardando a la vez y no se pudo guardar esta revisión. El PDF abierto sigue intacto.';

// The empty editor's offer to go on with the document stored last.
export function resumeText(name) {
  return `Seguir con ${name}`;
}

// Why saving the edited copy failed, by the writer's reason (see output/flatten.js WriteFailure
// and output/repair.js RepairFailure); any other failure (the dialog, the disk) gets the last one.
const SAVE_FAILURE_TEXTS = {
  characters: 'No se pudo exportar. Evita caracteres no compatibles en el texto añadido.',
  structure: 'No se pudo exportar. La estructura de este PDF no se puede leer para escribir la copia.',
  password: 'No se pudo exportar. Este PDF está protegido y hace falta su contraseña para escribir la copia.',
  'wrong-password': 'No se pudo exportar. La contraseña de este PDF no es correcta.',
  encryption: 'No se pudo exportar. Este PDF está cifrado de una forma que el editor no sabe descifrar.',
  permission: 'No se pudo exportar. Este PDF no concede el permiso de hacer cambios.',
  form: 'No se pudo exportar. Los campos de este formulario no se pueden escribir; el documento sigue como estaba.',
  redaction:
    'No se pudo exportar. Algo bajo las zonas de redacción no se puede eliminar; no se ha guardado ninguna copia.',
  update: 'No se pudo exportar. Las marcas no se pudieron añadir como anotaciones; el documento sigue como estaba.',
  signed:
    'No se pudo exportar. Un cambio hecho mientras se guardaba reescribiría el documento firmado; vuelve a guardar.',
};
const SAVE_FAILED_TEXT = 'No se pudo exportar la copia.';

export function saveFailureText(reason) {
  return Object.hasOwn(SAVE_FAILURE_TEXTS, reason) ? SAVE_FAILURE_TEXTS[reason] : SAVE_FAILED_TEXT;
}

// Forms and signatures: what the user is told before saving a signed document, and about a form
// that cannot be filled here.
export const SIGNED_KEPT_TEXT =
  'Este documento tiene una firma digital. Tus cambios se guardan como una actualización añadida después de los datos firmados: la firma sigue siendo válida para la versión firmada, pero no cubre tus cambios. ¿Guardar la copia?';
export const SIGNED_MARKS_KEPT_TEXT =
  'Este documento tiene una firma digital. Tus marcas se guardan como anotaciones en una actualización añadida después de los datos firmados: la firma sigue siendo válida para la versión firmada, pero no cubre tus cambios. ¿Guardar la copia?';
export const SIGNED_BROKEN_TEXT =
  'Este documento tiene una firma digital. El texto cambiado, las redacciones, los campos nuevos, los cambios de páginas y los campos aplanados reescriben el archivo: la firma de la copia dejará de ser válida. ¿Guardar la copia de todos modos?';
export const XFA_ONLY_TEXT = 'Este formulario XFA no se puede rellenar aquí. Se muestra tal como está.';
export const XFA_HYBRID_TEXT = 'Formulario XFA: se rellena su versión AcroForm.';

// Why another PDF's pages could not be added, by the writer's reason for that file.
const ADD_FAILURE_CAUSES = {
  structure: 'La estructura de ese PDF no se puede leer.',
  password: 'Ese PDF está protegido y hace falta su contraseña.',
  'wrong-password': 'La contraseña de ese PDF no es correcta.',
  encryption: 'Ese PDF está cifrado de una forma que el editor no sabe descifrar.',
  permission: 'Ese PDF no concede el permiso de hacer cambios.',
};
const ADD_FAILED_TEXT = 'No se pudo añadir ese PDF.';

// `part`: whose bytes failed, the open "document" (its own causes, as for saving) or the "other".
export function addFailureText(reason, part) {
  if (part !== 'other') {
    return Object.hasOwn(SAVE_FAILURE_TEXTS, reason)
      ? SAVE_FAILURE_TEXTS[reason].replace('No se pudo exportar.', ADD_FAILED_TEXT)
      : ADD_FAILED_TEXT;
  }
  return Object.hasOwn(ADD_FAILURE_CAUSES, reason)
    ? `${ADD_FAILED_TEXT} ${ADD_FAILURE_CAUSES[reason]}`
    : ADD_FAILED_TEXT;
}

// A saved copy in which the old text of some replaced runs could not be taken out of the page
// and is only covered by the new text's white box.
export function onlyCoveredText(count) {
  const changes = `${count} ${count === 1 ? 'cambio' : 'cambios'}`;
  return `Copia guardada · el texto original de ${changes} solo queda tapado, no se pudo quitar del archivo`;
}
