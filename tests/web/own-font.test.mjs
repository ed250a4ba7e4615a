// Retyped runs drawn in their own embedded font: which fonts can draw which new text (on small
// font dictionaries around real font programs), and copies of real files read back by poppler
// only: no added font when the run's own draws the text, the closest font when it does not.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname } from 'node:path';
import { describe, test } from 'node:test';
import {
  PDFDict,
  PDFDocument,
  PDFHexString,
  PDFName,
  StandardFonts,
  beginText,
  decodePDFRawStream,
  endText,
  moveText,
  rgb,
  setFontAndSize,
  setWordSpacing,
  showText,
} from '@cantoo/pdf-lib';
import * as fontkit from 'fontkit';
import { textTargetFromItem } from '../../web/editor/core/text-target-model.js';
import { ownFontNames, writeDocument } from '../../web/editor/output/flatten.js';
import { encodeInOwnFont, readOwnFont, readToUnicode } from '../../web/editor/output/own-font.js';
import { corpusPath as corpus, needsCorpus } from '../e2e/harness.mjs';
import { fontList, pageGeometry, qpdfCheck, renderPage, shownFraction, withFile, words } from './flatten-reader.mjs';

Promise.withResolvers ??= () => {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
};
const engine = await import('pdfjs-dist/legacy/build/pdf.mjs');
const CMAPS = `${dirname(createRequire(import.meta.url).resolve('pdfjs-dist/package.json'))}/cmaps/`;
const DEJAVU = '/usr/share/fonts/truetype/dejavu';
const loadFontFile = async (file) => new Uint8Array(readFileSync(`${DEJAVU}/${file}`));

async function runsOf(bytes, pageNumber) {
  const task = engine.getDocument({ data: bytes.slice(), verbosity: 0, cMapUrl: CMAPS, cMapPacked: true });
  const document = await task.promise;
  try {
    const page = await document.getPage(pageNumber);
    const { items } = await page.getTextContent();
    return items.map((item, index) => textTargetFromItem(item, index, pageNumber - 1, page.view)).filter(Boolean);
  } finally {
    await task.destroy();
  }
}

// A retyped run as the editor records it: the run's font named as the engine names it.
function retyped(run, text, fontName) {
  const { id, page, x, y, width, height, size } = run;
  return {
    id: `r-${id}`,
    kind: 'replacement',
    targetId: id,
    originalText: run.text,
    page,
    x,
    y,
    width,
    height,
    size,
    text,
    color: '#000000',
    dirty: true,
    fontName,
    fontHints: {},
  };
}

// How many dark pixels poppler draws in a run's box (page space, `pad` around it).
function inkIn(path, pageNumber, run, pad = 1) {
  const image = renderPage(path, pageNumber, 100);
  const { view, rotation } = pageGeometry(path, pageNumber);
  const corners = [
    [run.x + view[0] - pad, run.y + view[1] - 0.25 * run.size],
    [run.x + view[0] + run.width + pad, run.y + view[1] + 0.8 * run.size],
  ].map((point) => shownFraction(point, view, rotation));
  const xs = corners.map(([fx]) => fx * image.width);
  const ys = corners.map(([, fy]) => fy * image.height);
  let dark = 0;
  for (let y = Math.floor(Math.min(...ys)); y <= Math.max(...ys); y += 1) {
    for (let x = Math.floor(Math.min(...xs)); x <= Math.max(...xs); x += 1) {
      if (image.pixel(x, y).every((value) => value < 128)) dark += 1;
    }
  }
  return dark;
}

const names = (path) => fontList(path).map(({ name, type }) => `${name} ${type}`);

// The entries of `list` beyond those of `original`, counting repeats.
function beyond(list, original) {
  const left = [...original];
  return list.filter((entry) => {
    const at = left.indexOf(entry);
    if (at >= 0) left.splice(at, 1);
    return at < 0;
  });
}

