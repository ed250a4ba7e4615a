// "Firma visual": the signatures kept on this device (placed or deleted from here), and a new one
// made in one of three ways: drawn with the pointer on a pad (kept as vector strokes), typed in
// the bundled handwriting face, or picked as a PNG or JPEG image. The dialog says that such a
// signature is only a mark, not a digital signature. It keeps nothing itself: the caller stores
// and places what it gives.
import { MAX_SIGNATURE_IMAGE_BYTES, VISUAL_SIGNATURE_TEXT, isSignature, strokesInBox } from '../core/placed-marks.js';
import { imageFormatOf } from '../core/typed-signature.js';
import { signatureDrawing } from '../view/overlay.js';
import { dialogFooter, dialogFrame, element, shownModal } from './dialog-frame.js';

const INK = '#17243d';
const IMAGE_TOO_LARGE = 'La imagen es demasiado grande: elige una de 2 MB como máximo.';
const PEN_PX = 2.6;

let parts = null;
// The way chosen and what it has made so far.
let state = null;

function tabButton(id, text) {
  const button = element('button', { type: 'button', id, className: 'signature-tab', textContent: text });
  button.setAttribute('role', 'tab');
  return button;
}

function showPreview(box, signature) {
  box.replaceChildren();
  if (signature) box.append(signatureDrawing(signature));
}

function redrawPad() {
  const { pad } = parts;
  const context = pad.getContext('2d');
  const ratio = pad.width / pad.clientWidth || 1;
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, pad.width, pad.height);
  context.strokeStyle = INK;
  context.lineWidth = PEN_PX;
  context.lineCap = 'round';
  context.lineJoin = 'round';
  for (const stroke of state.strokes) {
    context.beginPath();
    stroke.forEach((p, i) => (i === 0 ? context.moveTo(p.x, p.y) : context.lineTo(p.x, p.y)));
    context.stroke();
  }
}

function padPoint(event) {
  const r = parts.pad.getBoundingClientRect();
  return { x: event.clientX - r.left, y: event.clientY - r.top };
}

function bindPad(pad) {
  let drawing = null;
  pad.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    pad.setPointerCapture(event.pointerId);
    drawing = [padPoint(event)];
    state.strokes.push(drawing);
  });
  pad.addEventListener('pointermove', (event) => {
    if (!drawing) return;
    drawing.push(padPoint(event));
    redrawPad();
  });
  const end = () => {
    if (!drawing) return;
    drawing = null;
    update();
  };
  pad.addEventListener('pointerup', end);
  pad.addEventListener('pointercancel', end);
}

function drawnSignature() {
  const made = strokesInBox(state.strokes);
  if (!made) return null;
  const width = Math.max(...state.strokes.flat().map((p) => p.x)) - Math.min(...state.strokes.flat().map((p) => p.x));
  return {
    type: 'drawn',
    strokes: made.strokes,
    aspect: made.aspect,
    weight: PEN_PX / Math.max(width + 8, 1),
    color: INK,
  };
}

// What the chosen way has made: a signature without id, or null.
function currentSignature() {
  if (state.way === 'draw') return drawnSignature();
  if (state.way === 'type') return state.typed;
  return state.image;
}

function update() {
  const { tabs, panels, confirm, problem } = parts;
  for (const [way, tab] of Object.entries(tabs)) {
    tab.setAttribute('aria-selected', String(way === state.way));
    panels[way].hidden = way !== state.way;
  }
  if (state.way === 'type') showPreview(parts.typedPreview, state.typed);
  if (state.way === 'image') showPreview(parts.imagePreview, state.image);
  problem.textContent = state.way === 'image' ? state.imageProblem : '';
  confirm.disabled = !isSignature(currentSignature());
}

