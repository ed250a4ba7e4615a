// Visual signatures and new form fields in both real engines: a signature drawn with the pointer,
// kept on the device, placed on two pages and moved, the copy drawn by poppler where the page
// showed it; a text field and a check box dragged out with the field tool (a name already taken
// refused), the copy's fields read by qpdf, and the new text field filled in the saved copy itself.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Origin } from 'selenium-webdriver';
import { PDFDocument } from '@cantoo/pdf-lib';
import {
  appOrigin,
  inPage,
  makeProfile,
  serveWebOutput,
  startChromium,
  startShell,
  waitFor,
  waitForEditorReady,
} from './harness.mjs';
import { SHOWN, afterOpening, afterRender, afterSave, waitForState } from './editor-page.mjs';
import { renderPage } from '../web/flatten-reader.mjs';

const VISUAL_NOTE = 'Firma visual: no es una firma digital.';
const work = mkdtempSync(join(tmpdir(), 'folvo-signatures-'));
after(() => rmSync(work, { recursive: true, force: true }));

async function blankDocument(name, pages) {
  const pdf = await PDFDocument.create();
  for (let i = 0; i < pages; i += 1) pdf.addPage([595, 842]);
  const path = join(work, name);
  writeFileSync(path, await pdf.save());
  return path;
}

