// Printing the document with its edits. In the shell: GTK's own print dialog opens for Ctrl+P and
// a print through GTK's "Print to File" printer, of the page range chosen, gives a PDF whose text
// pdftotext reads, with the edit. In Chromium: the browser's print gets a print-only layout of
// every page of the edited copy.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { afterRender, openDocument, readState, selectors, waitForState } from './editor-page.mjs';
import { inPage, startEditor, waitFor } from './harness.mjs';
import { pagesWithImages } from './page-images.mjs';

const folder = mkdtempSync(join(tmpdir(), 'folvo-print-'));
const source = join(folder, 'informe.pdf');
writeFileSync(
  source,
  await pagesWithImages([
    [230, 20, 20],
    [20, 40, 220],
    [20, 160, 40],
  ]),
);
after(() => rmSync(folder, { recursive: true, force: true }));

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();
const pdfText = (path) => execFileSync('pdftotext', [path, '-'], { encoding: 'utf8' });
const pdfPages = (path) => Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [path], { encoding: 'utf8' }))[1]);

// Turns to the second page and changes its text run "Pagina 2" to "Pagina 2 impresa" with the
// text tool, by real pointer and key input.
async function editSecondPage(driver) {
  await afterRender(driver, () => driver.findElement(By.css(selectors.next)).click(), { page: 1 });
  await driver.actions().sendKeys('t').perform();
  const before = (await readState(driver)).edits ?? 0;
  await driver.findElement(By.css('.pdf-text-target')).click();
  await driver.actions().sendKeys(' impresa').perform();
  await waitForState(driver, (s) => s.edits > before, { what: 'the edit' });
  await inPage(driver, () => document.activeElement?.blur());
}

const pressPrint = (driver) => driver.actions().keyDown(Key.CONTROL).sendKeys('p').keyUp(Key.CONTROL).perform();

// Each case starts the shell with the print dialog preset to GTK's file printer (and no other:
// no print server is asked), prints by the dialog's Print button, and reads the file written.
const SHELL_CASES = [
  {
    name: 'the pages of a range, as the PDF itself',
    settings: ['output-file-format=pdf', 'print-pages=ranges', 'page-ranges=1'],
    output: 'salida.pdf',
    pages: 1,
    text: [/Pagina 2/, /impresa/],
    absent: [/Pagina [13]/],
  },
  {
    name: 'every page, drawn as PostScript for a printer that takes no PDF',
    settings: ['output-file-format=ps', 'print-pages=all'],
    output: 'salida.ps',
    pages: 3,
    text: [/Pagina 1/, /Pagina 2/, /impresa/, /Pagina 3/],
    absent: [],
  },
];

// The text of a printed file: PostScript is turned into PDF first.
function printedText(path) {
  if (!path.endsWith('.ps')) return { pages: pdfPages(path), text: pdfText(path) };
  const pdf = `${path}.pdf`;
  execFileSync('ps2pdf', [path, pdf]);
  return { pages: pdfPages(pdf), text: pdfText(pdf) };
}

