// Retyped text in the run's look and in any language: what a font's name says about its family and
// style, which characters the standard fonts can draw, and copies written with the chosen fonts,
// read back by poppler (pdffonts, pdftotext) and qpdf.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { PDFDict, PDFDocument, PDFName, StandardFonts } from '@cantoo/pdf-lib';
import {
  editLook,
  firstNonWinAnsi,
  fontForEdit,
  fontLabel,
  parseFontName,
  standardFontName,
} from '../../web/editor/core/font-names.js';
import { firstUncovered, keptSpacing, subsettingFontkit } from '../../web/editor/output/fonts.js';
import { piecesWidth, spacedPieces } from '../../web/editor/output/own-font.js';
import { writeDocument } from '../../web/editor/output/flatten.js';
import { systemFontsFor } from '../../web/editor/output/system-fonts.js';
import { corpusPath, needsCorpus } from '../e2e/harness.mjs';
import { qpdfCheck, readNetpbm, withFile, words } from './flatten-reader.mjs';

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

// Installed faces, as the shell's fontconfig hands them to the page (the files scripts/setup.sh
// installs): the writer draws with them from the faces and plans system-fonts.js makes.
const INSTALLED = {
  'carlito/Carlito': '/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf',
  'droid/DroidSansFallback': '/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf',
  // The second face of a collection.
  'wqy/WenQuanYiMicroHeiMono': '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc',
  // OpenType with CFF outlines.
  'urw/NimbusRoman-Regular': '/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf',
  'dancingscript/DancingScript': '/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf',
};

const installedFaces = (plans) => ({
  faces: new Map(
    Object.entries(INSTALLED).map(([key, file]) => [
      key,
      { postscriptName: key.split('/')[1], style: 'Regular', bytes: new Uint8Array(readFileSync(file)) },
    ]),
  ),
  plans: new Map(Object.entries(plans)),
});

