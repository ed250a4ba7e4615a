// The bare comparison page of bench/edit-ops.mjs: the same three operations as the editor, written
// directly against pdf-lib with its default options, and nothing else. Where the editor shows the
// result again (appending, deleting), the result is loaded with the editor's PDF engine set-up and
// the remembered page drawn at the given CSS width, as the editor does. A timer probe records the
// longest stretch during which the page's thread did not answer.
import { PDFDocument, PDFName, PDFNumber, StandardFonts, degrees, rgb } from '@cantoo/pdf-lib';
import { loadDocument, prepareEngineWorker } from '../../web/editor/document/pdf-engine.js';

prepareEngineWorker();
const files = {};
for (const id of ['fileA', 'fileB']) {
  const input = document.querySelector(`#${id}`);
  input.addEventListener('change', async () => {
    files[id] = new Uint8Array(await input.files[0].arrayBuffer());
    document.documentElement.dataset[id] = String(files[id].byteLength);
  });
}

function stallProbe(stepMs = 10) {
  let last = performance.now();
  let longest = 0;
  let over200 = 0;
  let timer = null;
  const tick = () => {
    const now = performance.now();
    const gap = now - last;
    longest = Math.max(longest, gap);
    if (gap > 200) over200 += 1;
    last = now;
    timer = setTimeout(tick, stepMs);
  };
  timer = setTimeout(tick, stepMs);
  return () => {
    clearTimeout(timer);
    return { longestGapMs: Math.max(longest, performance.now() - last), gapsOver200: over200 };
  };
}

async function showPage(bytes, pageNumber, cssWidth) {
  const pdfDocument = await loadDocument(bytes.slice());
  const page = await pdfDocument.getPage(pageNumber);
  const viewport = page.getViewport({ scale: cssWidth / page.getViewport({ scale: 1 }).width });
  const canvas = document.querySelector('#pdfCanvas');
  const ratio = Math.min(window.devicePixelRatio || 1, 2);
  canvas.width = Math.floor(viewport.width * ratio);
  canvas.height = Math.floor(viewport.height * ratio);
  const parameters = { canvasContext: canvas.getContext('2d'), viewport };
  if (ratio !== 1) parameters.transform = [ratio, 0, 0, ratio, 0, 0];
  await page.render(parameters).promise;
}

const operations = {
  // bench/page-ops.mjs: the pages put in `order` ({ page, rotation } each) by moving the page
  // references, then written out.
  async arrange({ order }) {
    const pdf = await PDFDocument.load(files.fileA.slice());
    const pages = pdf.getPages();
    // pdf-lib's removePage/addPage cannot put kept pages back into an emptied tree (its page
    // counts go wrong), so the root's kids are set directly: the pages of the generated file all
    // hang from the root and inherit nothing.
    const rootRef = pdf.catalog.get(PDFName.of('Pages'));
    const root = pdf.catalog.Pages();
    const kids = pdf.context.obj([]);
    for (const { page, rotation } of order) {
      const kept = pages[page];
      if (rotation) kept.setRotation(degrees((kept.getRotation().angle + rotation) % 360));
      kept.node.set(PDFName.of('Parent'), rootRef);
      kids.push(kept.ref);
    }
    root.set(PDFName.of('Kids'), kids);
    root.set(PDFName.of('Count'), PDFNumber.of(order.length));
    const bytes = await pdf.save();
    window.benchWritten = performance.now();
    return new Blob([bytes], { type: 'application/pdf' }).size;
  },
  // bench/page-ops.mjs: the given pages copied into a new document.
  async extract({ pages }) {
    const source = await PDFDocument.load(files.fileA.slice());
    const pdf = await PDFDocument.create();
    for (const copy of await pdf.copyPages(source, pages)) pdf.addPage(copy);
    const bytes = await pdf.save();
    window.benchWritten = performance.now();
    return new Blob([bytes], { type: 'application/pdf' }).size;
  },
  // Marks on given pages: highlights as filled rectangles at opacity 0.35.
  async save({ marks }) {
    const pdf = await PDFDocument.load(files.fileA.slice());
    const pages = pdf.getPages();
    pdf.embedStandardFont(StandardFonts.Helvetica);
    for (const mark of marks) {
      pages[mark.page].drawRectangle({
        x: mark.x,
        y: mark.y,
        width: mark.width,
        height: mark.height,
        color: rgb(1, 0.82, 0.18),
        opacity: 0.35,
      });
    }
    const bytes = await pdf.save();
    window.benchWritten = performance.now();
    return new Blob([bytes], { type: 'application/pdf' }).size;
  },
  async append({ page, cssWidth }) {
    const pdf = await PDFDocument.load(files.fileA.slice());
    const other = await PDFDocument.load(files.fileB.slice());
    const copies = await pdf.copyPages(other, other.getPageIndices());
    for (const copy of copies) pdf.addPage(copy);
    const bytes = await pdf.save();
    window.benchWritten = performance.now();
    await showPage(bytes, page, cssWidth);
    return bytes.byteLength;
  },
  async delete({ page, cssWidth }) {
    const pdf = await PDFDocument.load(files.fileA.slice());
    pdf.removePage(page - 1);
    const bytes = await pdf.save();
    window.benchWritten = performance.now();
    await showPage(bytes, Math.min(page, pdf.getPageCount()), cssWidth);
    return bytes.byteLength;
  },
};

window.runBare = (name, parameters) => {
  window.benchResult = null;
  window.benchWritten = null;
  const stop = stallProbe();
  const started = performance.now();
  operations[name](parameters).then(
    (size) => {
      window.benchResult = {
        ms: performance.now() - started,
        writtenMs: window.benchWritten - started,
        size,
        ...stop(),
      };
    },
    (error) => {
      stop();
      window.benchResult = { error: `${error} ${error?.stack ?? ''}`.slice(0, 600) };
    },
  );
};
document.documentElement.dataset.ready = 'true';
