// The two protection dialogs: "Proteger con contraseña…" (passwords and permissions for the next
// export, with their effects in plain words) and the question before saving a protected copy
// (keep the protection, or save without it). Neither keeps a password: the fields are emptied
// when the dialog closes, and the choice goes to the caller.
import { protectionEffects, protectionProblems } from '../core/protection.js';

function element(tag, props = {}) {
  return Object.assign(document.createElement(tag), props);
}

function dialogFrame(id, titleText, subtitleText) {
  const dialog = element('dialog', { id, className: 'library-dialog link-dialog protect-dialog' });
  dialog.setAttribute('aria-labelledby', `${id}Title`);
  const header = element('header');
  const heading = element('div');
  heading.append(
    element('strong', { id: `${id}Title`, textContent: titleText }),
    element('small', { textContent: subtitleText }),
  );
  header.append(heading);
  const form = element('form', { method: 'dialog', className: 'protect-form' });
  dialog.append(header, form);
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) dialog.close('cancel');
  });
  document.body.append(dialog);
  return { dialog, form };
}

function footer(dialog, confirmId, confirmText) {
  const bar = element('footer');
  const cancel = element('button', {
    className: 'control-button secondary',
    type: 'button',
    textContent: 'Cancelar',
  });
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

function passwordField(id, text) {
  const label = element('label', { className: 'password-field' });
  const input = element('input', { id, type: 'password', autocomplete: 'new-password', spellcheck: false });
  label.append(element('span', { textContent: text }), input);
  return { label, input };
}

function checkbox(id, text) {
  const label = element('label', { className: 'permission-choice' });
  const input = element('input', { id, type: 'checkbox', checked: true });
  label.append(input, element('span', { textContent: text }));
  return { label, input };
}

function effectsList(lines) {
  const list = element('ul', { className: 'protection-effects' });
  for (const line of lines) list.append(element('li', { textContent: line }));
  return list;
}

let protectDialog = null;

function makeProtectDialog() {
  const { dialog, form } = dialogFrame(
    'protectDialog',
    'Proteger con contraseña',
    'Se aplica al exportar la copia, cifrada con AES-256.',
  );
  const user = passwordField('protectUserPassword', 'Contraseña para abrir');
  const userRepeat = passwordField('protectUserRepeat', 'Repite la contraseña para abrir');
  const owner = passwordField('protectOwnerPassword', 'Contraseña de propietario');
  const ownerRepeat = passwordField('protectOwnerRepeat', 'Repite la contraseña de propietario');
  const permissions = element('fieldset', { className: 'permission-choices' });
  permissions.append(element('legend', { textContent: 'Quien abra la copia sin la contraseña de propietario puede' }));
  const boxes = {
    print: checkbox('protectPrint', 'Imprimir'),
    copy: checkbox('protectCopy', 'Copiar el texto'),
    change: checkbox('protectChange', 'Hacer cambios'),
    forms: checkbox('protectForms', 'Rellenar formularios'),
  };
  for (const box of Object.values(boxes)) permissions.append(box.label);
  const effects = element('div', { id: 'protectEffects', className: 'protection-summary' });
  effects.setAttribute('aria-live', 'polite');
  const problems = element('p', { id: 'protectProblems', className: 'protection-problems' });
  const { bar, confirm } = footer(dialog, 'protectConfirm', 'Proteger al exportar');
  form.append(user.label, userRepeat.label, owner.label, ownerRepeat.label, permissions, effects, problems, bar);

  const read = () => ({
    userPassword: user.input.value,
    userRepeat: userRepeat.input.value,
    ownerPassword: owner.input.value,
    ownerRepeat: ownerRepeat.input.value,
    permissions: Object.fromEntries(Object.entries(boxes).map(([key, box]) => [key, box.input.checked])),
  });
  const update = () => {
    const choice = read();
    const found = protectionProblems(choice);
    effects.replaceChildren(effectsList(protectionEffects(choice)));
    problems.textContent = found.join(' ');
    confirm.disabled = found.length > 0;
  };
  form.addEventListener('input', update);
  protectDialog = { dialog, read, update, fields: [user, userRepeat, owner, ownerRepeat], boxes };
}

// Asks for the protection of the next export. Gives { userPassword, ownerPassword, permissions },
// or null when cancelled.
export function askProtection() {
  if (!protectDialog) makeProtectDialog();
  const { dialog, read, update, fields, boxes } = protectDialog;
  for (const { input } of fields) input.value = '';
  for (const box of Object.values(boxes)) box.input.checked = true;
  update();
  dialog.returnValue = 'cancel';
  return new Promise((resolve) => {
    dialog.addEventListener(
      'close',
      () => {
        const { userPassword, ownerPassword, permissions } = read();
        for (const { input } of fields) input.value = '';
        resolve(dialog.returnValue === 'confirm' ? { userPassword, ownerPassword, permissions } : null);
      },
      { once: true },
    );
    dialog.showModal();
    fields[0].input.focus();
  });
}

let saveDialog = null;

function makeSaveDialog() {
  const { dialog, form } = dialogFrame('saveProtectionDialog', 'Copia protegida', '¿Cómo quieres guardar la copia?');
  const options = element('fieldset', { className: 'permission-choices' });
  const choice = (value, text) => {
    const label = element('label', { className: 'permission-choice' });
    const input = element('input', { type: 'radio', name: 'saveProtection', value });
    label.append(input, element('span', { textContent: text }));
    options.append(label);
    return input;
  };
  const protect = choice('protect', 'Mantener la protección');
  const remove = choice('remove', 'Guardar sin protección');
  const effects = element('div', { id: 'saveProtectionEffects', className: 'protection-summary' });
  const { bar } = footer(dialog, 'saveProtectionConfirm', 'Guardar');
  form.append(options, effects, bar);
  saveDialog = { dialog, form, protect, remove, effects };
}

// Before a protected copy is saved: `protection` is what the copy would have ({ userPassword,
// ownerPassword, permissions }); `chosen` says it was set with "Proteger con contraseña…" rather
// than kept from the file. Gives "protect", "remove", or null when cancelled.
export function askSaveProtection(protection, { chosen }) {
  if (!saveDialog) makeSaveDialog();
  const { dialog, form, protect, remove, effects } = saveDialog;
  protect.nextElementSibling.textContent = chosen ? 'Proteger con la contraseña elegida' : 'Mantener la protección';
  protect.checked = true;
  const show = () => {
    effects.replaceChildren(
      protect.checked
        ? effectsList(
            // A kept protection's owner password is not one the user knows.
            protectionEffects({ ...protection, ownerUnknown: !chosen }),
          )
        : effectsList(['La copia se guardará sin contraseña ni permisos: cualquiera podrá abrirla y cambiarla.']),
    );
  };
  form.onchange = show;
  show();
  dialog.returnValue = 'cancel';
  return new Promise((resolve) => {
    dialog.addEventListener(
      'close',
      () => {
        if (dialog.returnValue !== 'confirm') resolve(null);
        else resolve(remove.checked ? 'remove' : 'protect');
      },
      { once: true },
    );
    dialog.showModal();
  });
}