describe('copies written with installed faces', () => {
  test('each piece of a line is drawn in the face its plan gives, one after the other', async () => {
    const bytes = await sourcePage();
    const edits = [
      // The run's own family found installed, CJK from a fallback face.
      replacement({ id: 'c', text: 'Tokio 日本語 fin', fontName: 'ABCDEF+Calibri', width: 200 }),
      // No face of its own: the bundled face, the CJK from the fallback.
      {
        id: 't',
        kind: 'text',
        page: 0,
        x: 40,
        y: 60,
        size: 12,
        color: '#000000',
        text: 'Łódź 日本\nsegunda 語',
        lineHeight: 20,
      },
      { id: 'm', kind: 'text', page: 0, x: 40, y: 20, size: 12, color: '#000000', family: 'mono', text: 'mono 語' },
    ];
    const system = installedFaces({
      c: { named: 'carlito/Carlito', fallbacks: [['日本語', 'droid/DroidSansFallback']] },
      t: { named: null, fallbacks: [['日本語', 'droid/DroidSansFallback']] },
      m: { named: null, fallbacks: [['語', 'wqy/WenQuanYiMicroHeiMono']] },
    });
    const { bytes: copy } = await writeDocument({ bytes, edits, systemFonts: system }, { loadFontFile });
    withFile(copy, (path) => {
      assert.ok(qpdfCheck(path).ok);
      const fonts = fontsOf(path);
      for (const face of ['Carlito', 'DroidSansFallback', 'DejaVuSans', 'DejaVuSansMono', 'WenQuanYiMicroHeiMono']) {
        const font = fonts.find((entry) => entry.name.replace(/^[A-Z]{6}\+/, '') === face);
        assert.ok(font, `${face}: ${JSON.stringify(fonts)}`);
        // Embedded and subset (a tag before the name).
        assert.match(font.name, /^[A-Z]{6}\+/);
        assert.match(font.line, /yes yes/);
      }
      // Subset: the 4 MB CJK face leaves a few kilobytes.
      assert.ok(copy.length < 80000, `${copy.length} bytes`);
      const found = words(path, 1);
      const at = (text) => found.find((word) => word.text === text);
      for (const word of ['Tokio', '日本語', 'fin', 'Łódź', '日本', 'segunda', '語', 'mono']) assert.ok(at(word), word);
      assert.equal(found.filter((word) => word.text === '語').length, 2);
      // One line: each piece begins where the previous one ended (poppler joins them into a word
      // when they touch), on one baseline.
      assert.ok(at('日本語').xMin > at('Tokio').xMax && at('日本語').xMin - at('Tokio').xMax < 6);
      assert.ok(at('fin').xMin > at('日本語').xMax);
      assert.ok(Math.abs(at('日本語').yMax - at('Tokio').yMax) < 3);
      // Two lines of a box, 20 points apart.
      assert.ok(Math.abs(at('segunda').yMax - at('Łódź').yMax - 20) < 2);
      assert.ok(Math.abs(at('segunda').xMin - 40) < 1);
    });
    const text = execFileSync('pdftotext', ['-', '-'], { input: copy, encoding: 'utf8' });
    assert.match(text, /Tokio 日本語 fin/);
  });

  test('OpenType faces with CFF outlines are embedded as CID-keyed CFF that poppler reads and draws', async () => {
    const bytes = await sourcePage();
    const edits = [
      replacement({ id: 'n', text: 'Łódź Ωmega Привет', fontName: 'ABCDEF+NimbusRoman-Regular', width: 160 }),
      { id: 'd', kind: 'text', page: 0, x: 40, y: 120, size: 20, color: '#000000', text: 'Firma manuscrita' },
    ];
    const system = installedFaces({
      n: { named: 'urw/NimbusRoman-Regular', fallbacks: [] },
      d: { named: 'dancingscript/DancingScript', fallbacks: [] },
    });
    const { bytes: copy } = await writeDocument({ bytes, edits, systemFonts: system }, { loadFontFile });
    withFile(copy, (path) => {
      assert.ok(qpdfCheck(path).ok);
      const fonts = fontsOf(path);
      for (const face of ['NimbusRoman-Regular', 'DancingScript']) {
        const font = fonts.find((entry) => entry.name.replace(/^[A-Z]{6}\+/, '') === face);
        assert.ok(font, `${face}: ${JSON.stringify(fonts)}`);
        assert.match(font.name, /^[A-Z]{6}\+/);
        // Type, encoding, then embedded, subset and with a ToUnicode map.
        assert.match(font.line, /^CID Type 0C Identity-H yes yes yes /);
      }
      const found = words(path, 1);
      for (const word of ['Łódź', 'Ωmega', 'Привет', 'Firma', 'manuscrita']) {
        assert.ok(
          found.some((entry) => entry.text === word),
          `${word}: ${JSON.stringify(found)}`,
        );
      }
      // poppler draws every word's glyphs (a damaged program draws none, or complains).
      const drawn = spawnSync('pdftoppm', ['-r', '72', '-gray', '-singlefile', path], { maxBuffer: 1 << 26 });
      assert.equal(drawn.status, 0);
      assert.equal(drawn.stderr.toString(), '');
      const image = readNetpbm(drawn.stdout);
      for (const word of found) {
        let ink = 0;
        let all = 0;
        for (let y = Math.floor(word.yMin); y < Math.ceil(word.yMax); y += 1) {
          for (let x = Math.floor(word.xMin); x < Math.ceil(word.xMax); x += 1) {
            all += 1;
            if (image.pixels[y * image.width + x] < 128) ink += 1;
          }
        }
        assert.ok(ink > 0.05 * all, `${word.text}: ${ink} of ${all} pixels inked`);
      }
    });
  });

  test('a character neither the face nor its fallbacks draw fails the save and is named', async () => {
    const bytes = await sourcePage();
    const edit = replacement({ id: 'c', text: 'Hola 日\u{10FFFD}', fontName: 'Calibri' });
    const system = installedFaces({
      c: { named: 'carlito/Carlito', fallbacks: [['日', 'droid/DroidSansFallback']] },
    });
    await assert.rejects(writeDocument({ bytes, edits: [edit], systemFonts: system }, { loadFontFile }), {
      reason: 'characters',
      character: '\u{10FFFD}',
    });
  });
});