describe('printing in the shell', () => {
  for (const [index, c] of SHELL_CASES.entries()) {
    test(`Ctrl+P opens the print dialog; "Print to File" gives ${c.name}, with the edit`, async () => {
      const output = join(folder, c.output);
      const config = join(folder, `config-${index}`);
      mkdirSync(join(config, 'gtk-3.0'), { recursive: true });
      writeFileSync(join(config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-print-backends=file\n');
      const settings = join(folder, `print-settings-${index}.ini`);
      writeFileSync(
        settings,
        ['[Print Settings]', 'printer=Print to File', `output-uri=file://${output}`, ...c.settings, ''].join('\n'),
      );
      const engine = await startEditor('shell', {
        extraEnv: { XDG_CONFIG_HOME: config, FOLVO_TEST_PRINT_SETTINGS: settings },
      });
      try {
        const { driver } = engine;
        assert.equal((await openDocument(driver, source)).outcome, 'shown');
        await editSecondPage(driver);

        const before = (await readState(driver)).prints ?? 0;
        await pressPrint(driver);
        const dialog = await waitFor(
          () => {
            try {
              return xdotool('search', '--onlyvisible', '--name', '^(Print|Imprimir)$').split('\n')[0];
            } catch {
              return null; // not shown yet
            }
          },
          { timeoutMs: 20000, what: 'the print dialog' },
        );
        // Its Print button works once the printer list has found the file printer: pressed
        // again until the print has ended.
        const ended = await waitFor(
          async () => {
            const state = await readState(driver);
            if (state.prints > before) return state;
            try {
              xdotool('windowfocus', '--sync', dialog);
              xdotool('key', '--clearmodifiers', 'alt+p');
            } catch {
              /* the dialog is gone: the print is under way */
            }
            return null;
          },
          { timeoutMs: 60000, stepMs: 1000, what: 'the print to end' },
        );
        assert.equal(ended.printOutcome, 'printed');
        assert.equal(ended.status, 'Documento enviado a la impresora');
        assert.ok(existsSync(output), 'the printed file');
        const printed = printedText(output);
        assert.equal(printed.pages, c.pages);
        for (const expected of c.text) assert.match(printed.text, expected);
        for (const unexpected of c.absent) assert.doesNotMatch(printed.text, unexpected);
      } finally {
        await engine.stop();
      }
    });
  }
});

describe('printing in Chromium', () => {
  let engine;
  after(() => engine?.stop());

  test("the browser's print gets every page of the edited copy, and only them", async () => {
    engine = await startEditor('chromium');
    const { driver } = engine;
    assert.equal((await openDocument(driver, source)).outcome, 'shown');
    await editSecondPage(driver);
    // The browser's own print dialog would hold the page: the test takes its place and reads
    // what print media shows at that moment.
    await inPage(driver, () => {
      window.printCalls = [];
      window.print = () => window.printCalls.push(document.querySelector('#printLayout')?.dataset.pages ?? null);
    });
    const before = (await readState(driver)).prints ?? 0;
    await pressPrint(driver);
    const ended = await waitForState(driver, (s) => s.prints > before && !s.busy, { what: 'the print' });
    assert.equal(ended.printOutcome, 'shown');
    assert.deepEqual(await inPage(driver, () => window.printCalls), ['3']);

    const layout = () =>
      inPage(driver, () => {
        const shown = (element) => getComputedStyle(element).display !== 'none';
        const images = [...document.querySelectorAll('#printLayout > img')];
        return {
          layout: shown(document.querySelector('#printLayout')),
          editor: shown(document.querySelector('#editorGrid')),
          images: images.map((image) => ({
            complete: image.complete,
            ratio: image.naturalWidth / image.naturalHeight,
          })),
        };
      });
    const onScreen = await layout();
    assert.deepEqual([onScreen.layout, onScreen.editor], [false, true]);
    await driver.sendDevToolsCommand('Emulation.setEmulatedMedia', { media: 'print' });
    try {
      const printed = await layout();
      assert.deepEqual([printed.layout, printed.editor], [true, false]);
      assert.equal(printed.images.length, 3);
      for (const image of printed.images) {
        assert.ok(image.complete);
        assert.ok(Math.abs(image.ratio - 1) < 0.01, 'square pages stay square');
      }
    } finally {
      await driver.sendDevToolsCommand('Emulation.setEmulatedMedia', { media: '' });
    }

    // The edit is in the printed page: the page image holds more ink where the edit added text.
    const ink = await inPage(driver, async () => {
      const inkOf = async (image) => {
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        // The band of the text line (75–105 pt down a 400 pt page), right of where "Pagina 2"
        // ends (about 160 pt across) and left of the image (250 pt down).
        const data = context.getImageData(
          Math.floor(canvas.width * 0.43),
          Math.floor(canvas.height * 0.19),
          Math.floor(canvas.width * 0.25),
          Math.floor(canvas.height * 0.07),
        ).data;
        let dark = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] < 128 && data[i + 1] < 128 && data[i + 2] < 128) dark += 1;
        return dark;
      };
      const images = [...document.querySelectorAll('#printLayout > img')];
      return Promise.all(images.map(inkOf));
    });
    assert.ok(ink[1] > 50, `the edit's text is on the second page (${ink[1]} dark pixels)`);
    assert.ok(ink[0] < 5 && ink[2] < 5, `and not on the others (${ink[0]}, ${ink[2]})`);
  });
});
