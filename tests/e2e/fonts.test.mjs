// Retyped text in the run's own look and in any language, in both real engines: runs set in a
// serif, a monospace and a bold font are retyped through the inspector, the font in use is shown
// and can be changed (each change a step of the history), and the saved copy is read back with
// poppler (pdffonts, pdftotext) and qpdf. The copy is written through the shell's save dialog
// (answered through its test seam) or, in Chromium, as a download.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PDFDocument, StandardFonts, rgb } from '@cantoo/pdf-lib';
import { By, Key } from 'selenium-webdriver';
import { afterSave, openDocument, waitForReplacement } from './editor-page.mjs';
import {
  appOrigin,
  corpusPath,
  inPage,
  makeProfile,
  needsCorpus,
  serveWebOutput,
  startChromium,
  startShell,
  waitFor,
  waitForEditorReady,
} from './harness.mjs';
import { qpdfCheck, renderPage, words } from '../web/flatten-reader.mjs';
import { subsettingFontkit } from '../../web/editor/output/fonts.js';

const work = mkdtempSync(join(tmpdir(), 'folvo-fonts-'));
after(() => rmSync(work, { recursive: true, force: true }));

// One page with a line in each of three standard fonts (not embedded: the engine names them),
// the bold one in red.
const LINES = [
  ['Old serif words', StandardFonts.TimesRoman, 600, rgb(0, 0, 0)],
  ['old@mono.example', StandardFonts.Courier, 500, rgb(0, 0, 0)],
  ['Bold claim here', StandardFonts.HelveticaBold, 400, rgb(0.8, 0, 0)],
];
const source = join(work, 'looks.pdf');
{
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([612, 792]);
  for (const [text, font, y, color] of LINES) {
    page.drawText(text, { x: 72, y, size: 16, font: pdf.embedStandardFont(font), color });
  }
  writeFileSync(source, await pdf.save());
}

// A page with runs in TrueType fonts named as office documents name them, embedded as subsets of
// the letters they show (the metric-compatible faces stand in for them here): a "t" is not among
// them, so text with one is drawn in the closest face.
const officeSource = join(work, 'office.pdf');
{
  const pdf = await PDFDocument.create();
  pdf.registerFontkit(subsettingFontkit);
  const page = pdf.addPage([612, 792]);
  const faces = [
    ['Arial words here', '/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf', 'ArialMT', 600],
    ['Calibri words here', '/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf', 'ABCDEF+Calibri', 500],
  ];
  for (const [text, file, customName, y] of faces) {
    const font = await pdf.embedFont(readFileSync(file), { customName, subset: true });
    page.drawText(text, { x: 72, y, size: 16, font });
  }
  writeFileSync(officeSource, await pdf.save());
}

// A run in Palatino, embedded as a subset of its letters (URW's P052, an OpenType face with CFF
// outlines, stands in for it): without a "t" among them.
const palatinoSource = join(work, 'palatino.pdf');
{
  const pdf = await PDFDocument.create();
  pdf.registerFontkit(subsettingFontkit);
  const page = pdf.addPage([612, 792]);
  const file = '/usr/share/fonts/opentype/urw-base35/P052-Roman.otf';
  const font = await pdf.embedFont(readFileSync(file), { customName: 'ABCDEF+Palatino-Roman', subset: true });
  page.drawText('Book words here', { x: 72, y: 600, size: 16, font });
  writeFileSync(palatinoSource, await pdf.save());
}

const engines = {
  shell: async () => {
    const profile = makeProfile();
    const seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    const shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    return {
      driver: shell.driver,
      url: `${appOrigin}/editor/`,
      // The save dialog answers `name` in the work folder.
      async save(name) {
        const path = join(work, `shell-${name}`);
        writeFileSync(join(seam, 'answers'), `${JSON.stringify(path)}\n`);
        await shell.driver.findElement(By.css('#saveButton')).click();
        return path;
      },
      async stop() {
        await shell.quit();
        profile.remove();
        rmSync(seam, { recursive: true, force: true });
      },
    };
  },
  chromium: async () => {
    const server = await serveWebOutput();
    const browser = await startChromium({ width: 1280, height: 820 });
    const downloads = mkdtempSync(join(tmpdir(), 'folvo-downloads-'));
    await browser.driver.sendDevToolsCommand('Browser.setDownloadBehavior', {
      behavior: 'allow',
      downloadPath: downloads,
    });
    return {
      driver: browser.driver,
      url: server.url('/editor/'),
      // The copy arrives as a download under the editor's own name for it (`name`).
      async save(name) {
        for (const old of readdirSync(downloads)) rmSync(join(downloads, old));
        await browser.driver.findElement(By.css('#saveButton')).click();
        return join(downloads, name);
      },
      async stop() {
        await browser.quit();
        await server.close();
        rmSync(downloads, { recursive: true, force: true });
      },
    };
  },
};