describe('the run’s character spacing and scaling', () => {
  test('kept, with word spacing, only for a retyped run close in length to the old', () => {
    const spacing = { charSpacing: 0.5, wordSpacing: 2, scale: 0.9 };
    const none = { charSpacing: 0, wordSpacing: 0, scale: 1 };
    const cases = [
      // edit, spacing read from the old glyphs, kept
      [replacement({ originalText: 'one two three', text: 'one two thrice' }), spacing, spacing],
      [replacement({ originalText: 'one two three', text: 'one' }), spacing, none],
      [replacement({ originalText: 'one two three', text: 'one two three four five' }), spacing, none],
      [replacement({ originalText: 'one two', text: 'one two' }), null, none],
      // A record of an earlier version, without the old text.
      [replacement({ text: 'one two' }), spacing, none],
      [{ kind: 'text', text: 'one two', originalText: 'one two' }, spacing, none],
      // Older removals gave no word spacing; values that are no numbers count as none.
      [replacement({ originalText: 'ab', text: 'ab' }), { charSpacing: 1, scale: 1 }, { ...none, charSpacing: 1 }],
      [replacement({ originalText: 'ab', text: 'ab' }), { wordSpacing: NaN, scale: -1 }, none],
    ];
    for (const [edit, read, kept] of cases) assert.deepEqual(keptSpacing(edit, read), kept, JSON.stringify(edit));
  });

  test('word spacing in the run’s own font: set for code 32 of one-byte codes, a gap after any other space', () => {
    const letter = { code: 0x61, width: 500 };
    const space32 = { code: 32, width: 250 };
    const space3 = { code: 3, width: 250 };
    const cases = [
      // text, pieces, bytes per code, pieces drawn, width at 10 points with 2 points of word spacing
      ['a a', [letter, space32, letter], 1, [letter, space32, letter], 12.5 + 2],
      ['a a', [letter, space3, letter], 1, [letter, space3, { gap: 200 }, letter], 12.5 + 2],
      // Two-byte codes: code 32 too takes no word spacing by itself.
      ['a a', [letter, space32, letter], 2, [letter, space32, { gap: 200 }, letter], 12.5 + 2],
      // A font without a space: its gap widens.
      ['a a', [letter, { gap: 250 }, letter], 1, [letter, { gap: 450 }, letter], 12.5 + 2],
      // A code 32 that stands for another character still takes it, as a reader draws it.
      ['ab', [letter, space32], 1, [letter, space32], 7.5 + 2],
    ];
    for (const [text, pieces, bytesPerCode, drawn, width] of cases) {
      const spaced = spacedPieces(text, pieces, bytesPerCode, 2, 10);
      assert.deepEqual(spaced, drawn, `${text} ${bytesPerCode}`);
      assert.ok(Math.abs(piecesWidth(spaced, 10, { wordSpacing: 2, bytesPerCode }) - width) < 1e-9, text);
    }
    assert.equal(spacedPieces('a a', [letter, space3, letter], 1, 0, 10).length, 3);
  });

  test('kept while the new text is close in length to the old', async () => {
    // A run shown with 2 units of character spacing at 10 points, in a text matrix that doubles
    // it (20 points on the page), with 80 % horizontal scaling.
    const pdf = await PDFDocument.create();
    const page = pdf.addPage([400, 300]);
    page.drawText('', { font: pdf.embedStandardFont(StandardFonts.Helvetica) });
    const fontKey = page.node.Resources().lookup(PDFName.of('Font'), PDFDict).keys()[0].asString();
    const stream = pdf.context.stream(`BT ${fontKey} 10 Tf 2 0 0 2 40 200 Tm 2 Tc 80 Tz (Spaced words) Tj ET`);
    page.node.set(PDFName.of('Contents'), pdf.context.register(stream));
    const bytes = await pdf.save();
    const helvetica = pdf.embedStandardFont(StandardFonts.Helvetica);
    // The run's width as the engine would give it: (glyph widths + 4 points a character) × 0.8.
    const runWidth = (text) => (helvetica.widthOfTextAtSize(text, 20) + 4 * text.length) * 0.8;
    const cases = [
      // new text, expected width: the run's spacing kept, or the text's own width
      ['Spaced wordz', runWidth('Spaced wordz')],
      ['Short', helvetica.widthOfTextAtSize('Short', 20)],
    ];
    for (const [text, width] of cases) {
      const edit = replacement({
        x: 40,
        y: 200,
        size: 20,
        width: runWidth('Spaced words') * 2,
        height: 20,
        text,
        originalText: 'Spaced words',
        fontName: 'Helvetica',
      });
      const { bytes: copy } = await writeDocument({ bytes, edits: [edit] }, { loadFontFile });
      withFile(copy, (path) => {
        const line = words(path, 1).filter((word) => word.yMax < 105 && word.yMax > 90);
        assert.ok(line.length > 0, JSON.stringify(words(path, 1)));
        const drawn = line.at(-1).xMax - line[0].xMin;
        // poppler's box ends at the last glyph, before its spacing.
        assert.ok(Math.abs(drawn - width) < 5, `${text}: ${drawn} vs ${width}`);
      });
    }
  });
});