function savedRow(signature, index) {
  const row = element('li', { className: 'saved-signature' });
  const preview = element('span', { className: 'signature-preview' });
  preview.append(signatureDrawing(signature));
  const use = element('button', { type: 'button', className: 'control-button secondary', textContent: 'Colocar' });
  use.setAttribute('aria-label', `Colocar la firma ${index + 1}`);
  use.dataset.savedSignature = signature.id;
  use.addEventListener('click', () => {
    state.chosenSaved = signature;
    parts.dialog.close('saved');
  });
  const remove = element('button', {
    type: 'button',
    className: 'control-button secondary danger',
    textContent: 'Borrar',
  });
  remove.setAttribute('aria-label', `Borrar la firma ${index + 1}`);
  remove.dataset.deleteSignature = signature.id;
  remove.addEventListener('click', async () => {
    remove.disabled = true;
    await state.remove(signature.id);
    await showSaved();
  });
  row.append(preview, use, remove);
  return row;
}

async function showSaved() {
  const list = (await state.list().catch(() => [])).filter(isSignature);
  parts.saved.replaceChildren(
    ...(list.length
      ? list.map(savedRow)
      : [element('li', { className: 'saved-empty', textContent: 'Aún no hay firmas guardadas en este dispositivo.' })]),
  );
  parts.dialog.dataset.savedCount = String(list.length);
}

// The picked image's bytes (null: none) become the image way's signature, or its problem.
async function takeImage(bytes) {
  state.image = null;
  state.imageProblem = '';
  if (!bytes) return update();
  if (bytes.length > MAX_SIGNATURE_IMAGE_BYTES) {
    state.imageProblem = IMAGE_TOO_LARGE;
    return update();
  }
  const format = imageFormatOf(bytes);
  if (!format) {
    state.imageProblem = 'Elige una imagen PNG o JPEG.';
    return update();
  }
  try {
    const bitmap = await createImageBitmap(new Blob([bytes], { type: `image/${format}` }));
    const aspect = bitmap.width / bitmap.height;
    bitmap.close();
    let text = '';
    for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
    state.image = { type: 'image', image: { format, data: btoa(text) }, aspect };
  } catch {
    state.imageProblem = 'No se pudo leer la imagen.';
  }
  return update();
}

async function pickFromInput(file) {
  if (file && file.size > MAX_SIGNATURE_IMAGE_BYTES) {
    state.image = null;
    state.imageProblem = IMAGE_TOO_LARGE;
    return update();
  }
  return takeImage(file ? new Uint8Array(await file.arrayBuffer()) : null);
}

// The desktop's own open dialog, with an image filter (the caller's `pickImage`).
async function pickWithDialog() {
  const picked = await state.pickImage().catch((error) => {
    console.error(error);
    return { problem: 'No se pudo leer la imagen.' };
  });
  if (picked?.tooLarge) {
    state.image = null;
    state.imageProblem = IMAGE_TOO_LARGE;
    return update();
  }
  if (picked?.problem) {
    state.image = null;
    state.imageProblem = picked.problem;
    return update();
  }
  // Cancelled: what was picked before stays.
  if (picked?.bytes) return takeImage(picked.bytes);
  return undefined;
}