function inspector() {
  const $ = (selector) => document.querySelector(selector);
  return {
    fontInUse: $('#fontInUse').textContent,
    family: $('#fontFamily').value,
    bold: $('#fontBold').checked,
    italic: $('#fontItalic').checked,
    status: $('#statusText').textContent,
  };
}

function pdfFontLines(path) {
  return execFileSync('pdffonts', [path], { encoding: 'utf8', timeout: 60000 })
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((line) => line.trim());
}

function pdfFonts(path) {
  return execFileSync('pdffonts', [path], { encoding: 'utf8', timeout: 60000 })
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((line) => line.trim().split(/\s+/)[0]);
}

for (const engineName of ['shell', 'chromium']) {
  describe(`retyped text keeps its look in ${engineName}`, () => {
    let engine;
    let driver;
    const look = () => inPage(driver, inspector);

    before(async () => {
      engine = await engines[engineName]();
      driver = engine.driver;
      await driver.get(engine.url);
      await waitForEditorReady(driver);
    });
    after(async () => engine?.stop());

    // Picks the run showing `runText` with the text tool and retypes it in the inspector.
    async function retype(runText, newText) {
      await driver.findElement(By.css('[data-tool="text"]')).click();
      await driver.findElement(By.css(`.pdf-text-target[aria-label="Editar texto: ${runText}"]`)).click();
      const field = driver.findElement(By.css('#annotationText'));
      await field.sendKeys(Key.END, ...Array(runText.length).fill(Key.BACK_SPACE), newText);
      await waitForReplacement(driver, newText);
      await inPage(driver, () => document.activeElement?.blur());
    }

    async function saveCopy(name) {
      let path;
      const state = await afterSave(driver, async () => {
        path = await engine.save(name);
      });
      return { state, path };
    }

    test('serif, monospace and bold runs are retyped in their own fonts; any language saves', async () => {
      await openDocument(driver, source);
      await retype('Old serif words', 'New serif words');
      assert.equal((await look()).fontInUse, 'Times-Roman');
      await retype('old@mono.example', 'new@mono.example');
      assert.deepEqual(await look(), {
        fontInUse: 'Courier',
        family: 'own',
        bold: false,
        italic: false,
        status: 'Texto modificado · guarda una copia',
      });
      await retype('Bold claim here', 'Łódź Ωmega Привет');
      let shown = await look();
      assert.deepEqual([shown.fontInUse, shown.bold], ['DejaVu Sans Bold', true]);

      // The user's choice of family and style: each a step of the history.
      await driver.findElement(By.css('#fontItalic')).click();
      await waitFor(async () => (await look()).fontInUse === 'DejaVu Sans Bold (inclinada)', { what: 'italic' });
      await driver.findElement(By.css('#fontFamily option[value="serif"]')).click();
      await waitFor(async () => (await look()).fontInUse === 'DejaVu Serif Bold (inclinada)', { what: 'serif' });
      assert.equal((await look()).status, 'Tipografía cambiada · guarda una copia');
      // The overlay shows the retyped run in the chosen family and style.
      const shownStyle = await inPage(driver, () => {
        const box = [...document.querySelectorAll('#annotationLayer .annotation.replacement')].find(
          (element) => element.textContent === 'Łódź Ωmega Привет',
        );
        return [box.style.fontFamily, box.style.fontWeight, box.style.fontStyle];
      });
      assert.deepEqual(shownStyle, ['serif', '700', 'italic']);
      await driver.findElement(By.css('#undoButton')).click();
      await waitFor(async () => (await look()).fontInUse === 'DejaVu Sans Bold (inclinada)', { what: 'undo' });
      assert.equal((await look()).family, 'own');
      await driver.actions().keyDown(Key.CONTROL).sendKeys('y').keyUp(Key.CONTROL).perform();
      await waitFor(async () => (await look()).family === 'serif', { what: 'redo' });

      const { state, path } = await saveCopy('looks-editado.pdf');
      assert.equal(state.saveOutcome, 'saved', JSON.stringify(state));
      await waitFor(() => existsSync(path), { what: `the copy at ${path}` });
      assert.ok(qpdfCheck(path).ok);
      const fonts = pdfFonts(path);
      for (const name of ['Times-Roman', 'Courier']) assert.ok(fonts.includes(name), fonts.join());
      assert.ok(
        fonts.some((name) => /^[A-Z+]*DejaVuSerif-Bold/.test(name.replace(/^\w{6}\+/, ''))),
        fonts.join(),
      );
      const found = words(path, 1);
      const at = (text) => found.find((word) => word.text === text);
      for (const word of ['New', 'new@mono.example', 'Łódź', 'Ωmega', 'Привет']) assert.ok(at(word), word);
      // Each at its run's baseline: 792 − y in poppler's coordinates, the word box ending just
      // below it.
      for (const [word, y] of [
        ['New', 600],
        ['new@mono.example', 500],
        ['Łódź', 400],
      ]) {
        assert.ok(Math.abs(at(word).yMax - (792 - y)) < 6, `${word}: ${JSON.stringify(at(word))}`);
        assert.ok(Math.abs(at(word).xMin - 72) < 2, `${word}: ${JSON.stringify(at(word))}`);
      }
      // The retyped red run is red, the others black: the darkest pixel of each word's box.
      const page = renderPage(path, 1);
      const ink = ({ xMin, yMin, xMax, yMax }) => {
        let darkest = [255, 255, 255];
        for (let y = yMin; y <= yMax; y += 0.5) {
          for (let x = xMin; x <= xMax; x += 0.5) {
            const pixel = page.pixel(x, y);
            if (pixel[0] + pixel[1] + pixel[2] < darkest[0] + darkest[1] + darkest[2]) darkest = pixel;
          }
        }
        return darkest;
      };
      const [red, green, blue] = ink(at('Łódź'));
      assert.ok(red > 150 && green < 60 && blue < 60, `Łódź ink ${[red, green, blue]}`);
      assert.ok(Math.max(...ink(at('New'))) < 60, `New ink ${ink(at('New'))}`);
    });

    test('CJK saves with an installed face in the shell; in a browser the status names the character', async () => {
      await openDocument(driver, source);
      await retype('Old serif words', 'Tokio 日本語');
      const inUse = engineName === 'shell' ? 'DejaVu Serif + WenQuanYi Micro Hei' : 'DejaVu Serif';
      await waitFor(async () => (await look()).fontInUse === inUse, { what: `the font in use: ${inUse}` });
      const { state, path } = await saveCopy('cjk-editado.pdf');
      if (engineName === 'chromium') {
        assert.deepEqual([state.saveOutcome, state.saveReason], ['failed', 'characters']);
        assert.equal(
          (await look()).status,
          'No se pudo guardar la copia: ninguna fuente disponible dibuja «日» (U+65E5)',
        );
        return;
      }
      assert.equal(state.saveOutcome, 'saved', JSON.stringify(state));
      await waitFor(() => existsSync(path), { what: `the copy at ${path}` });
      assert.ok(qpdfCheck(path).ok);
      const fonts = pdfFontLines(path);
      // The Latin in the bundled serif, the CJK in an embedded subset of the fallback face, the
      // first of its font collection.
      for (const face of ['DejaVuSerif', 'WenQuanYiMicroHei']) {
        const pattern = new RegExp(`^[A-Z]{6}\\+${face}\\s+CID TrueType\\s+Identity-H\\s+yes yes`);
        assert.ok(
          fonts.some((line) => pattern.test(line)),
          `${face}: ${fonts.join('\n')}`,
        );
      }
      const text = execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8', timeout: 60000 });
      assert.match(text, /Tokio\s*日本語/);
      assert.doesNotMatch(text, /Old serif/);
      // On the run's baseline, beside its Latin.
      const found = words(path, 1);
      const cjk = found.find((word) => word.text.includes('日本語'));
      assert.ok(cjk && Math.abs(cjk.yMax - (792 - 600)) < 6, JSON.stringify(found));
    });

    test('a serif run of a real file is retyped in its own embedded subset', needsCorpus, async () => {
      const paper = corpusPath('64_form__form-filled-by-acrobat.pdf');
      const name = '64_form__form-filled-by-acrobat-editado.pdf';
      const saved = async () => {
        const { state, path } = await saveCopy(name);
        assert.equal(state.saveOutcome, 'saved', JSON.stringify(state));
        await waitFor(() => existsSync(path), { what: `the copy at ${path}` });
        assert.ok(qpdfCheck(path).ok);
        const text = execFileSync('pdftotext', ['-l', '1', path, '-'], { encoding: 'utf8', timeout: 60000 });
        // The fonts the copy has beyond the paper's own, without subset tags.
        const added = pdfFontLines(path)
          .filter((line) => !pdfFontLines(paper).includes(line))
          .map((line) => line.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, ''));
        return { text, added };
      };
      await openDocument(driver, paper);
      await retype('Other stuff.', 'Another stuff.');
      await waitFor(async () => (await look()).fontInUse === 'LiberationSerif (la del texto)', {
        what: 'the run\u2019s own font in use',
      });
      let copy = await saved();
      assert.deepEqual(copy.added, []);
      assert.match(copy.text, /Another stuff\./);
      assert.doesNotMatch(copy.text, /Other stuff/);

      // A letter the subset lacks: the closest font (in the shell the installed face of the run's
      // family, in a browser the standard serif).
      await retype('Adsadfasdf', 'Quiz');
      const closest = engineName === 'shell' ? 'Liberation Serif' : 'Times-Roman';
      await waitFor(async () => (await look()).fontInUse === closest, { what: `the closest font: ${closest}` });
      copy = await saved();
      assert.deepEqual(copy.added, [engineName === 'shell' ? 'LiberationSerif' : 'Times-Roman']);
      assert.match(copy.text, /Quiz/);
      assert.match(copy.text, /Another stuff\./);
    });

    test('runs in office fonts are retyped in their metric-compatible faces in the shell', async () => {
      await openDocument(driver, officeSource);
      await retype('Arial words here', 'Arial words there');
      await retype('Calibri words here', 'Calibri words there');
      const inUse = engineName === 'shell' ? 'Carlito' : 'Helvetica';
      await waitFor(async () => (await look()).fontInUse === inUse, { what: `the font in use: ${inUse}` });
      const { state, path } = await saveCopy('office-editado.pdf');
      assert.equal(state.saveOutcome, 'saved', JSON.stringify(state));
      await waitFor(() => existsSync(path), { what: `the copy at ${path}` });
      assert.ok(qpdfCheck(path).ok);
      const fonts = pdfFonts(path);
      const text = execFileSync('pdftotext', [path, '-'], { encoding: 'utf8', timeout: 60000 });
      for (const line of ['Arial words there', 'Calibri words there']) assert.match(text, new RegExp(line));
      const added = fonts.filter((name) => !['ArialMT', 'ABCDEF+Calibri'].includes(name));
      if (engineName === 'shell') {
        // Subsets of the installed faces fontconfig names for them.
        for (const face of ['LiberationSans', 'Carlito']) {
          assert.ok(
            added.some((name) => new RegExp(`^[A-Z]{6}\\+${face}$`).test(name)),
            `${face}: ${fonts.join()}`,
          );
        }
      } else {
        // A browser has no installed faces: the standard sans.
        assert.deepEqual(added, ['Helvetica'], fonts.join());
      }
    });

    test('a run in Palatino is retyped in the installed OpenType CFF face in the shell', async () => {
      await openDocument(driver, palatinoSource);
      await retype('Book words here', 'Book words there');
      const inUse = engineName === 'shell' ? 'P052' : 'Times-Roman';
      await waitFor(async () => (await look()).fontInUse === inUse, { what: `the font in use: ${inUse}` });
      const { state, path } = await saveCopy('palatino-editado.pdf');
      assert.equal(state.saveOutcome, 'saved', JSON.stringify(state));
      await waitFor(() => existsSync(path), { what: `the copy at ${path}` });
      assert.ok(qpdfCheck(path).ok);
      const text = execFileSync('pdftotext', [path, '-'], { encoding: 'utf8', timeout: 60000 });
      assert.match(text, /Book words there/);
      assert.doesNotMatch(text, /words here/);
      const added = pdfFontLines(path).filter((line) => !/^ABCDEF\+Palatino-Roman\s/.test(line));
      if (engineName === 'shell') {
        // A subset of the installed face, as CID-keyed CFF.
        assert.equal(added.length, 1, added.join('\n'));
        assert.match(added[0], /^[A-Z]{6}\+P052-Roman\s+CID Type 0C\s+Identity-H\s+yes yes yes /);
        // poppler draws its glyphs where the words are.
        const page = renderPage(path, 1);
        const there = words(path, 1).find((word) => word.text === 'there');
        let dark = 0;
        for (let y = there.yMin; y <= there.yMax; y += 0.5) {
          for (let x = there.xMin; x <= there.xMax; x += 0.5) if (Math.max(...page.pixel(x, y)) < 100) dark += 1;
        }
        assert.ok(dark > 20, `${dark} dark pixels in ${JSON.stringify(there)}`);
      } else {
        assert.deepEqual(
          added.map((line) => line.split(/\s+/)[0]),
          ['Times-Roman'],
        );
      }
    });
  });
}