describe('retyped runs in their own embedded font', needsCorpus, () => {
  // file, page, run, new text (letters its subset holds), the font's base name.
  const own = [
    [
      '54_type3__google-doc-document.pdf',
      1,
      'Beautiful is better than ugly.',
      'Beautiful is ugly, not better.',
      'ArialMT',
    ],
    ['64_form__form-filled-by-acrobat.pdf', 1, 'Other stuff.', 'Another stuff.', 'LiberationSerif'],
    [
      '72_form-incremental__prefilled_f1040.pdf',
      1,
      'Your first name and initial',
      'Your last name and initial',
      'HelveticaNeueLTStd-Roman',
    ],
    // A CID-keyed CFF program, its glyphs found by CID through its charset.
    ['72_form-incremental__prefilled_f1040.pdf', 1, '▶', '▶▶', 'UniversalStd-NewswithCommPi'],
  ];
  for (const [file, pageNumber, old, text, base] of own) {
    test(`${base}: "${old}" → "${text}" (${file})`, async () => {
      const path = corpus(file);
      const bytes = new Uint8Array(readFileSync(path));
      const run = (await runsOf(bytes, pageNumber)).find((item) => item.text === old);
      const edit = retyped(run, text, `ABCDEF+${base}`);
      const result = await writeDocument({ bytes, edits: [edit] }, { loadFontFile });
      assert.deepEqual(result.ownFont, { [edit.id]: base });
      // What the inspector is told before any save.
      assert.deepEqual(await ownFontNames({ bytes, token: file, edits: [edit] }), { ownFont: { [edit.id]: base } });
      withFile(result.bytes, (copyPath) => {
        assert.ok(qpdfCheck(copyPath).ok);
        assert.deepEqual(names(copyPath), names(path), 'no font was added');
        // Where the run stood, at its old baseline, the new words only.
        const first = words(path, pageNumber).find((word) => word.text === old.split(' ')[0]);
        const line = words(copyPath, pageNumber).filter(
          (word) =>
            Math.abs(word.yMax - first.yMax) < 1 && word.xMin >= first.xMin - 1 && word.xMin <= first.xMin + run.width,
        );
        assert.equal(line.map((word) => word.text).join(' '), text);
        assert.ok(inkIn(copyPath, pageNumber, run) > 0.5 * inkIn(path, pageNumber, run), 'the new text is drawn');
      });
    });
  }

  // file, run, new text with a character its subset lacks, the run's font, the font added.
  const closest = [
    ['64_form__form-filled-by-acrobat.pdf', 'Other stuff.', 'Quiz stuff.', 'BAAAAA+LiberationSerif', 'Times-Roman'],
    [
      '72_form-incremental__prefilled_f1040.pdf',
      'Your first name and initial',
      'Name @ home',
      'ZVGTAU+HelveticaNeueLTStd-Roman',
      'Helvetica',
    ],
  ];
  for (const [file, old, text, fontName, added] of closest) {
    test(`a character the subset lacks falls back to ${added}: "${text}" (${file})`, async () => {
      const path = corpus(file);
      const bytes = new Uint8Array(readFileSync(path));
      const run = (await runsOf(bytes, 1)).find((item) => item.text === old);
      const edit = retyped(run, text, fontName);
      const result = await writeDocument({ bytes, edits: [edit] }, { loadFontFile });
      assert.deepEqual(result.ownFont, {});
      assert.deepEqual(await ownFontNames({ bytes, token: text, edits: [edit] }), { ownFont: {} });
      withFile(result.bytes, (copyPath) => {
        assert.deepEqual(beyond(names(copyPath), names(path)), [`${added} Type 1`]);
        assert.ok(words(copyPath, 1).some((word) => word.text === text.split(' ')[0]));
      });
    });
  }

  test('a family the user chose is drawn in that family, not the run\u2019s own', async () => {
    const path = corpus('54_type3__google-doc-document.pdf');
    const bytes = new Uint8Array(readFileSync(path));
    const run = (await runsOf(bytes, 1)).find((item) => item.text === 'Simple is better than complex.');
    const edit = { ...retyped(run, 'Simple is better.', 'AAAAAA+ArialMT'), family: 'mono' };
    const result = await writeDocument({ bytes, edits: [edit] }, { loadFontFile });
    assert.deepEqual(result.ownFont, {});
    withFile(result.bytes, (copyPath) => assert.ok(names(copyPath).includes('Courier Type 1')));
  });
});