function make() {
  const { dialog, form } = dialogFrame('signatureDialog', 'Firma visual', VISUAL_SIGNATURE_TEXT, 'signature-dialog');
  const savedHeading = element('strong', { className: 'signature-section', textContent: 'Mis firmas' });
  const saved = element('ul', { id: 'savedSignatures', className: 'saved-signatures' });
  const tabList = element('div', { className: 'signature-tabs' });
  tabList.setAttribute('role', 'tablist');
  const tabs = {
    draw: tabButton('signatureDrawTab', 'Dibujar'),
    type: tabButton('signatureTypeTab', 'Escribir'),
    image: tabButton('signatureImageTab', 'Imagen'),
  };
  tabList.append(...Object.values(tabs));
  for (const [way, tab] of Object.entries(tabs)) {
    tab.addEventListener('click', () => {
      state.way = way;
      update();
    });
  }
  const pad = element('canvas', { id: 'signaturePad', className: 'signature-pad', width: 960, height: 320 });
  pad.setAttribute('aria-label', 'Dibuja tu firma aquí');
  const clear = element('button', {
    type: 'button',
    className: 'control-button secondary',
    textContent: 'Borrar trazos',
  });
  clear.addEventListener('click', () => {
    state.strokes = [];
    redrawPad();
    update();
  });
  const drawPanel = element('div', { className: 'signature-panel' });
  drawPanel.append(pad, clear);
  const typed = element('input', { id: 'signatureText', type: 'text', autocomplete: 'off', maxLength: 60 });
  typed.setAttribute('aria-label', 'Escribe tu nombre');
  typed.placeholder = 'Escribe tu nombre';
  const typedPreview = element('div', { id: 'signatureTypedPreview', className: 'signature-preview large' });
  let typing = 0;
  typed.addEventListener('input', async () => {
    const turn = ++typing;
    const made = await state.makeTyped(typed.value).catch(() => null);
    if (turn !== typing) return;
    state.typed = made
      ? { type: 'typed', text: typed.value.trim(), path: made.path, aspect: made.aspect, color: INK }
      : null;
    update();
  });
  const typePanel = element('div', { className: 'signature-panel' });
  typePanel.append(typed, typedPreview);
  const file = element('input', { id: 'signatureImage', type: 'file', accept: 'image/png,image/jpeg,.png,.jpg,.jpeg' });
  file.setAttribute('aria-label', 'Imagen de la firma (PNG o JPEG)');
  file.addEventListener('change', () => pickFromInput(file.files?.[0]));
  const pick = element('button', {
    id: 'signatureImagePick',
    type: 'button',
    className: 'control-button secondary',
    textContent: 'Elegir imagen PNG o JPEG…',
  });
  pick.addEventListener('click', () => pickWithDialog());
  const imagePreview = element('div', { className: 'signature-preview large' });
  const imagePanel = element('div', { className: 'signature-panel' });
  imagePanel.append(file, pick, imagePreview);
  const problem = element('p', { id: 'signatureProblem', className: 'protection-problems' });
  const keepLabel = element('label', { className: 'permission-choice' });
  const keep = element('input', { id: 'signatureKeep', type: 'checkbox', checked: true });
  keepLabel.append(keep, element('span', { textContent: 'Guardarla en este dispositivo (nunca se sube)' }));
  const { bar, confirm } = dialogFooter(dialog, 'signatureConfirm', 'Colocar firma');
  form.append(savedHeading, saved, tabList, drawPanel, typePanel, imagePanel, problem, keepLabel, bar);
  parts = {
    dialog,
    saved,
    tabs,
    panels: { draw: drawPanel, type: typePanel, image: imagePanel },
    pad,
    typed,
    typedPreview,
    file,
    pick,
    imagePreview,
    problem,
    keep,
    confirm,
  };
  bindPad(pad);
}

// Shows the dialog. `list()` gives the kept signatures, `remove(id)` deletes one, `makeTyped(text)`
// gives the outlines of a typed one ({ path, aspect }); `pickImage()`, when given, picks an image
// file in the desktop's own dialog ({ bytes }, { tooLarge: true }, or null when cancelled), in
// place of the page's file input. Gives { signature, keep } for a new one
// (keep: whether to store it), { signature, saved: true } for a kept one, or null when cancelled.
export async function askSignature({ list, remove, makeTyped, pickImage = null }) {
  if (!parts) make();
  state = {
    way: 'draw',
    strokes: [],
    typed: null,
    image: null,
    imageProblem: '',
    chosenSaved: null,
    list,
    remove,
    makeTyped,
    pickImage,
  };
  parts.file.hidden = pickImage !== null;
  parts.pick.hidden = pickImage === null;
  parts.typed.value = '';
  parts.file.value = '';
  parts.keep.checked = true;
  update();
  const shown = shownModal(parts.dialog, parts.tabs.draw);
  redrawPad();
  await showSaved();
  const answer = await shown;
  if (answer === 'saved' && state.chosenSaved) return { signature: state.chosenSaved, saved: true };
  if (answer !== 'confirm') return null;
  const signature = currentSignature();
  return isSignature(signature) ? { signature, keep: parts.keep.checked } : null;
}
