// Typed text: the rules of a text box's look, its lines and the word under a point (tables), and
// new text boxes written into a copy, read back by independent readers (pdffonts, pdftotext).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { after, describe, test } from 'node:test';
import {
  cssFont,
  indexAtFraction,
  lineHeightFor,
  movedBox,
  standardFontName,
  textLines,
  wordAt,
  wordTarget,
} from '../../web/editor/core/text-box-rules.js';
import { flattenEdits } from '../../web/editor/output/flatten.js';
import { writeFixtures } from '../e2e/fixtures.mjs';
import { withFile, words } from './flatten-reader.mjs';

// Every character one unit wide: fractions of a run are fractions of its characters.
const even = (text) => Array.from(text).length;

describe('the look of a text box', () => {
  test('family, bold and italic pick one of the standard 14 fonts; a record without them is Helvetica', () => {
    const cases = [
      [{}, 'Helvetica'],
      [undefined, 'Helvetica'],
      [{ family: 'sans', bold: true }, 'Helvetica-Bold'],
      [{ family: 'sans', italic: true }, 'Helvetica-Oblique'],
      [{ bold: true, italic: true }, 'Helvetica-BoldOblique'],
      [{ family: 'serif' }, 'Times-Roman'],
      [{ family: 'serif', bold: true }, 'Times-Bold'],
      [{ family: 'serif', italic: true }, 'Times-Italic'],
      [{ family: 'serif', bold: true, italic: true }, 'Times-BoldItalic'],
      [{ family: 'mono' }, 'Courier'],
      [{ family: 'mono', bold: true, italic: true }, 'Courier-BoldOblique'],
      // Unknown or odd values are no style at all.
      [{ family: 'fantasy', bold: 'yes' }, 'Helvetica'],
    ];
    for (const [edit, name] of cases) assert.equal(standardFontName(edit), name, JSON.stringify(edit));
  });

  test('the screen font follows the same fields', () => {
    assert.deepEqual(
      [cssFont({ family: 'serif', bold: true }), cssFont({ family: 'mono', italic: true })].map((f) => [
        /serif$/.test(f.family),
        /monospace$/.test(f.family),
        f.weight,
        f.style,
      ]),
      [
        [true, false, '700', 'normal'],
        [false, true, '400', 'italic'],
      ],
    );
  });

  test('lines split as the writer splits them; spacing is 1.2 times the size', () => {
    const cases = [
      ['uno', ['uno']],
      ['uno\ndos', ['uno', 'dos']],
      ['uno\r\ndos\rtres\fcuatro', ['uno', 'dos', 'tres', 'cuatro']],
      ['uno\n\n', ['uno', '', '']],
    ];
    for (const [text, lines] of cases) assert.deepEqual(textLines(text), lines, JSON.stringify(text));
    assert.deepEqual([lineHeightFor(10), lineHeightFor(18), lineHeightFor(11.3)], [12, 21.6, 13.56]);
  });

  test('a dragged box moves by the drag and keeps its start on the page', () => {
    const page = { x: 612, y: 792 };
    const cases = [
      [{ x: 100, y: 700 }, 50, -100, { x: 150, y: 600 }],
      [{ x: 100, y: 700 }, -150, 0, { x: 0, y: 700 }],
      [{ x: 600, y: 10 }, 40, -40, { x: 612, y: 0 }],
    ];
    for (const [edit, dx, dy, expected] of cases) assert.deepEqual(movedBox(edit, dx, dy, page), expected);
  });
});