// A page whose text is drawn in DejaVu Sans embedded whole (no subset) by the writer, its
// ToUnicode cut down to the characters the page shows, as subsetting writers leave it.
async function fullFontPage(text) {
  const pdf = await PDFDocument.create();
  pdf.registerFontkit((await import('../../web/editor/output/fonts.js')).subsettingFontkit);
  const font = await pdf.embedFont(await loadFontFile('DejaVuSans.ttf'), { subset: false });
  const page = pdf.addPage([400, 200]);
  page.drawText(text, { x: 30, y: 100, size: 20, font, color: rgb(0, 0, 0) });
  page.drawText('Fin', { x: 30, y: 40, size: 20, font, color: rgb(0, 0, 0) });
  const shown = new Set(`${text}Fin`);
  const saved = await PDFDocument.load(await pdf.save());
  for (const [, object] of saved.context.enumerateIndirectObjects()) {
    if (!(object instanceof PDFDict) || object.get(PDFName.of('Subtype')) !== PDFName.of('Type0')) continue;
    const full = new TextDecoder().decode(
      decodePDFRawStream(saved.context.lookup(object.get(PDFName.of('ToUnicode')))).decode(),
    );
    const kept = full
      .split('\n')
      .filter((line) => {
        const pair = /^<([0-9a-fA-F]{4})> <([0-9a-fA-F]{4})>$/.exec(line);
        return !pair || shown.has(String.fromCharCode(parseInt(pair[2], 16)));
      })
      .join('\n')
      .replace(/\d+ beginbfchar/, () => `${[...shown].length} beginbfchar`);
    object.set(PDFName.of('ToUnicode'), saved.context.register(saved.context.flateStream(kept)));
  }
  return saved.save();
}

describe('what the inspector is told', () => {
  test('a run on a page moved in the page list is found on its own page', async () => {
    // The full-font page second, after a page in Helvetica with a run at the same place.
    const pdf = await PDFDocument.load(await fullFontPage('Hello world'));
    const first = pdf.insertPage(0, [400, 200]);
    first.drawText('Hello world', { x: 30, y: 100, size: 20, font: pdf.embedStandardFont(StandardFonts.Helvetica) });
    const bytes = await pdf.save();
    const run = (await runsOf(bytes, 2)).find((item) => item.text === 'Hello world');
    const edit = { ...retyped(run, 'Привет', 'DejaVuSans'), page: 0 };
    const base = withFile(bytes, (path) => fontList(path).find(({ name }) => name.startsWith('DejaVu')).name);
    // Position 0 of the page list shows the second page.
    const order = [{ page: 1 }, { page: 0 }];
    assert.deepEqual(await ownFontNames({ bytes, token: 'moved', edits: [edit], order }), {
      ownFont: { [edit.id]: base },
    });
    // In the file's own order position 0 is the Helvetica page, which cannot draw it.
    assert.deepEqual(await ownFontNames({ bytes, token: 'moved', edits: [edit] }), { ownFont: {} });
    const written = await writeDocument({ bytes, edits: [edit], order }, { loadFontFile });
    assert.deepEqual(written.ownFont, { [edit.id]: base });
  });
});

