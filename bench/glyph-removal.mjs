// Saving with retyped runs whose old glyphs leave the page, against the cover-only save of the
// same edits: 100 runs spread over a 1,000-page document, one run of each, written as the
// writer's thread writes (in one go). Also the longest time one page's removal takes (a stall of
// the writer's thread). Run with: node bench/glyph-removal.mjs
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib';
import { removeGlyphsInRegions, runRegion } from '../web/editor/output/glyph-removal.js';
import { viewBoxOf, writeDocument } from '../web/editor/output/flatten.js';

const PAGES = 1000;
const RUNS = 100;
const LINES = 40;
const SIZE = 11;

async function makeDocument() {
  const pdf = await PDFDocument.create();
  const font = pdf.embedStandardFont(StandardFonts.TimesRoman);
  const runs = [];
  for (let n = 0; n < PAGES; n += 1) {
    const page = pdf.addPage([612, 792]);
    for (let line = 0; line < LINES; line += 1) {
      const text = `Page ${n + 1}, line ${line + 1}: the quick brown fox jumps over the lazy dog.`;
      const y = 740 - line * 16;
      page.drawText(text, { x: 72, y, size: SIZE, font });
      if (line === 20 && n % (PAGES / RUNS) === 0) {
        runs.push({ page: n, x: 72, y, width: font.widthOfTextAtSize(text, SIZE), height: SIZE, size: SIZE, text });
      }
    }
  }
  return { bytes: await pdf.save(), runs };
}

const { bytes, runs } = await makeDocument();
const edits = runs.map((run, i) => ({
  id: `r${i}`,
  kind: 'replacement',
  targetId: `${run.page}-20`,
  originalText: run.text,
  ...run,
  text: `Corrected line ${i + 1}`,
  color: '#111111',
  dirty: true,
}));
const IN_ONE_GO = { parseSpeed: Infinity, objectsPerTick: Infinity };

async function timed(options) {
  const start = performance.now();
  const result = await writeDocument({ bytes, edits }, { ...IN_ONE_GO, ...options });
  return { ms: performance.now() - start, result };
}

const cover = await timed({ removeOldText: false });
const removal = await timed({});

// The longest single page's removal, on a loaded copy.
const pdf = await PDFDocument.load(bytes);
const pages = pdf.getPages();
let longest = 0;
const shared = {};
for (const edit of edits) {
  const page = pages[edit.page];
  const start = performance.now();
  removeGlyphsInRegions(pdf, page, [runRegion(edit, viewBoxOf(page))], shared);
  longest = Math.max(longest, performance.now() - start);
}

console.log(
  JSON.stringify(
    {
      pages: PAGES,
      runs: RUNS,
      bytes: bytes.length,
      coverOnlyMs: Math.round(cover.ms),
      withRemovalMs: Math.round(removal.ms),
      ratio: Number((removal.ms / cover.ms).toFixed(2)),
      onlyCovered: removal.result.covered.length,
      longestPageRemovalMs: Number(longest.toFixed(1)),
    },
    null,
    2,
  ),
);
