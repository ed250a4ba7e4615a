// Retyped text in the run's look and in any language: what a font's name says about its family and
// style, which characters the standard fonts can draw, and copies written with the chosen fonts,
// read back by poppler (pdffonts, pdftotext) and qpdf.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib';
import {
  editLook,
  firstNonWinAnsi,
  fontForEdit,
  fontLabel,
  parseFontName,
  standardFontName,
} from '../../web/editor/core/font-names.js';
import { firstUncovered, subsettingFontkit } from '../../web/editor/output/fonts.js';
import { writeDocument } from '../../web/editor/output/flatten.js';
import { corpusPath, needsCorpus } from '../e2e/harness.mjs';
import { qpdfCheck, withFile, words } from './flatten-reader.mjs';

const DEJAVU = '/usr/share/fonts/truetype/dejavu';
const loadFontFile = async (file) => new Uint8Array(await readFile(`${DEJAVU}/${file}`));

describe('font names', () => {
  test('family, bold and italic from the name, then from the descriptor', () => {
    const cases = [
      // name, hints, family, bold, italic
      ['ABCDEF+Times-Roman', {}, 'serif', false, false],
      ['Times-BoldItalic', {}, 'serif', true, true],
      ['TimesNewRomanPS-BoldItalicMT', {}, 'serif', true, true],
      ['TimesNewRomanPSMT', {}, 'serif', false, false],
      ['Arial,Bold', {}, 'sans', true, false],
      ['Arial,BoldItalic', {}, 'sans', true, true],
      ['AAAAAA+ArialMT', {}, 'sans', false, false],
      ['BAAAAA+Arial-ItalicMT', {}, 'sans', false, true],
      ['Helvetica-Oblique', {}, 'sans', false, true],
      ['ZMPJLA+HelveticaNeueLTStd-BdCn', {}, 'sans', true, false],
      ['HZLYXU+HelveticaNeueLTStd-BlkCn', {}, 'sans', true, false],
      ['WUWIHW+HelveticaNeueLTStd-It', {}, 'sans', false, true],
      ['Courier-Bold', {}, 'mono', true, false],
      ['DejaVuSansMono-Oblique', {}, 'mono', false, true],
      ['XGBNKK+DejaVuSerif', {}, 'serif', false, false],
      ['DejaVuSans-Bold', {}, 'sans', true, false],
      ['ABCDEF+Calibri-Italic', {}, 'sans', false, true],
      ['BAAAAA+LiberationSerif', {}, 'serif', false, false],
      // Computer Modern and its Type 1 relatives, whose names are codes.
      ['KDWJQP+CMR10', {}, 'serif', false, false],
      ['CMBX12', {}, 'serif', true, false],
      ['CMTI10', {}, 'serif', false, true],
      ['CMTT10', {}, 'mono', false, false],
      ['CMSS10', {}, 'sans', false, false],
      ['SFRM1000', {}, 'serif', false, false],
      ['NimbusRomNo9L-Regu', {}, 'serif', false, false],
      ['NimbusMonL-Bold', {}, 'mono', true, false],
      // A name that says nothing: the descriptor's flags, weight and angle, or the engine's view.
      ['F12', { flags: 1 }, 'mono', false, false],
      ['F12', { flags: 2 | 64 }, 'serif', false, true],
      ['F12', { flags: 1 << 18 }, 'sans', true, false],
      ['F12', { weight: 700, italicAngle: -12 }, 'sans', true, true],
      ['F12', { monospace: true, bold: true }, 'mono', true, false],
      ['F12', { serif: true }, 'serif', false, false],
      ['', {}, 'sans', false, false],
      [undefined, {}, 'sans', false, false],
      // The name wins over the flags for the family.
      ['Courier', { flags: 2 }, 'mono', false, false],
    ];
    for (const [name, hints, family, bold, italic] of cases) {
      const look = parseFontName(name, hints);
      assert.deepEqual(
        [look.family, look.bold, look.italic],
        [family, bold, italic],
        `${name} ${JSON.stringify(hints)}`,
      );
    }
    assert.equal(parseFontName('ABCDEF+TimesNewRomanPS-BoldMT').base, 'TimesNewRoman-Bold');
  });

  test('the standard font of each family and style', () => {
    const cases = [
      [{ family: 'serif', bold: false, italic: false }, 'Times-Roman'],
      [{ family: 'serif', bold: true, italic: true }, 'Times-BoldItalic'],
      [{ family: 'sans', bold: false, italic: true }, 'Helvetica-Oblique'],
      [{ family: 'mono', bold: true, italic: false }, 'Courier-Bold'],
      [{ family: 'unknown', bold: false, italic: false }, 'Helvetica'],
    ];
    for (const [look, name] of cases) {
      assert.equal(standardFontName(look), name);
      // Every name is one the writer knows.
      assert.ok(Object.values(StandardFonts).includes(name), name);
    }
  });

  test('the characters the standard fonts draw are exactly those the writer can encode', async () => {
    const pdf = await PDFDocument.create();
    const font = pdf.embedStandardFont(StandardFonts.Helvetica);
    const differences = [];
    for (let code = 0x20; code < 0x3000; code += 1) {
      const character = String.fromCodePoint(code);
      // The writer's own check (it would put "?" for a character it cannot encode).
      const writer = font.embedder.encoding.canEncodeUnicodeCodePoint(code);
      if (writer !== (firstNonWinAnsi(character) === null)) differences.push(code.toString(16));
    }
    assert.deepEqual(differences, []);
    assert.equal(firstNonWinAnsi('Señal € “x”\nfin'), null);
    assert.equal(firstNonWinAnsi('Łódź'), 'Ł');
    assert.equal(firstNonWinAnsi('a → b'), '→');
  });

  test('an edit keeps its run’s look unless the user chose; records without the fields stay Helvetica', () => {
    const run = { kind: 'replacement', text: 'Hola', fontName: 'ABCDEF+Times-Bold' };
    const cases = [
      [{ kind: 'text', text: 'Hola' }, 'Helvetica'],
      [{ kind: 'replacement', text: 'Hola' }, 'Helvetica'],
      [run, 'Times-Bold'],
      [{ ...run, family: 'own' }, 'Times-Bold'],
      [{ ...run, family: 'mono' }, 'Courier-Bold'],
      [{ ...run, bold: false, italic: true }, 'Times-Italic'],
      [{ ...run, text: 'Привет' }, 'DejaVu Serif Bold'],
      [{ ...run, text: 'Ωmega', family: 'mono', bold: false, italic: true }, 'DejaVu Sans Mono (inclinada)'],
      [{ kind: 'text', text: 'Łódź' }, 'DejaVu Sans'],
    ];
    for (const [edit, label] of cases) assert.equal(fontLabel(fontForEdit(edit)), label, JSON.stringify(edit));
    assert.deepEqual(editLook({ fontName: 'Courier', fontHints: { bold: true } }), {
      family: 'mono',
      bold: true,
      italic: false,
    });
  });

  test('coverage is read from the font program', async () => {
    const sans = await subsettingFontkit.create(await loadFontFile('DejaVuSans.ttf'));
    assert.equal(firstUncovered(sans, 'Łódź Ωmega Привет → ½'), null);
    assert.equal(firstUncovered(sans, 'Tokio 日本'), '日');
    // The monospaced face has no Hebrew; the sans has.
    const mono = await subsettingFontkit.create(await loadFontFile('DejaVuSansMono.ttf'));
    assert.equal(firstUncovered(sans, 'שלום'), null);
    assert.equal(firstUncovered(mono, 'ab שלום'), 'ש');
  });
});