describe('a whole embedded font draws any character it holds', () => {
  test('Cyrillic in Latin runs: no added font, and the copy reads the new words', async () => {
    const bytes = await fullFontPage('Hello world');
    const runs = await runsOf(bytes, 1);
    const run = runs.find((item) => item.text === 'Hello world');
    const edit = retyped(run, 'Привет мир', 'DejaVuSans');
    // A second run in the same font, with characters of its own to map.
    const other = retyped(
      runs.find((item) => item.text === 'Fin'),
      'Финал',
      'DejaVuSans',
    );
    const result = await writeDocument({ bytes, edits: [edit, other] }, { loadFontFile });
    withFile(bytes, (path) =>
      withFile(result.bytes, (copyPath) => {
        assert.ok(qpdfCheck(copyPath).ok);
        assert.deepEqual(names(copyPath), names(path));
        const base = fontList(path)[0].name;
        assert.deepEqual(result.ownFont, { [edit.id]: base, [other.id]: base });
        assert.deepEqual(
          words(copyPath, 1).map((word) => word.text),
          ['Привет', 'мир', 'Финал'],
        );
      }),
    );
  });
});

// URW's Nimbus Roman, a Type 1 program, with its widths from its own metrics file.
const NIMBUS = '/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular';
function nimbus() {
  const program = new Uint8Array(readFileSync(`${NIMBUS}.t1`));
  const text = new TextDecoder('latin1').decode(program);
  const clear = text.indexOf('eexec') + 'eexec'.length + 1;
  const trailer = text.lastIndexOf('cleartomark');
  const zeros = text.lastIndexOf('\n', text.lastIndexOf('0', trailer) - 600);
  const widths = new Map();
  for (const match of readFileSync(`${NIMBUS}.afm`, 'latin1').matchAll(/^C -?\d+ ; WX (\d+) ; N (\S+) ;/gm)) {
    widths.set(match[2], Number(match[1]));
  }
  return { program, lengths: [clear, zeros - clear, program.length - zeros], widths };
}

// A Type 1 font dictionary of `context` around Nimbus Roman: Windows-1252 codes 32–126, widths
// from the metrics, `extra` entries over them.
function nimbusFont(context, extra = {}) {
  const { program, lengths, widths } = nimbus();
  const [Length1, Length2, Length3] = lengths;
  const fontFile = context.register(context.flateStream(program, { Length1, Length2, Length3 }));
  const list = [];
  for (let code = 32; code <= 126; code += 1) {
    const glyph = code === 39 ? 'quotesingle' : code === 96 ? 'grave' : null;
    list.push(widths.get(glyph ?? AFM_NAMES[code - 32]) ?? 0);
  }
  return context.obj({
    Type: 'Font',
    Subtype: 'Type1',
    BaseFont: 'NimbusRoman-Regular',
    FirstChar: 32,
    LastChar: 126,
    Widths: list,
    Encoding: 'WinAnsiEncoding',
    FontDescriptor: context.obj({
      Type: 'FontDescriptor',
      FontName: 'NimbusRoman-Regular',
      Flags: 34,
      FontFile: fontFile,
    }),
    ...extra,
  });
}

// The glyph names of codes 32–126 in Windows-1252.
const AFM_NAMES = (
  'space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright asterisk plus comma ' +
  'hyphen period slash zero one two three four five six seven eight nine colon semicolon less equal greater ' +
  'question at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z bracketleft backslash bracketright ' +
  'asciicircum underscore grave a b c d e f g h i j k l m n o p q r s t u v w x y z braceleft bar braceright asciitilde'
).split(' ');