describe('the word under a point', () => {
  test('wordAt gives the stretch without spaces around a character', () => {
    const text = 'Importe  total: 1.250 €';
    const cases = [
      [0, 'Importe'],
      [6, 'Importe'],
      [7, 'Importe'], // the space right after a word belongs to it
      [8, 'total:'], // further spaces lead to the next word
      [9, 'total:'],
      [17, '1.250'],
      [22, '€'],
      [99, '€'],
      [-3, 'Importe'],
    ];
    for (const [index, word] of cases) {
      const span = wordAt(text, index);
      assert.equal(span.word, word, `at ${index}`);
      assert.equal(text.slice(span.start, span.end), word, `offsets at ${index}`);
    }
    assert.equal(wordAt('   ', 1), null);
    assert.equal(wordAt('', 0), null);
    // Offsets count UTF-16 units, as fields do, also past characters outside the basic plane.
    const astral = '𝐀𝐁 word';
    const span = wordAt(astral, 4);
    assert.deepEqual([span.word, astral.slice(span.start, span.end)], ['word', 'word']);
  });

  test('indexAtFraction finds the character whose box holds the point', () => {
    const cases = [
      ['abcd', 0, 0],
      ['abcd', 0.24, 0],
      ['abcd', 0.26, 1],
      ['abcd', 0.99, 3],
      ['abcd', 1, 3],
      ['abcd', 1.5, 3],
      ['abcd', -1, 0],
    ];
    for (const [text, fraction, index] of cases) assert.equal(indexAtFraction(text, fraction, even), index);
    // Wide letters take more of the run.
    const wide = (text) => Array.from(text).reduce((sum, c) => sum + (c === 'W' ? 3 : 1), 0);
    assert.equal(indexAtFraction('WWa', 0.9, wide), 2);
    assert.equal(indexAtFraction('WWa', 0.5, wide), 1);
  });

  test('a word of a run gets its share of the run box and an id of its own', () => {
    const run = { id: '0-4', page: 0, text: 'uno dos tres', x: 100, y: 500, width: 120, height: 10, size: 10 };
    const span = wordAt(run.text, 5);
    const word = wordTarget(run, span, even);
    assert.deepEqual([word.id, word.text, word.x, word.width, word.y, word.size], ['0-4:4-7', 'dos', 140, 30, 500, 10]);
  });
});

const fixtures = await writeFixtures();
after(() => rmSync(fixtures.folder, { recursive: true, force: true }));

describe('new text boxes in the copy', () => {
  const bytes = readFileSync(fixtures.knownText);

  test('each style is written with its standard font, every line on its own baseline', async () => {
    const box = (fields) => ({
      id: fields.text,
      kind: 'text',
      page: 0,
      size: 20,
      color: '#b42318',
      lineHeight: 24,
      ...fields,
    });
    const edits = [
      box({ text: 'Alfa\nBeta', x: 60, y: 300, family: 'serif', bold: true }),
      box({ text: 'Gamma', x: 60, y: 200, family: 'mono', italic: true }),
      // A record from before text boxes had a style: Helvetica as always.
      { id: 'old', kind: 'text', page: 0, x: 60, y: 120, text: 'Delta', size: 12, color: '#111111' },
    ];
    const copy = await (await flattenEdits(bytes, edits)).save();
    withFile(copy, (path) => {
      const fonts = execFileSync('pdffonts', [path], { encoding: 'utf8' });
      for (const name of ['Times-Bold', 'Courier-Oblique', 'Helvetica']) {
        assert.match(fonts, new RegExp(`^${name}\\s`, 'm'), `${name} in\n${fonts}`);
      }
      assert.doesNotMatch(fonts, /Times-Roman|Courier\s/);
      const found = words(path, 1);
      const at = (text) => found.find((w) => w.text === text);
      const [alfa, beta] = [at('Alfa'), at('Beta')];
      assert.ok(alfa && beta && at('Gamma') && at('Delta'), JSON.stringify(found));
      // The second line is 24 units below the first; both start at the box's left edge.
      assert.ok(Math.abs(beta.yMax - alfa.yMax - 24) < 0.5, `${alfa.yMax} → ${beta.yMax}`);
      assert.ok(Math.abs(beta.xMin - alfa.xMin) < 0.5);
    });
  });

  test('a character outside the standard encoding fails as the characters failure', async () => {
    const edits = [{ id: 'a', kind: 'text', page: 0, x: 50, y: 50, text: 'a → b', size: 12, color: '#000000' }];
    await assert.rejects(flattenEdits(bytes, edits), (error) => error.reason === 'characters');
  });
});
