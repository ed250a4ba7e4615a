// Saving retyped text in the run's own look against the cover-and-Helvetica save of the same edits:
// a 1,000-page document with 100 retyped runs spread over it (every tenth page), one in five of
// them in Polish, Greek and Russian. "looks" gives each run its font name as the editor records it
// (Times, Courier and a bold Arial: standard fonts matched by name; the other languages through
// the bundled DejaVu faces, subset); "helvetica" gives the same edits without font names and with
// the foreign words spelt in ASCII of the same length, which is what the writer drew before.
// Both run the writer's own code (output/flatten.js, as its worker does: in one go) in this
// Node process, alternately, `runs` times each; the first run of each warms up and is not counted.
//
// Usage, from the project root:  node bench/fonts-save.mjs [runs]
import { readFile } from 'node:fs/promises';
import { performance } from 'node:perf_hooks';
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib';
import { writeDocument } from '../web/editor/output/flatten.js';
import { median, ms, ratio } from './common.mjs';

const runs = Number(process.argv[2] || 5);
const PAGES = 1000;
const EDITS = 100;

async function longDocument() {
  const pdf = await PDFDocument.create();
  const fonts = [StandardFonts.TimesRoman, StandardFonts.Courier, StandardFonts.HelveticaBold].map((name) =>
    pdf.embedStandardFont(name),
  );
  for (let number = 1; number <= PAGES; number += 1) {
    const page = pdf.addPage([612, 792]);
    for (let row = 0; row < 30; row += 1) {
      page.drawText(`${row + 1}. Lorem ipsum dolor sit amet, consectetur adipiscing elit.`, {
        x: 56,
        y: 700 - row * 20,
        size: 11,
        font: fonts[row % 3],
      });
    }
  }
  return pdf.save();
}

const NAMES = ['ABCDEF+Times-Roman', 'Courier', 'Arial,Bold'];

function edits(withLooks) {
  const list = [];
  for (let i = 0; i < EDITS; i += 1) {
    const foreign = i % 5 === 4;
    const text = foreign ? (withLooks ? 'Łódź Ωmega Привет' : 'Lodz Omega Privet') : `Corrected line ${i + 1}`;
    list.push({
      id: `r${i}`,
      kind: 'replacement',
      page: Math.floor((i * PAGES) / EDITS),
      x: 56,
      y: 700 - (i % 30) * 20,
      width: 330,
      height: 11,
      size: 11,
      color: '#000000',
      text,
      dirty: true,
      ...(withLooks ? { fontName: NAMES[i % 3] } : {}),
    });
  }
  return list;
}

const loadFontFile = async (file) => new Uint8Array(await readFile(`/usr/share/fonts/truetype/dejavu/${file}`));
const IN_ONE_GO = { parseSpeed: Infinity, objectsPerTick: Infinity, loadFontFile };

const bytes = await longDocument();
console.log(`document: ${PAGES} pages, ${(bytes.length / 1e6).toFixed(1)} MB; ${EDITS} retyped runs`);
// "cover" is the save from before the old glyphs left the page: the Helvetica edits drawn over a
// white cover, the old text left under it.
const VARIANTS = ['cover', 'helvetica', 'looks'];
const times = { cover: [], looks: [], helvetica: [] };
const sizes = {};
for (let run = 0; run <= runs; run += 1) {
  for (const variant of VARIANTS) {
    const started = performance.now();
    const options = variant === 'cover' ? { ...IN_ONE_GO, removeOldText: false } : IN_ONE_GO;
    const { bytes: written } = await writeDocument({ bytes, edits: edits(variant === 'looks') }, options);
    const took = performance.now() - started;
    if (run > 0) times[variant].push(took);
    sizes[variant] = written.length;
  }
}
for (const variant of VARIANTS) {
  console.log(
    `${variant.padEnd(10)} median ${ms(median(times[variant]))}, worst ${ms(Math.max(...times[variant]))}, copy ${(sizes[variant] / 1e6).toFixed(2)} MB`,
  );
}
console.log(`looks / helvetica: ${ratio(median(times.looks), median(times.helvetica))}`);
console.log(`looks / cover (the save before): ${ratio(median(times.looks), median(times.cover))}`);