describe('a Type 1 program draws the letters it holds', () => {
  test('a run in Nimbus Roman is retyped in it: no added font, the new words read back', async () => {
    const pdf = await PDFDocument.create();
    const page = pdf.addPage([400, 200]);
    const font = nimbusFont(pdf.context);
    page.node.setFontDictionary(PDFName.of('F1'), pdf.context.register(font));
    const shown = Buffer.from('Old serif words', 'latin1').toString('hex');
    page.pushOperators(
      beginText(),
      setFontAndSize('F1', 18),
      moveText(30, 100),
      showText(PDFHexString.of(shown)),
      endText(),
    );
    const bytes = await pdf.save();
    const run = (await runsOf(bytes, 1)).find((item) => item.text === 'Old serif words');
    const edit = retyped(run, 'Bold words, quiet', 'NimbusRoman-Regular');
    const result = await writeDocument({ bytes, edits: [edit] }, { loadFontFile });
    assert.deepEqual(result.ownFont, { [edit.id]: 'NimbusRoman-Regular' });
    withFile(bytes, (path) =>
      withFile(result.bytes, (copyPath) => {
        assert.ok(qpdfCheck(copyPath).ok);
        assert.deepEqual(names(copyPath), names(path));
        assert.deepEqual(names(path), ['NimbusRoman-Regular Type 1']);
        assert.deepEqual(
          words(copyPath, 1).map((word) => word.text),
          ['Bold', 'words,', 'quiet'],
        );
        assert.ok(inkIn(copyPath, 1, run) > 0.5 * inkIn(path, 1, run));
      }),
    );
  });
});