const engines = {
  shell: async () => {
    const profile = makeProfile();
    const seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    const shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    const answer = (value) => writeFileSync(join(seam, 'answers'), `${JSON.stringify(value)}\n`);
    const requests = () =>
      existsSync(join(seam, 'requests')) ? readFileSync(join(seam, 'requests'), 'utf8').trim().split('\n').length : 0;
    const driver = shell.driver;
    return {
      driver,
      url: `${appOrigin}/editor/`,
      async open(path) {
        answer(path);
        await driver.findElement(By.css('#openButton')).click();
      },
      async save(name, press) {
        const target = join(work, `shell-${Date.now()}-${name}`);
        answer(target);
        const shown = requests();
        await press();
        await waitFor(() => requests() === shown + 1, { what: 'the save dialog', timeoutMs: 60000 });
        return target;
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
    const browser = await startChromium({ width: 1280, height: 900 });
    const downloads = mkdtempSync(join(tmpdir(), 'folvo-downloads-'));
    const driver = browser.driver;
    await driver.sendDevToolsCommand('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    return {
      driver,
      url: server.url('/editor/'),
      async open(path) {
        await driver.findElement(By.css('#fileInput')).sendKeys(path);
      },
      async save(name, press) {
        for (const file of readdirSync(downloads)) rmSync(join(downloads, file));
        await press();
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

async function openDocument(engine, path) {
  const { outcome } = await afterOpening(engine.driver, () => engine.open(path), { what: `opening ${path}` });
  assert.equal(outcome, SHOWN);
}

async function saveCopy(engine, name) {
  const { driver } = engine;
  let path;
  const state = await afterSave(driver, async () => {
    path = await engine.save(name, () => driver.findElement(By.css('#saveButton')).click());
  });
  assert.equal(state.saveOutcome, 'saved', `the save of ${name}: ${state.saveReason}`);
  await waitFor(() => existsSync(path) && readdirSync(dirname(path)).every((file) => !file.endsWith('.crdownload')), {
    what: `the copy at ${path}`,
    timeoutMs: 30000,
  });
  return path;
}

// Where the element `selector` shows on the page, as fractions of the page's width and height.
function shownFractions(driver, selector) {
  return inPage(
    driver,
    (css) => {
      const stage = document.querySelector('#canvasStage').getBoundingClientRect();
      const box = document.querySelector(css).getBoundingClientRect();
      return {
        left: (box.left - stage.left) / stage.width,
        top: (box.top - stage.top) / stage.height,
        right: (box.right - stage.left) / stage.width,
        bottom: (box.bottom - stage.top) / stage.height,
      };
    },
    selector,
  );
}

const dark = ([r, g, b]) => r + g + b < 300;

// Inked pixels of `image` within the fractions `box` (shrunk or grown by `margin` of the page).
function inkedWithin(image, box, margin = 0) {
  let inked = 0;
  const x0 = Math.floor((box.left - margin) * image.width);
  const x1 = Math.ceil((box.right + margin) * image.width);
  const y0 = Math.floor((box.top - margin) * image.height);
  const y1 = Math.ceil((box.bottom + margin) * image.height);
  for (let x = x0; x < x1; x += 1) for (let y = y0; y < y1; y += 1) if (dark(image.pixel(x, y))) inked += 1;
  return inked;
}

function inkedOutside(image, box, margin) {
  const inside = inkedWithin(image, box, margin);
  return inkedWithin(image, { left: 0, top: 0, right: 1, bottom: 1 }) - inside;
}

const dialogOpen = (driver, id) => inPage(driver, (css) => document.querySelector(css)?.open === true, `#${id}`);

// Drags the pointer over `element` through `points` (offsets from its centre, in CSS pixels).
async function dragThrough(driver, element, points) {
  const actions = driver.actions({ async: true });
  const [first, ...rest] = points;
  actions.move({ origin: element, x: first[0], y: first[1] }).press();
  for (const [x, y] of rest) actions.move({ origin: element, x, y, duration: 30 });
  await actions.release().perform();
}

// A tool's key, pressed with the focus on the page rather than in a field.
async function pressKey(driver, key) {
  await driver.executeScript('document.activeElement?.blur();');
  await driver.actions().sendKeys(key).perform();
}

for (const name of Object.keys(engines)) {
  describe(`signatures and fields in ${name}`, () => {
    let engine;
    before(async () => {
      engine = await engines[name]();
      await engine.driver.get(engine.url);
      await waitForEditorReady(engine.driver);
    });
    after(async () => {
      await engine?.stop();
    });

    test('a drawn signature kept on the device, placed on two pages and moved, is in the copy where it was shown', async () => {
      const { driver } = engine;
      await openDocument(engine, await blankDocument('two-pages.pdf', 2));
      await driver.findElement(By.css('#signatureButton')).click();
      await waitFor(() => dialogOpen(driver, 'signatureDialog'), { what: 'the signature dialog' });
      const dialog = driver.findElement(By.css('#signatureDialog'));
      assert.match(await dialog.getText(), /Firma visual: no es una firma digital\./);
      const confirm = driver.findElement(By.css('#signatureConfirm'));
      assert.equal(await confirm.isEnabled(), false, 'nothing drawn yet');
      const pad = driver.findElement(By.css('#signaturePad'));
      // A cross: two strokes.
      await dragThrough(driver, pad, [
        [-150, -50],
        [-50, -15],
        [50, 15],
        [150, 50],
      ]);
      await dragThrough(driver, pad, [
        [-150, 50],
        [0, 0],
        [150, -50],
      ]);
      await waitFor(() => confirm.isEnabled(), { what: 'the drawn signature' });
      await confirm.click();
      const state = await waitForState(driver, (s) => s.edits === 1 && !s.busy, { what: 'the placed signature' });
      assert.match(state.toast ?? state.status, /no es una firma digital/);
      // Selected where it was placed, it says what it is.
      assert.equal(await driver.findElement(By.css('.annotation.signature .signature-note')).getText(), VISUAL_NOTE);
      const firstBox = await shownFractions(driver, '.annotation.signature');

      // Page 2: the kept signature, placed again from the dialog, then moved to the left.
      await afterRender(driver, () => driver.findElement(By.css('#nextPage')).click(), { page: 1 });
      await driver.findElement(By.css('#signatureButton')).click();
      await waitFor(() => inPage(driver, () => document.querySelector('#signatureDialog').dataset.savedCount === '1'), {
        what: 'the kept signature in the dialog',
      });
      await driver.findElement(By.css('[data-saved-signature]')).click();
      await waitForState(driver, (s) => s.edits === 2 && s.page === 1, { what: 'the second signature' });
      await pressKey(driver, 'v');
      const placed = driver.findElement(By.css('.annotation.signature'));
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', placed);
      const undoBefore = (await waitForState(driver, () => true)).undo;
      await driver
        .actions({ async: true })
        .move({ origin: placed })
        .press()
        .move({ origin: Origin.POINTER, x: -60, y: 0, duration: 50 })
        .move({ origin: Origin.POINTER, x: -60, y: 40, duration: 50 })
        .release()
        .perform();
      await waitForState(driver, (s) => s.undo === undoBefore + 1, { what: 'the move, one step' });
      const secondBox = await shownFractions(driver, '.annotation.signature');
      assert.ok(secondBox.left < firstBox.left - 0.1, `moved left: ${secondBox.left} against ${firstBox.left}`);
      assert.ok(secondBox.top > firstBox.top + 0.02, `moved down: ${secondBox.top} against ${firstBox.top}`);

      const copy = await saveCopy(engine, 'two-pages-editado.pdf');
      const pageOne = renderPage(copy, 1, 50);
      const pageTwo = renderPage(copy, 2, 50);
      assert.ok(inkedWithin(pageOne, firstBox) > 30, 'page 1: the cross where it was shown');
      assert.equal(inkedOutside(pageOne, firstBox, 0.01), 0, 'page 1: nothing elsewhere');
      assert.ok(inkedWithin(pageTwo, secondBox) > 30, 'page 2: the cross where it was moved');
      assert.equal(inkedOutside(pageTwo, secondBox, 0.01), 0, 'page 2: nothing where it was placed first');
      // Vector lines, no image.
      assert.equal(execFileSync('pdfimages', ['-list', copy], { encoding: 'utf8' }).trim().split('\n').length, 2);
    });

    test('a text field and a check box made with the field tool are real fields, and the new field is filled in the copy', async () => {
      const { driver } = engine;
      await openDocument(engine, await blankDocument('form.pdf', 1));
      await pressKey(driver, 'c');
      assert.equal(await driver.findElement(By.css('#toolTitle')).getText(), 'Campo de formulario');
      const stage = driver.findElement(By.css('#canvasStage'));
      const dragField = (from, to) => dragThrough(driver, stage, [from, [(from[0] + to[0]) / 2, from[1]], to]);
      await dragField([-200, -200], [0, -170]);
      await waitFor(() => dialogOpen(driver, 'fieldDialog'), { what: 'the field dialog' });
      const nameField = driver.findElement(By.css('#fieldName'));
      assert.equal(await nameField.getAttribute('value'), 'Campo 1');
      await nameField.clear();
      await nameField.sendKeys('Nombre');
      await driver.findElement(By.css('#fieldConfirm')).click();
      await waitForState(driver, (s) => s.edits === 1, { what: 'the text field' });

      // A second field may not take the same name: the dialog says so and will not confirm.
      await dragField([-200, -100], [-180, -80]);
      await waitFor(() => dialogOpen(driver, 'fieldDialog'), { what: 'the field dialog again' });
      await nameField.clear();
      await nameField.sendKeys('Nombre');
      assert.equal(
        await driver.findElement(By.css('#fieldProblem')).getText(),
        'Ya hay un campo llamado «Nombre». Elige otro nombre.',
      );
      assert.equal(await driver.findElement(By.css('#fieldConfirm')).isEnabled(), false);
      await nameField.sendKeys(' y apellidos');
      await driver.findElement(By.css('#fieldType-checkbox')).click();
      await driver.findElement(By.css('#fieldConfirm')).click();
      await waitForState(driver, (s) => s.edits === 2, { what: 'the check box' });

      const copy = await saveCopy(engine, 'form-editado.pdf');
      const fields = (path) =>
        Object.fromEntries(
          JSON.parse(
            execFileSync('qpdf', ['--json', '--json-key=acroform', path], { encoding: 'utf8' }),
          ).acroform.fields.map((field) => [field.fullname, { type: field.fieldtype, value: field.value }]),
        );
      const made = fields(copy);
      assert.deepEqual(Object.keys(made).sort(), ['Nombre', 'Nombre y apellidos']);
      assert.equal(made.Nombre.type, '/Tx');
      assert.equal(made['Nombre y apellidos'].type, '/Btn');

      // The copy opens as a form: its new text field is filled in here, in the select tool, and
      // saved again.
      await openDocument(engine, copy);
      await pressKey(driver, 'v');
      const input = await waitFor(
        async () => {
          const found = await driver.findElements(
            By.css('#pdfFormLayer input[type="text"], #pdfFormLayer input:not([type])'),
          );
          return found[0] ?? null;
        },
        { what: 'the new field in the form layer', timeoutMs: 30000 },
      );
      await input.click();
      await input.sendKeys('Ana Pérez');
      await driver.findElement(By.css('#pdfFormLayer input[type="checkbox"]')).click();
      const filled = await saveCopy(engine, 'form-editado-editado.pdf');
      const values = fields(filled);
      assert.equal(values.Nombre.value, 'u:Ana Pérez');
      assert.notEqual(values['Nombre y apellidos'].value, '/Off');
    });
  });
}
