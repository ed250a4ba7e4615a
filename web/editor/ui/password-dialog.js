// The password question of a protected PDF: a modal dialog with a password field, "Abrir" and
// "Cancelar". A wrong password asks again with the field emptied. The password is handed to the
// caller and forgotten here: the field is emptied as soon as the dialog closes.
import { bus } from '../core/event-bus.js';
import { passwordDialogState } from '../core/protection.js';

let dialog = null;

function element(tag, props = {}) {
  return Object.assign(document.createElement(tag), props);
}

function makeDialog() {
  dialog = element('dialog', { id: 'passwordDialog', className: 'library-dialog link-dialog password-dialog' });
  dialog.setAttribute('aria-labelledby', 'passwordDialogTitle');
  const header = element('header');
  const heading = element('div');
  const title = element('strong', { id: 'passwordDialogTitle' });
  const message = element('small', { id: 'passwordMessage' });
  message.setAttribute('role', 'status');
  heading.append(title, message);
  header.append(heading);
  const form = element('form', { method: 'dialog', className: 'password-form' });
  const label = element('label', { className: 'password-field' });
  const caption = element('span', { textContent: 'Contraseña' });
  const input = element('input', { id: 'passwordInput', type: 'password', autocomplete: 'off', spellcheck: false });
  label.append(caption, input);
  const footer = element('footer');
  const cancel = element('button', {
    id: 'passwordCancel',
    className: 'control-button secondary',
    value: 'cancel',
    type: 'button',
    textContent: 'Cancelar',
  });
  cancel.addEventListener('click', () => dialog.close('cancel'));
  const open = element('button', {
    id: 'passwordOpen',
    className: 'control-button primary',
    value: 'open',
    textContent: 'Abrir',
  });
  footer.append(cancel, open);
  form.append(label, footer);
  dialog.append(header, form);
  document.body.append(dialog);
}

// Asks for the password of the file `name`; `reason` is the engine's (1 asked, 2 wrong). Gives the
// password typed, or null when the user cancels (the button, Escape).
export function askPassword(name, reason) {
  if (!dialog) makeDialog();
  if (dialog.open) dialog.close('cancel');
  const { state, title, message } = passwordDialogState(reason, name);
  dialog.dataset.state = state;
  dialog.querySelector('#passwordDialogTitle').textContent = title;
  dialog.querySelector('#passwordMessage').textContent = message;
  const input = dialog.querySelector('#passwordInput');
  input.value = '';
  input.setAttribute('aria-invalid', String(state === 'wrong'));
  dialog.returnValue = 'cancel';
  return new Promise((resolve) => {
    dialog.addEventListener(
      'close',
      () => {
        const password = dialog.returnValue === 'open' ? input.value : null;
        input.value = '';
        delete dialog.dataset.state;
        resolve(password);
      },
      { once: true },
    );
    dialog.showModal();
    input.focus();
  });
}

export function bindPasswordDialog() {
  bus.on('passwordrequested', ({ name, reason, answer }) => {
    askPassword(name, reason).then(answer, () => answer(null));
  });
}