describe('what the page asks the shell for', () => {
  // A shell whose fontconfig knows Calibri (as Carlito) and draws CJK with a fallback face; it
  // records every question.
  function recordingShell() {
    const asked = [];
    const read = [];
    const face = (token, postscriptName) => ({
      token,
      family: postscriptName,
      style: 'Regular',
      postscriptName,
      index: 0,
    });
    return {
      asked,
      read,
      bridge: {
        async matchFont(request) {
          asked.push(request);
          const cjk = [...request.text].filter((character) => /\p{Script=Han}/u.test(character)).join('');
          const named = /Calibri/.test(request.name) ? face('f1', 'Carlito') : null;
          const rest = named ? cjk : [...request.text].join('');
          return {
            named,
            fallbacks: rest ? [{ ...face('f2', 'DroidSansFallback'), text: rest }] : [],
            missing: '',
          };
        },
        async readFont(token) {
          read.push(token);
          return new Uint8Array([0, 1, 0, 0]);
        },
      },
    };
  }

  test('a named face for a run in a font not among the standard 14; fallbacks only beyond the bundled faces', async () => {
    const cases = [
      // edit, requests (name and text), plan
      [
        replacement({ text: 'Hola', fontName: 'ABCDEF+Calibri,Bold' }),
        [['ABCDEF+Calibri,Bold', 'Hola']],
        { named: 'f1/Carlito', fallbacks: [] },
      ],
      [
        replacement({ text: 'Tokio 日本', fontName: 'Calibri' }),
        [['Calibri', 'Toki 日本']], // each character once
        { named: 'f1/Carlito', fallbacks: [['日本', 'f2/DroidSansFallback']] },
      ],
      // The standard 14 keep their own; so does a family the user chose.
      [replacement({ text: 'Hola', fontName: 'Times-Roman' }), [], null],
      [replacement({ text: 'Hola', fontName: 'Calibri', family: 'serif' }), [], null],
      // What the bundled faces draw needs nothing installed.
      [replacement({ text: 'Łódź Привет', fontName: 'Times-Roman' }), [], null],
      [
        { id: 't', kind: 'text', page: 0, x: 0, y: 0, size: 12, text: 'Łódź 日本\n日', color: '#000000' },
        [['', '日本']],
        { named: null, fallbacks: [['日本', 'f2/DroidSansFallback']] },
      ],
      // A name fontconfig knows no face for: asked again for what the bundled face lacks.
      [
        replacement({ text: 'Ωmega 語', fontName: 'CMR10' }),
        [
          ['CMR10', 'Ωmega 語'],
          ['', '語'],
        ],
        { named: null, fallbacks: [['語', 'f2/DroidSansFallback']] },
      ],
      [replacement({ text: 'Hola', fontName: 'CMR10' }), [['CMR10', 'Hola']], null],
      // An edit the writer does not draw asks nothing.
      [replacement({ text: '日本', fontName: 'Calibri', dirty: false }), [], null],
    ];
    for (const [edit, requests, plan] of cases) {
      const shell = recordingShell();
      const found = await systemFontsFor([edit], {
        bridge: shell.bridge,
        loadFontFile,
        isEffective: (item) => item.dirty !== false,
      });
      const what = JSON.stringify(edit);
      assert.deepEqual(
        shell.asked.map(({ name, text }) => [name, text]),
        requests,
        what,
      );
      assert.deepEqual(found?.plans.get(edit.id) ?? null, plan, what);
      // Only the faces a plan uses are read, each file once.
      const tokens = plan ? [plan.named, ...plan.fallbacks.map(([, key]) => key)].filter(Boolean) : [];
      assert.deepEqual(shell.read, [...new Set(tokens.map((key) => key.split('/')[0]))], what);
    }

    // The edits of one look are asked about together, each character once, and each gets the
    // fallbacks of its own characters.
    const shell = recordingShell();
    const edits = [
      replacement({ id: 'a', text: '日本 a', fontName: 'Calibri' }),
      replacement({ id: 'b', text: '語 b', fontName: 'ABCDEF+Calibri' }),
      replacement({ id: 'c', text: 'c', fontName: 'Calibri' }),
    ];
    const found = await systemFontsFor(edits, { bridge: shell.bridge, loadFontFile });
    assert.deepEqual(
      shell.asked.map(({ name, text }) => [name, text]),
      [['Calibri', '日本 a語bc']],
    );
    assert.deepEqual(
      edits.map((edit) => found.plans.get(edit.id).fallbacks),
      [[['日本', 'f2/DroidSansFallback']], [['語', 'f2/DroidSansFallback']], []],
    );
  });
});
