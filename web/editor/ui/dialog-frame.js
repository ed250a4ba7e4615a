// The frame of the editor's small modal dialogs: a header with a title and a line under it, a
// form, and a footer with "Cancelar" and a confirming button. A click beside the dialog cancels.

export function element(tag, props = {}) {
  return Object.assign(document.createElement(tag), props);
}

export function dialogFrame(id, titleText, subtitleText, className = '') {
  const dialog = element('dialog', { id, className: `library-dialog link-dialog protect-dialog ${className}`.trim() });
  dialog.setAttribute('aria-labelledby', `${id}Title`);
  const header = element('header');
  const heading = element('div');
  const subtitle = element('small', { textContent: subtitleText });
  heading.append(element('strong', { id: `${id}Title`, textContent: titleText }), subtitle);
  header.append(heading);
  const form = element('form', { method: 'dialog', className: 'protect-form' });
  dialog.append(header, form);
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) dialog.close('cancel');
  });
  document.body.append(dialog);
  return { dialog, form, subtitle };
}

export function dialogFooter(dialog, confirmId, confirmText) {
  const bar = element('footer');
  const cancel = element('button', { className: 'control-button secondary', type: 'button', textContent: 'Cancelar' });
  cancel.addEventListener('click', () => dialog.close('cancel'));
  const confirm = element('button', {
    id: confirmId,
    className: 'control-button primary',
    value: 'confirm',
    textContent: confirmText,
  });
  bar.append(cancel, confirm);
  return { bar, confirm };
}

// Shows `dialog` as a modal one; gives a promise of its return value once it closes.
export function shownModal(dialog, focus) {
  dialog.returnValue = 'cancel';
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue), { once: true });
    dialog.showModal();
    focus?.focus();
  });
}
