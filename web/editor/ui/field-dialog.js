// "Nuevo campo": the name and the type (text or check box) of a form field dragged out with the
// field tool. A name the form already has, or none, is refused here, in plain words.
import { fieldNameProblem } from '../core/placed-marks.js';
import { dialogFooter, dialogFrame, element, shownModal } from './dialog-frame.js';

let parts = null;

function make() {
  const { dialog, form } = dialogFrame(
    'fieldDialog',
    'Nuevo campo',
    'Un campo del formulario que otros podrán rellenar.',
  );
  const nameLabel = element('label', { className: 'password-field' });
  const name = element('input', {
    id: 'fieldName',
    type: 'text',
    autocomplete: 'off',
    spellcheck: false,
    maxLength: 120,
  });
  nameLabel.append(element('span', { textContent: 'Nombre del campo' }), name);
  const types = element('fieldset', { className: 'permission-choices' });
  types.append(element('legend', { textContent: 'Tipo' }));
  const choice = (value, text) => {
    const label = element('label', { className: 'permission-choice' });
    const input = element('input', { type: 'radio', name: 'fieldType', value, id: `fieldType-${value}` });
    label.append(input, element('span', { textContent: text }));
    types.append(label);
    return input;
  };
  const text = choice('text', 'Campo de texto');
  const checkbox = choice('checkbox', 'Casilla de verificación');
  const problem = element('p', { id: 'fieldProblem', className: 'protection-problems' });
  problem.setAttribute('aria-live', 'polite');
  const { bar, confirm } = dialogFooter(dialog, 'fieldConfirm', 'Añadir campo');
  form.append(nameLabel, types, problem, bar);
  parts = { dialog, form, name, text, checkbox, problem, confirm, taken: new Set() };
  const update = () => {
    const found = fieldNameProblem(name.value, parts.taken);
    problem.textContent = found ?? '';
    confirm.disabled = found !== null;
  };
  form.addEventListener('input', update);
  parts.update = update;
}

// Asks for a new field's name (`suggested` at first) among the names `taken`. Gives
// { name, fieldType } or null when cancelled.
export async function askNewField({ taken, suggested }) {
  if (!parts) make();
  const { dialog, name, text, checkbox } = parts;
  parts.taken = taken;
  name.value = suggested;
  text.checked = true;
  parts.update();
  const answer = await shownModal(dialog, name);
  if (answer !== 'confirm' || fieldNameProblem(name.value, taken) !== null) return null;
  return { name: name.value, fieldType: checkbox.checked ? 'checkbox' : 'text' };
}