// Font dictionaries made in a document of their own, around real programs.
async function fixtures() {
  const pdf = await PDFDocument.create();
  const { context } = pdf;
  const program = await loadFontFile('DejaVuSerif.ttf');
  const fontFile = context.register(context.flateStream(program, { Length1: program.length }));
  const descriptor = (extra = {}) =>
    context.obj({ Type: 'FontDescriptor', FontName: 'DejaVuSerif', Flags: 32, FontFile2: fontFile, ...extra });
  const nimbusWidths = nimbusFont(context).lookup(PDFName.of('Widths'));
  const stream = (bytes, extra = {}) => context.register(context.flateStream(bytes, extra));
  // Bytes of no font after a first byte (1: what a CFF program starts with).
  const noise = (first) => {
    let seed = 7;
    return Uint8Array.from({ length: 3000 }, (_, k) =>
      k === 0 ? first : (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24,
    );
  };
  const widths = (from, to, width = null) => {
    const list = [];
    for (let code = from; code <= to; code += 1) list.push(width ?? 600);
    return list;
  };
  // DejaVu Serif's own advances, for codes 32–126 in Windows-1252.
  const fontkit = await import('fontkit');
  const face = fontkit.create(program);
  const ownWidths = [];
  for (let code = 32; code <= 126; code += 1) {
    ownWidths.push(Math.round((face.glyphForCodePoint(code).advanceWidth * 1000) / face.unitsPerEm));
  }
  const eacute = Math.round((face.glyphForCodePoint(0xe9).advanceWidth * 1000) / face.unitsPerEm);
  const simple = (extra) =>
    context.obj({
      Type: 'Font',
      Subtype: 'TrueType',
      BaseFont: 'DejaVuSerif',
      FirstChar: 32,
      LastChar: 126,
      Widths: ownWidths,
      FontDescriptor: descriptor(),
      ...extra,
    });
  const cmap = (pairs) =>
    context.flateStream(
      `/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n` +
        `${pairs.length} beginbfchar\n${pairs.map(([code, hex]) => `<${code}> <${hex}>`).join('\n')}\nendbfchar\nendcmap end end`,
    );
  return {
    context,
    widths,
    fonts: {
      winAnsi: simple({ Encoding: 'WinAnsiEncoding' }),
      // Code 65 draws é instead of A, with é's width.
      differences: simple({
        Encoding: context.obj({ Type: 'Encoding', Differences: [65, 'eacute'] }),
        Widths: ownWidths.map((w, k) => (k + 32 === 65 ? eacute : w)),
      }),
      // No width for code 101 ("e") the document never showed.
      zeroWidth: simple({ Encoding: 'WinAnsiEncoding', Widths: ownWidths.map((w, k) => (k + 32 === 101 ? 0 : w)) }),
      // No width for the space: words are set apart by a gap instead.
      noSpace: simple({ Encoding: 'WinAnsiEncoding', Widths: ownWidths.map((w, k) => (k === 0 ? 0 : w)) }),
      noWidths: simple({ Encoding: 'WinAnsiEncoding', Widths: undefined }),
      macRoman: simple({ Encoding: 'MacRomanEncoding' }),
      // A symbolic font read through its ToUnicode: code 0x78 is "x", drawn with the glyph of "x".
      toUnicodeOnly: simple({ Encoding: undefined, ToUnicode: context.register(cmap([['78', '0078']])) }),
      type1: context.obj({
        Type: 'Font',
        Subtype: 'Type1',
        BaseFont: 'CMR10',
        FirstChar: 32,
        LastChar: 126,
        Widths: widths(32, 126),
        FontDescriptor: context.obj({ Type: 'FontDescriptor', FontFile: fontFile }),
      }),
      // Damaged programs: cut short (Nimbus Roman's first 4000 bytes), or bytes of no font.
      cutType1: simple({
        Subtype: 'Type1',
        Encoding: 'WinAnsiEncoding',
        Widths: nimbusWidths,
        FontDescriptor: descriptor({ FontFile2: undefined, FontFile: stream(nimbus().program.subarray(0, 4000)) }),
      }),
      noiseCff: simple({
        Subtype: 'Type1',
        Encoding: 'WinAnsiEncoding',
        FontDescriptor: descriptor({ FontFile2: undefined, FontFile3: stream(noise(1), { Subtype: 'Type1C' }) }),
      }),
      noiseTrueType: simple({
        Encoding: 'WinAnsiEncoding',
        FontDescriptor: descriptor({ FontFile2: stream(noise(0)) }),
      }),
      nimbus: nimbusFont(context),
      // Code 81 is named as a glyph the program does not hold (a subset without it).
      nimbusWithout: nimbusFont(context, {
        Encoding: context.obj({ Type: 'Encoding', BaseEncoding: 'WinAnsiEncoding', Differences: [81, 'uni01A2'] }),
      }),
      notEmbedded: context.obj({ Type: 'Font', Subtype: 'Type1', BaseFont: StandardFonts.TimesRoman }),
      type3: context.obj({ Type: 'Font', Subtype: 'Type3', FontMatrix: [0.001, 0, 0, 0.001, 0, 0] }),
      vertical: context.obj({ Type: 'Font', Subtype: 'Type0', BaseFont: 'X', Encoding: 'Identity-V' }),
    },
  };
}

describe('which fonts draw which text', async () => {
  const { context, fonts } = await fixtures();
  // font, text, the codes written, or what fails.
  const cases = [
    ['winAnsi', 'Serif', { codes: [83, 101, 114, 105, 102] }],
    ['differences', 'é', { codes: [65] }],
    ['differences', 'A', { missing: 'A' }],
    ['winAnsi', 'Łódź', { missing: 'Ł' }],
    ['zeroWidth', 'Serif', { missing: 'e' }],
    ['winAnsi', 'a b', { codes: [97, 32, 98] }],
    ['noSpace', 'a b', { codes: [97, 'gap', 98] }],
    ['toUnicodeOnly', 'x', { codes: [0x78] }],
    ['noWidths', 'Serif', { unusable: 'widths' }],
    ['macRoman', 'Serif', { unusable: 'encoding' }],
    ['type1', 'Serif', { unusable: 'program' }],
    // Cut short, the program holds its first glyphs only, as a subset would.
    ['cutType1', 'ACE', { codes: [65, 67, 69] }],
    ['cutType1', 'Serif', { missing: 'S' }],
    ['noiseCff', 'Serif', { notDrawn: true }],
    ['noiseTrueType', 'Serif', { unusable: 'program' }],
    ['nimbus', 'Serif', { codes: [83, 101, 114, 105, 102] }],
    ['nimbus', 'Ł', { missing: 'Ł' }],
    ['nimbusWithout', 'Ƣ', { missing: 'Ƣ' }],
    ['nimbusWithout', 'Q', { missing: 'Q' }],
    ['notEmbedded', 'Serif', { unusable: 'embedded' }],
    ['type3', 'Serif', { unusable: 'type3' }],
    ['vertical', 'Serif', { unusable: 'encoding' }],
  ];
  for (const [font, text, expected] of cases) {
    test(`${font}: ${JSON.stringify(text)}`, async () => {
      const own = await readOwnFont(context, fonts[font]);
      if (expected.notDrawn) {
        // Unreadable, or read with nothing to draw it with: either way not drawn in it.
        assert.ok(own.unusable || encodeInOwnFont(own, text).missing, JSON.stringify(own));
        return;
      }
      if (expected.unusable) {
        assert.equal(own.unusable, expected.unusable);
        return;
      }
      assert.equal(own.unusable, undefined);
      const encoded = encodeInOwnFont(own, text);
      if (expected.missing) assert.equal(encoded.missing, expected.missing);
      else
        assert.deepEqual(
          encoded.pieces.map((piece) => piece.code ?? 'gap'),
          expected.codes,
        );
    });
  }

  test('a subset whose glyph slots are empty lacks those letters', async () => {
    // The corpus file's LiberationSerif is a subset of 34 codes drawn through its ToUnicode.
    if (needsCorpus.skip) return;
    const pdf = await PDFDocument.load(readFileSync(corpus('64_form__form-filled-by-acrobat.pdf')), {
      updateMetadata: false,
    });
    const page = pdf.getPages()[0];
    const fontsDict = page.node.Resources().lookup(PDFName.of('Font'), PDFDict);
    const serif = fontsDict
      .values()
      .map((value) => pdf.context.lookup(value))
      .find((dict) => /LiberationSerif/.test(dict.get(PDFName.of('BaseFont'))?.asString() ?? ''));
    const own = await readOwnFont(pdf.context, serif);
    assert.deepEqual(encodeInOwnFont(own, 'Quiz').missing, 'Q');
    assert.ok(encodeInOwnFont(own, 'Another stuff.').pieces);
  });

  test('ToUnicode ranges and arrays are read', () => {
    const text =
      '2 beginbfrange <0041> <0043> <0061> <0050> <0051> [<0078> <00660069>] endbfrange 1 beginbfchar <0060> <2192> endbfchar';
    const map = readToUnicode(Uint8Array.from(text, (ch) => ch.charCodeAt(0)));
    assert.deepEqual(
      [...map],
      [
        [0x41, 'a'],
        [0x42, 'b'],
        [0x43, 'c'],
        [0x50, 'x'],
        [0x51, 'fi'],
        [0x60, '→'],
      ],
    );
  });
});

// A line set wide with word spacing, as justified text is: `font` is 'nimbus' (an embedded
// Type 1 font, one-byte codes), 'times' (the standard font, not embedded) or 'dejavu' (a Type0
// subset of DejaVu Sans, whose two-byte codes take no word spacing, so the spacing set before it
// moves nothing).
const WIDE = 'Words run wide apart';
async function wideLine(font, wordSpacing = 2) {
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([400, 200]);
  if (font === 'dejavu') {
    pdf.registerFontkit((await import('../../web/editor/output/fonts.js')).subsettingFontkit);
    const embedded = await pdf.embedFont(await loadFontFile('DejaVuSans.ttf'), { subset: true });
    page.pushOperators(setWordSpacing(wordSpacing));
    page.drawText(WIDE, { x: 30, y: 100, size: 12, font: embedded, color: rgb(0, 0, 0) });
  } else {
    // The standard font with its widths, as producers write it.
    const times = pdf.embedStandardFont(StandardFonts.TimesRoman);
    const widths = Array.from({ length: 95 }, (_, i) => times.widthOfTextAtSize(String.fromCharCode(32 + i), 1000));
    const dict =
      font === 'nimbus'
        ? nimbusFont(pdf.context)
        : pdf.context.obj({
            Type: 'Font',
            Subtype: 'Type1',
            BaseFont: 'Times-Roman',
            Encoding: 'WinAnsiEncoding',
            FirstChar: 32,
            LastChar: 126,
            Widths: widths,
          });
    page.node.setFontDictionary(PDFName.of('F1'), pdf.context.register(dict));
    page.pushOperators(
      beginText(),
      setFontAndSize('F1', 12),
      setWordSpacing(wordSpacing),
      moveText(30, 100),
      showText(PDFHexString.of(Buffer.from(WIDE, 'latin1').toString('hex'))),
      endText(),
    );
  }
  return pdf.save();
}

describe('a retyped line keeps its word spacing', () => {
  // font of the line, its font as the engine names it, new text (the same letters, so the same
  // widths: "run" → "nur"), whether the run's own font draws it.
  const cases = [
    ['nimbus', 'NimbusRoman-Regular', 'Words nur wide apart', true],
    // "á" the program's encoding lacks: the standard Times, whose one-byte space takes the spacing.
    ['nimbus', 'NimbusRoman-Regular', 'Words nur wide apárt', false],
    ['dejavu', 'DejaVuSans', 'Words nur wide apart', true],
  ];
  for (const [font, fontName, text, own] of cases) {
    test(`${font}, ${own ? 'its own font' : 'the closest font'}: every word lands where the old one was`, async () => {
      const bytes = await wideLine(font);
      const [run] = (await runsOf(bytes, 1)).filter((item) => item.text.startsWith('Words'));
      assert.equal(run.text, WIDE);
      const edit = retyped(run, text, fontName);
      const result = await writeDocument({ bytes, edits: [edit] }, { loadFontFile });
      assert.equal(Boolean(result.ownFont[edit.id]), own);
      withFile(bytes, (path) =>
        withFile(result.bytes, (copyPath) => {
          assert.ok(qpdfCheck(copyPath).ok);
          const before = words(path, 1);
          const after = words(copyPath, 1);
          assert.deepEqual(
            after.map((word) => word.text),
            text.split(' '),
          );
          after.forEach((word, index) => {
            assert.ok(
              Math.abs(word.xMin - before[index].xMin) < 0.3,
              `${word.text}: ${word.xMin} vs ${before[index].xMin}`,
            );
            // On the old baseline (a box's top is the font's ascent above it).
            assert.ok(Math.abs(word.yMax - before[index].yMax) < 2, word.text);
          });
        }),
      );
    });
  }

  test('in a face of two-byte codes the words are placed one by one, each space wider by the spacing', async () => {
    const bytes = await wideLine('times');
    const [run] = (await runsOf(bytes, 1)).filter((item) => item.text.startsWith('Words'));
    // "Ω" only the bundled DejaVu Serif draws, as a Type0 font of two-byte codes.
    const text = 'Words Ωun wide apart';
    const result = await writeDocument({ bytes, edits: [retyped(run, text, 'Times-Roman')] }, { loadFontFile });
    const face = fontkit.create(await loadFontFile('DejaVuSerif.ttf'));
    const natural = (piece) => (face.layout(piece).advanceWidth / face.unitsPerEm) * 12;
    withFile(result.bytes, (path) => {
      assert.match(
        fontList(path)
          .map(({ name }) => name)
          .join(' '),
        /DejaVuSerif/,
      );
      const found = words(path, 1);
      assert.deepEqual(
        found.map((word) => word.text),
        text.split(' '),
      );
      // The line's horizontal scaling, from a word's width against the face's own.
      const across = (found[2].xMax - found[2].xMin) / natural('wide');
      for (let i = 1; i < found.length; i += 1) {
        const gap = found[i].xMin - found[i - 1].xMax;
        const expected = (natural(' ') + 2) * across;
        assert.ok(Math.abs(gap - expected) < 0.3, `gap before ${found[i].text}: ${gap} vs ${expected}`);
      }
    });
  });
});
