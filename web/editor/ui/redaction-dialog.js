// The warning before a copy with redaction marks is saved: what the marks take out, what else may
// hold the same information (and which of it this document has), and the choice to take the
// metadata and the attached files out too. "Aplicar redacciones" goes on with the save.
import { redactionWarnings } from '../core/redaction.js';

function element(tag, props = {}) {
  return Object.assign(document.createElement(tag), props);
}

let redactionDialog = null;

function choice(id, text) {
  const label = element('label', { className: 'permission-choice' });
  const input = element('input', { id, type: 'checkbox' });
  label.append(input, element('span', { textContent: text }));
  return { label, input };
}

function makeDialog() {
  const dialog = element('dialog', { id: 'redactionDialog', className: 'library-dialog link-dialog protect-dialog' });
  dialog.setAttribute('aria-labelledby', 'redactionDialogTitle');
  const header = element('header');
  const heading = element('div');
  heading.append(
    element('strong', { id: 'redactionDialogTitle', textContent: 'Aplicar redacciones' }),
    element('small', { id: 'redactionDialogSummary' }),
  );
  header.append(heading);
  const form = element('form', { method: 'dialog', className: 'protect-form' });
  const intro = element('p', {
    className: 'protection-summary',
    textContent:
      'Lo que hay bajo cada zona (texto, imágenes, trazos, anotaciones y campos) se elimina de la copia para siempre y la zona queda en negro. Otras partes del documento pueden guardar la misma información:',
  });
  const list = element('ul', { id: 'redactionWarnings', className: 'protection-effects' });
  const options = element('fieldset', { className: 'permission-choices' });
  options.append(element('legend', { textContent: 'Quitar también de la copia' }));
  const metadata = choice('redactRemoveMetadata', 'Los metadatos (propiedades del documento y XMP)');
  const attachments = choice('redactRemoveAttachments', 'Los archivos adjuntos');
  options.append(metadata.label, attachments.label);
  const bar = element('footer');
  const cancel = element('button', { className: 'control-button secondary', type: 'button', textContent: 'Cancelar' });
  cancel.addEventListener('click', () => dialog.close('cancel'));
  const confirm = element('button', {
    id: 'redactionConfirm',
    className: 'control-button primary',
    value: 'confirm',
    textContent: 'Aplicar redacciones',
  });
  bar.append(cancel, confirm);
  form.append(intro, list, options, bar);
  dialog.append(header, form);
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) dialog.close('cancel');
  });
  document.body.append(dialog);
  redactionDialog = { dialog, list, metadata, attachments, summary: heading.lastChild, confirm };
}

// Asks before marks are applied. `count`: how many marks; `facts` as redactionWarnings takes them.
// Gives { removeMetadata, removeAttachments }, or null when cancelled.
export function askRedaction(count, facts) {
  if (!redactionDialog) makeDialog();
  const { dialog, list, metadata, attachments, summary, confirm } = redactionDialog;
  summary.textContent = count === 1 ? '1 zona marcada' : `${count} zonas marcadas`;
  list.replaceChildren(
    ...redactionWarnings(facts).map(({ key, present, text }) => {
      const item = element('li', { textContent: text });
      item.dataset.warning = key;
      item.dataset.present = String(present);
      return item;
    }),
  );
  // What the document has is offered for removal, and chosen by default.
  metadata.input.checked = Boolean(facts.metadata);
  metadata.input.disabled = !facts.metadata;
  attachments.input.checked = facts.attachments > 0;
  attachments.input.disabled = !(facts.attachments > 0);
  dialog.returnValue = 'cancel';
  return new Promise((resolve) => {
    dialog.addEventListener(
      'close',
      () => {
        resolve(
          dialog.returnValue === 'confirm'
            ? { removeMetadata: metadata.input.checked, removeAttachments: attachments.input.checked }
            : null,
        );
      },
      { once: true },
    );
    dialog.showModal();
    confirm.focus();
  });
}
