// The editor in the desktop's (or the browser's) colour scheme, in both engines: the main
// controls, a dialog and the page list are dark on a dark preference and light on a light one,
// with readable text; the page keeps its printed colours; night reading inverts the page's
// drawing (the one on show and one drawn ahead) but not its images.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { afterRender, openDocument, selectors } from './editor-page.mjs';
import { inPage, startEditor, waitFor } from './harness.mjs';
import { pageLayout, pagesWithImages } from './page-images.mjs';
import { PREFERS_DARK, PREFERS_LIGHT, startDesktopSettings } from './settings-portal.mjs';

const RED = [230, 20, 20];
const BLUE = [20, 40, 220];
const folder = mkdtempSync(join(tmpdir(), 'folvo-dark-'));
const imagesPdf = join(folder, 'imagenes.pdf');
writeFileSync(imagesPdf, await pagesWithImages([RED, BLUE]));
after(() => rmSync(folder, { recursive: true, force: true }));

// What is checked: each element's colour against its own background (the first one, going up its
// ancestors, that is not transparent).
const CHECKED = {
  window: 'body',
  toolbar: '.editor-toolbar',
  toolButton: '.tool-button:not(.active)',
  pageField: selectors.pageInput,
  pageList: '.page-sidebar',
  currentPageRow: '.page-item.active',
  inspectorField: selectors.annotationText,
  statusBar: '.status-bar',
  menu: selectors.menu,
  dialog: selectors.libraryDialog,
  dialogNote: `${selectors.libraryDialog} footer`,
};

// In the page: each checked element's background and text luminance and their contrast ratio.
function readColours(checked) {
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 1;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const rgba = (colour) => {
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = '#000';
    context.fillStyle = colour;
    context.fillRect(0, 0, 1, 1);
    return [...context.getImageData(0, 0, 1, 1).data];
  };
  const luminance = ([r, g, b]) => {
    const linear = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const out = {};
  for (const [name, selector] of Object.entries(checked)) {
    const element = document.querySelector(selector);
    if (!element) throw new Error(`no element ${selector}`);
    let holder = element;
    let background = rgba(getComputedStyle(holder).backgroundColor);
    while (background[3] === 0 && holder.parentElement) {
      holder = holder.parentElement;
      background = rgba(getComputedStyle(holder).backgroundColor);
    }
    const text = luminance(rgba(getComputedStyle(element).color));
    const back = luminance(background);
    out[name] = {
      background: back,
      text,
      contrast: (Math.max(text, back) + 0.05) / (Math.min(text, back) + 0.05),
    };
  }
  return out;
}

// In the page: the main canvas's pixel at fractions (x, y) of its size.
function canvasPixel(selector, x, y) {
  const canvas = document.querySelector(selector);
  const context = canvas.getContext('2d');
  return [...context.getImageData(Math.floor(canvas.width * x), Math.floor(canvas.height * y), 1, 1).data.slice(0, 3)];
}

const near = (pixel, expected, tolerance = 40) => pixel.every((value, i) => Math.abs(value - expected[i]) <= tolerance);

for (const engineName of ['shell', 'chromium']) {
  describe(`the colour scheme in ${engineName === 'shell' ? 'the shell' : 'Chromium'}`, () => {
    let desktop = null;
    let engine;
    let driver;

    const prefersDark = () => inPage(driver, () => matchMedia('(prefers-color-scheme: dark)').matches);
    async function useScheme(dark) {
      if (desktop) desktop.set(dark ? PREFERS_DARK : PREFERS_LIGHT);
      else {
        await driver.sendDevToolsCommand('Emulation.setEmulatedMedia', {
          media: '',
          features: [{ name: 'prefers-color-scheme', value: dark ? 'dark' : 'light' }],
        });
      }
      await waitFor(async () => (await prefersDark()) === dark, { what: `the ${dark ? 'dark' : 'light'} scheme` });
    }
    const pixel = (x, y) => inPage(driver, canvasPixel, selectors.canvas, x, y);
    const nightReadingOn = () =>
      inPage(driver, (s) => document.querySelector(s).getAttribute('aria-pressed'), '#nightReadingButton');

    before(async () => {
      if (engineName === 'shell') desktop = await startDesktopSettings(PREFERS_DARK);
      engine = await startEditor(engineName, { extraEnv: desktop?.env ?? {} });
      driver = engine.driver;
      const { outcome } = await openDocument(driver, imagesPdf);
      assert.equal(outcome, 'shown');
    });

    after(async () => {
      await engine?.stop();
      desktop?.stop();
    });

    test('the controls, a dialog and the page list follow the scheme; the page keeps its colours', async () => {
      for (const dark of [true, false, true]) {
        await useScheme(dark);
        await inPage(driver, (s) => document.querySelector(s).click(), selectors.library);
        await waitFor(() => inPage(driver, (s) => document.querySelector(s).open, selectors.libraryDialog), {
          what: 'the library dialog',
        });
        const colours = await inPage(driver, readColours, CHECKED);
        await inPage(driver, (s) => document.querySelector(`${s} .dialog-close`).click(), selectors.libraryDialog);
        for (const [name, { background, text, contrast }] of Object.entries(colours)) {
          const where = `${name} in the ${dark ? 'dark' : 'light'} scheme`;
          if (dark) {
            assert.ok(background < 0.1, `${where}: a dark background (luminance ${background.toFixed(3)})`);
            assert.ok(text > 0.35, `${where}: light text (luminance ${text.toFixed(3)})`);
          } else {
            assert.ok(background > 0.45, `${where}: a light background (luminance ${background.toFixed(3)})`);
            assert.ok(text < 0.2, `${where}: dark text (luminance ${text.toFixed(3)})`);
          }
          assert.ok(contrast >= 4.5, `${where}: readable (contrast ${contrast.toFixed(2)})`);
        }
        // The page as printed: white paper, the image in its own colour.
        assert.ok(near(await pixel(...pageLayout.paper), [255, 255, 255], 6), 'white paper');
        assert.ok(near(await pixel(...pageLayout.image), RED), 'the image as it is');
      }
    });

    test('night reading inverts the page but not its images, also on a page drawn ahead', async () => {
      assert.equal(await nightReadingOn(), 'false');
      await afterRender(driver, () => inPage(driver, () => document.querySelector('#nightReadingButton').click()), {
        what: 'the page drawn for night reading',
      });
      assert.equal(await nightReadingOn(), 'true');
      assert.ok(near(await pixel(...pageLayout.paper), [0, 0, 0], 6), 'black paper');
      assert.ok(near(await pixel(...pageLayout.image), RED), 'the image keeps its colour');

      // The next page comes from the drawings kept ahead, which were made for night reading too.
      await afterRender(driver, () => inPage(driver, (s) => document.querySelector(s).click(), selectors.next), {
        page: 1,
        what: 'the second page',
      });
      assert.ok(near(await pixel(...pageLayout.paper), [0, 0, 0], 6), 'black paper on the second page');
      assert.ok(near(await pixel(...pageLayout.image), BLUE), 'its image keeps its colour');

      await afterRender(driver, () => inPage(driver, () => document.querySelector('#nightReadingButton').click()), {
        what: 'the page drawn as printed again',
      });
      assert.equal(await nightReadingOn(), 'false');
      assert.ok(near(await pixel(...pageLayout.paper), [255, 255, 255], 6), 'white paper again');
      assert.ok(near(await pixel(...pageLayout.image), BLUE), 'the image as it is');
    });
  });
}
