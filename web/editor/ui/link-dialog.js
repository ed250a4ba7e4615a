// The question before a document's web link is opened in a browser tab: "Abrir enlace", with the
// whole address. Resolves with whether the user chose to open it; Escape, a click outside and
// "Cancelar" open nothing. (In the desktop shell the shell asks its own question instead.)
let dialog = null;

function makeDialog() {
  dialog = document.createElement('dialog');
  dialog.id = 'linkDialog';
  dialog.className = 'library-dialog link-dialog';
  dialog.setAttribute('aria-labelledby', 'linkDialogTitle');
  const header = document.createElement('header');
  const heading = document.createElement('div');
  const title = document.createElement('strong');
  title.id = 'linkDialogTitle';
  title.textContent = 'Abrir enlace';
  const question = document.createElement('small');
  question.textContent = '¿Abrir esta dirección en el navegador?';
  heading.append(title, question);
  header.append(heading);
  const address = document.createElement('p');
  address.id = 'linkAddress';
  address.className = 'link-address';
  const footer = document.createElement('footer');
  const form = document.createElement('form');
  form.method = 'dialog';
  const cancel = document.createElement('button');
  cancel.id = 'linkCancel';
  cancel.className = 'control-button secondary';
  cancel.value = 'cancel';
  cancel.textContent = 'Cancelar';
  const open = document.createElement('button');
  open.id = 'linkOpen';
  open.className = 'control-button primary';
  open.value = 'open';
  open.textContent = 'Abrir';
  form.append(cancel, open);
  footer.append(form);
  dialog.append(header, address, footer);
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) dialog.close('cancel');
  });
  document.body.append(dialog);
}

export function confirmWebLink(address) {
  if (!dialog) makeDialog();
  if (dialog.open) dialog.close('cancel');
  dialog.querySelector('#linkAddress').textContent = address;
  dialog.returnValue = 'cancel';
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'open'), { once: true });
    dialog.showModal();
    // The safe answer has the focus: Enter alone opens nothing.
    dialog.querySelector('#linkCancel').focus();
  });
}
