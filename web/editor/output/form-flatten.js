// The appearances of a form's values in a written copy, and flattening the form.
//
// Makes a form's fields part of their pages: every widget's appearance, in the state it is in,
// is drawn into its page where the widget was, and then the widgets and the form are removed. A
// widget without an appearance for its state (a box that is not ticked often has none) draws
// nothing; one whose appearance cannot be read is dropped without stopping the rest.
import {
  PDFArray,
  PDFBool,
  PDFDict,
  PDFName,
  PDFNumber,
  PDFRef,
  PDFStream,
  StandardFonts,
  concatTransformationMatrix,
  drawObject,
  popGraphicsState,
  pushGraphicsState,
} from '@cantoo/pdf-lib';

const WIDGET = PDFName.of('Widget');
const HIDDEN = 2;

function numbers(array) {
  if (!(array instanceof PDFArray)) return null;
  const values = array.asArray().map((item) => (item instanceof PDFNumber ? item.asNumber() : NaN));
  return values.every(Number.isFinite) ? values : null;
}

// The reference of the appearance the widget shows now, or null.
function shownAppearance(context, widget) {
  const appearances = widget.lookup(PDFName.of('AP'));
  if (!(appearances instanceof PDFDict)) return null;
  let normal = appearances.get(PDFName.of('N'));
  const resolved = normal instanceof PDFRef ? context.lookup(normal) : normal;
  if (resolved instanceof PDFDict && !(resolved instanceof PDFStream)) {
    const state = widget.lookup(PDFName.of('AS'));
    normal = state instanceof PDFName ? resolved.get(state) : null;
  }
  if (normal instanceof PDFRef) return context.lookup(normal) instanceof PDFStream ? normal : null;
  return normal instanceof PDFStream ? context.register(normal) : null;
}

function drawWidget(pdf, page, widget, index) {
  const flags = widget.lookup(PDFName.of('F'));
  // A hidden widget stays unseen.
  if (flags instanceof PDFNumber && flags.asNumber() & HIDDEN) return;
  const rect = numbers(widget.lookup(PDFName.of('Rect')));
  const ref = shownAppearance(pdf.context, widget);
  if (!rect || !ref) return;
  const stream = pdf.context.lookup(ref);
  const bbox = numbers(stream.dict.lookup(PDFName.of('BBox'))) ?? [0, 0, 1, 1];
  const [x0, y0, x1, y1] = [
    Math.min(rect[0], rect[2]),
    Math.min(rect[1], rect[3]),
    Math.max(rect[0], rect[2]),
    Math.max(rect[1], rect[3]),
  ];
  const boxWidth = bbox[2] - bbox[0] || 1;
  const boxHeight = bbox[3] - bbox[1] || 1;
  const sx = (x1 - x0) / boxWidth;
  const sy = (y1 - y0) / boxHeight;
  page.node.normalize();
  const name = page.node.newXObject(`FlatField${index}`, ref);
  page.pushOperators(
    pushGraphicsState(),
    concatTransformationMatrix(sx, 0, 0, sy, x0 - bbox[0] * sx, y0 - bbox[1] * sy),
    drawObject(name),
    popGraphicsState(),
  );
}

// Gives the number of widgets drawn into their pages.
export function flattenFormFields(pdf) {
  let drawn = 0;
  for (const page of pdf.getPages()) {
    const annots = page.node.lookup(PDFName.of('Annots'));
    if (!(annots instanceof PDFArray)) continue;
    const kept = [];
    for (const entry of annots.asArray()) {
      const annotation = entry instanceof PDFRef ? pdf.context.lookup(entry) : entry;
      if (!(annotation instanceof PDFDict) || annotation.get(PDFName.of('Subtype')) !== WIDGET) {
        kept.push(entry);
        continue;
      }
      try {
        drawWidget(pdf, page, annotation, drawn);
        drawn += 1;
      } catch (error) {
        console.warn('A form field was not drawn into its page', error);
      }
    }
    page.node.set(PDFName.of('Annots'), pdf.context.obj(kept));
  }
  pdf.catalog.delete(PDFName.of('AcroForm'));
  return drawn;
}

// A form that asks readers to draw its values themselves (NeedAppearances: the engine sets it when
// it wrote a value it could not draw) gets an appearance for every field that lacks one, drawn by
// the writer in Helvetica, so readers that never draw values (and flattening) show them too. A
// value that font cannot show keeps no appearance; readers still draw it as asked. Gives the
// number of fields left without one (1 for a field tree the writer cannot read).
export function drawMissingAppearances(pdf) {
  const acroForm = pdf.catalog.lookup(PDFName.of('AcroForm'));
  if (!(acroForm instanceof PDFDict) || acroForm.lookup(PDFName.of('NeedAppearances')) !== PDFBool.True) return 0;
  let fields;
  try {
    fields = pdf.getForm().getFields();
  } catch {
    // A damaged field tree: readers draw the values as asked; the rest of the copy is written.
    return 1;
  }
  let font = null;
  let missing = 0;
  for (const field of fields) {
    try {
      if (typeof field.defaultUpdateAppearances !== 'function' || !field.needsAppearancesUpdate()) continue;
      font ??= pdf.embedStandardFont(StandardFonts.Helvetica);
      field.defaultUpdateAppearances(font);
    } catch {
      missing += 1;
    }
  }
  return missing;
}