// A page with a line of Times and one of Courier, as a source to retype runs on.
async function sourcePage() {
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([400, 300]);
  page.drawText('Old serif words', { x: 40, y: 200, size: 14, font: pdf.embedStandardFont(StandardFonts.TimesRoman) });
  page.drawText('old@mono.example', { x: 40, y: 100, size: 12, font: pdf.embedStandardFont(StandardFonts.Courier) });
  return pdf.save();
}

function fontsOf(path) {
  return execFileSync('pdffonts', [path], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((line) => {
      const [name, ...rest] = line.trim().split(/\s+/);
      return { name, line: rest.join(' ') };
    });
}

const replacement = (fields) => ({
  id: fields.id ?? 'r',
  kind: 'replacement',
  page: 0,
  x: 40,
  y: 200,
  width: 90,
  height: 14,
  size: 14,
  color: '#000000',
  dirty: true,
  ...fields,
});

describe('copies written with the chosen fonts', () => {
  test('retyped runs come back in their family and style, at their baseline', async () => {
    const bytes = await sourcePage();
    const edits = [
      replacement({ text: 'New serif words', fontName: 'ABCDEF+Times-Roman', originalText: 'Old serif words' }),
      replacement({ id: 'm', y: 100, width: 115, size: 12, text: 'new@mono.example', fontName: 'CMTT10' }),
      replacement({ id: 'b', y: 150, text: 'Boldly', fontName: 'Arial,Bold' }),
    ];
    const { bytes: copy } = await writeDocument({ bytes, edits }, { loadFontFile });
    withFile(copy, (path) => {
      assert.ok(qpdfCheck(path).ok);
      const names = fontsOf(path).map((font) => font.name);
      for (const name of ['Times-Roman', 'Courier', 'Helvetica-Bold']) assert.ok(names.includes(name), names.join());
      const found = words(path, 1);
      // The baseline in poppler's coordinates (y down from the top of the 300-point page).
      const at = (text) => found.find((word) => word.text === text);
      assert.ok(at('New') && at('new@mono.example') && at('Boldly'), JSON.stringify(found));
      assert.ok(Math.abs(at('New').yMax - (300 - 200) - 14 * 0.22) < 4, JSON.stringify(at('New')));
      assert.ok(Math.abs(at('new@mono.example').xMin - 40) < 1);
    });
  });

  test('new text close to the run’s width is fitted to it; other lengths keep their own width', async () => {
    const bytes = await sourcePage();
    const times = (await PDFDocument.create()).embedStandardFont(StandardFonts.TimesRoman);
    const cases = [
      // text, run width, expected right edge
      ['Old serif wordz', 100, 140],
      ['Short', 100, null],
    ];
    for (const [text, width, right] of cases) {
      const edit = replacement({ text, width, fontName: 'Times-Roman' });
      const { bytes: copy } = await writeDocument({ bytes, edits: [edit] }, { loadFontFile });
      withFile(copy, (path) => {
        const last = words(path, 1)
          .filter((word) => word.yMax < 110 && word.yMax > 95)
          .at(-1);
        const expected = right ?? 40 + times.widthOfTextAtSize(text, 14);
        assert.ok(Math.abs(last.xMax - expected) < 1.5, `${text}: ${last.xMax} vs ${expected}`);
      });
    }
  });

  test('text in any language saves with a subset Unicode face; a character no font draws is named', async () => {
    const bytes = await sourcePage();
    const text = 'Łódź Ωmega Привет';
    const edits = [
      replacement({ text, fontName: 'Times-Roman' }),
      { id: 't', kind: 'text', page: 0, x: 40, y: 50, text: 'Ωmega → fin', size: 12, color: '#000000', italic: true },
    ];
    const { bytes: copy } = await writeDocument({ bytes, edits }, { loadFontFile });
    withFile(copy, (path) => {
      assert.ok(qpdfCheck(path).ok);
      const fonts = fontsOf(path);
      const serif = fonts.find((font) => /DejaVuSerif$|DejaVuSerif-/.test(font.name));
      assert.ok(serif, JSON.stringify(fonts));
      assert.match(serif.line, /CID TrueType Identity-H yes/);
      assert.ok(fonts.some((font) => /DejaVuSans/.test(font.name)));
      const found = words(path, 1).map((word) => word.text);
      for (const word of ['Łódź', 'Ωmega', 'Привет', '→', 'fin']) assert.ok(found.includes(word), found.join(' '));
      // Subset: far smaller than the faces it came from.
      assert.ok(copy.length < 60000, `${copy.length} bytes`);
    });
    await assert.rejects(writeDocument({ bytes, edits: [replacement({ text: 'Tokio 日本' })] }, { loadFontFile }), {
      reason: 'characters',
      character: '日',
    });
    // Without the bundled faces at hand (none given, or one that cannot be read), text outside
    // Windows-1252 cannot be written, and the failure names the character, not the file.
    const unreadable = async () => {
      throw new Error('404');
    };
    for (const options of [{}, { loadFontFile: unreadable }]) {
      await assert.rejects(writeDocument({ bytes, edits: [replacement({ text: 'Łódź' })] }, options), {
        reason: 'characters',
        character: 'Ł',
      });
    }
  });

  test('corpus files take retyped text in every kind of font', needsCorpus, async () => {
    const cases = [
      // file, the run's font as the engine names it, text
      ['32_rotated__rotation.pdf', 'TimesNewRomanPSMT', 'Página corregida'],
      ['54_type3__google-doc-document.pdf', 'AAAAAA+ArialMT', 'Привет, мир'],
      ['59_cjk__vertical.pdf', 'KXRNCQ+AokinMincho', 'Ωmega'],
      ['63_standard-fonts__standard_fonts_demo.pdf', 'Courier-Bold', 'Łódź code'],
    ];
    for (const [file, fontName, text] of cases) {
      const bytes = readFileSync(corpusPath(file));
      const edit = replacement({ x: 60, y: 120, text, fontName });
      const { bytes: copy } = await writeDocument({ bytes, edits: [edit] }, { loadFontFile });
      withFile(copy, (path) => {
        assert.ok(qpdfCheck(path).ok, file);
        const found = words(path, 1).map((word) => word.text);
        for (const word of text.split(' ')) assert.ok(found.includes(word), `${file}: ${word}`);
      });
    }
  });
});
