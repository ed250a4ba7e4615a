// Writing the marks placed in a box: a visual signature drawn into the page (a drawn one as
// vector lines, a typed one as the outlines of its letters, a picked image as that image), and a
// new form field made a real field of the document's form, with its appearance, that other
// readers fill in. No DOM here.
import { LineCapStyle, rgb } from '@cantoo/pdf-lib';
import { SIGNATURE_WEIGHT, isSignature, uniqueFieldName } from '../core/placed-marks.js';

function colorOf(text) {
  const digits = /^#([0-9a-f]{6})$/i.exec(String(text ?? ''))?.[1] ?? '17243d';
  const n = parseInt(digits, 16);
  return rgb(((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255);
}

function bytesOfBase64(text) {
  if (typeof atob === 'function') return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  return new Uint8Array(globalThis.Buffer.from(text, 'base64'));
}

// The images embedded so far, by writer document and image data: a signature placed on several
// pages is embedded once.
const embedded = new WeakMap();

async function embeddedImage(pdf, image) {
  if (!embedded.has(pdf)) embedded.set(pdf, new Map());
  const images = embedded.get(pdf);
  const key = `${image.format}:${image.data}`;
  if (!images.has(key)) {
    images.set(
      key,
      (async () => {
        const bytes = bytesOfBase64(image.data);
        return image.format === 'png' ? pdf.embedPng(bytes) : pdf.embedJpg(bytes);
      })(),
    );
  }
  return images.get(key);
}

// Draws the signature edit `edit` ({ x, y, width, height, signature }) into `page`; `origin` is
// the page's view box corner. A record whose signature cannot be read draws nothing.
export async function drawSignature(pdf, page, edit, origin) {
  const signature = edit.signature;
  if (!isSignature(signature) || !(edit.width > 0) || !(edit.height > 0)) return;
  const [x0, y0] = origin;
  const left = edit.x + x0;
  const top = edit.y + edit.height + y0;
  // The drawing's own box is 1 wide and 1 / aspect high; the edit's box may have been stretched.
  const sx = edit.width;
  const sy = edit.height * signature.aspect;
  const color = colorOf(signature.color);
  if (signature.type === 'drawn') {
    const thickness = Math.max(0.5, (signature.weight ?? SIGNATURE_WEIGHT) * edit.width);
    for (const stroke of signature.strokes) {
      const path = stroke.map(([u, v], i) => `${i === 0 ? 'M' : 'L'}${u * sx} ${v * sy}`).join(' ');
      page.drawSvgPath(path, {
        x: left,
        y: top,
        borderColor: color,
        borderWidth: thickness,
        borderLineCap: LineCapStyle.Round,
      });
    }
  } else if (signature.type === 'typed') {
    // The letters' outlines, scaled from the drawing's box to the edit's.
    page.drawSvgPath(scaledPath(signature.path, sx, sy), { x: left, y: top, color });
  } else {
    // An image the writer cannot read (a damaged record) leaves its mark out, never the copy.
    const image = await embeddedImage(pdf, signature.image).catch(() => null);
    if (image) page.drawImage(image, { x: left, y: edit.y + y0, width: edit.width, height: edit.height });
  }
}

// An SVG path of absolute commands (M, L, Q, C, Z, as the typed signature's outlines are made)
// with its x scaled by `sx` and its y by `sy`.
export function scaledPath(path, sx, sy) {
  let axis = 0;
  return String(path).replace(/[A-Za-z]|-?\d*\.?\d+(?:e-?\d+)?/g, (token) => {
    if (/[A-Za-z]/.test(token)) {
      axis = 0;
      return token;
    }
    const value = Number(token) * (axis === 0 ? sx : sy);
    axis = 1 - axis;
    return String(Math.round(value * 1000) / 1000);
  });
}

// The names of the form's fields, as the writer reads them; a form it cannot read has none.
function fieldNames(form) {
  try {
    return form.getFields().map((field) => field.getName());
  } catch {
    return [];
  }
}

// Makes the field edit `edit` ({ x, y, width, height, fieldType, name }) a field of the form of
// `pdf` on `page`: a text field or a check box with a thin border and its appearance. `taken`
// holds the names already used (the form's and those made before); a name already taken gets a
// number after it, so the copy never has two fields of one name. Gives the name written.
export function addFormField(pdf, page, edit, origin, taken) {
  const form = pdf.getForm();
  if (!taken.size) for (const name of fieldNames(form)) taken.add(name);
  const name = uniqueFieldName(String(edit.name || 'Campo').replaceAll('.', ' '), taken);
  taken.add(name);
  const [x0, y0] = origin;
  const place = {
    x: edit.x + x0,
    y: edit.y + y0,
    width: edit.width,
    height: edit.height,
    borderColor: rgb(0.45, 0.5, 0.58),
    borderWidth: 1,
    backgroundColor: rgb(1, 1, 1),
  };
  if (edit.fieldType === 'checkbox') form.createCheckBox(name).addToPage(page, place);
  else form.createTextField(name).addToPage(page, place);
  return name;
}
