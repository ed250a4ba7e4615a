// Visual signatures and new form fields in both real engines: a signature drawn with the pointer,
// kept on the device, placed on two pages and moved, the copy drawn by poppler where the page
// showed it; a text field and a check box dragged out with the field tool (a name already taken
// refused), the copy's fields read by qpdf, and the new text field filled in the saved copy itself.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { By, Origin } from 'selenium-webdriver';
import { PDFDocument } from '@cantoo/pdf-lib';
import {
  appOrigin,
  corpusPath,
  inPage,
  makeProfile,
  serveWebOutput,
  startChromium,
  startShell,
  waitFor,
  waitForEditorReady,
} from './harness.mjs';
import { SHOWN, afterOpening, afterRender, afterSave, chooseMenuItem, waitForState } from './editor-page.mjs';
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
      // The desktop's open dialog, with its image filter, answers the picked image.
      async pickImage(path) {
        answer(path);
        const shown = requests();
        await driver.findElement(By.css('#signatureImagePick')).click();
        await waitFor(() => requests() === shown + 1, { what: 'the image dialog' });
        const asked = readFileSync(join(seam, 'requests'), 'utf8').trim().split('\n').at(-1);
        assert.match(asked, /png/, `the dialog's filter: ${asked}`);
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
      async pickImage(path) {
        await driver.findElement(By.css('#signatureImage')).sendKeys(path);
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

// A PNG of `width` × `height` pixels of one colour, made here.
function solidPng(width, height, [r, g, b]) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = table[(c ^ byte) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.from([0, ...Array.from({ length: width }, () => [r, g, b]).flat()]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array.from({ length: height }, () => row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function annotationsOf(path) {
  const json = JSON.parse(
    execFileSync('qpdf', ['--json=1', '--json-key=objects', '--json-key=pages', path], { encoding: 'utf8' }),
  );
  const list = json.objects[json.pages[0].object]['/Annots'] ?? [];
  return (Array.isArray(list) ? list : json.objects[list]).map((ref) => json.objects[ref]);
}

// "Firma visual…" in the menu.
function openSignatureDialog(driver) {
  return chooseMenuItem(driver, '#signatureButton');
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
      await openSignatureDialog(driver);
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
      await openSignatureDialog(driver);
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

    test('typed and picked signatures: kept, one deleted from the dialog, resized keeping their shape, drawn into the copy', async () => {
      const { driver } = engine;
      await openDocument(engine, await blankDocument('one-page.pdf', 1));
      const openDialog = async () => {
        await openSignatureDialog(driver);
        await waitFor(() => dialogOpen(driver, 'signatureDialog'), { what: 'the signature dialog' });
      };
      const savedCount = () =>
        inPage(driver, () => Number(document.querySelector('#signatureDialog').dataset.savedCount));
      await openDialog();
      // The drawn one the test before kept.
      await waitFor(async () => (await savedCount()) === 1, { what: 'the signature kept before' });
      // Typed: its outlines in the handwriting face show in the dialog before it is placed.
      await driver.findElement(By.css('#signatureTypeTab')).click();
      await driver.findElement(By.css('#signatureText')).sendKeys('Ana Pérez');
      await waitFor(() => driver.findElement(By.css('#signatureConfirm')).isEnabled(), { what: 'the typed signature' });
      assert.ok((await driver.findElements(By.css('#signatureTypedPreview path'))).length === 1);
      await driver.findElement(By.css('#signatureConfirm')).click();
      await waitForState(driver, (s) => s.edits === 1, { what: 'the typed signature placed' });
      const typedBox = await shownFractions(driver, '.annotation.signature');

      // Picked: a PNG of a solid colour; the one drawn before is deleted from the dialog.
      const image = join(work, 'firma.png');
      writeFileSync(image, solidPng(40, 20, [90, 200, 120]));
      await openDialog();
      await waitFor(async () => (await savedCount()) === 2, { what: 'two kept signatures' });
      await driver.findElement(By.css('#signatureImageTab')).click();
      await engine.pickImage(image);
      await waitFor(() => driver.findElement(By.css('#signatureConfirm')).isEnabled(), { what: 'the picked image' });
      const drawnOne = await driver.findElements(By.css('[data-delete-signature]'));
      await drawnOne.at(-1).click();
      await waitFor(async () => (await savedCount()) === 1, { what: 'the deleted signature gone' });
      await driver.findElement(By.css('#signatureConfirm')).click();
      await waitForState(driver, (s) => s.edits === 2, { what: 'the image placed' });
      await openDialog();
      await waitFor(async () => (await savedCount()) === 2, { what: 'typed and picked kept, drawn gone' });
      await driver.findElement(By.css('#signatureDialog footer .secondary')).click();

      // The image lands where the typed one did: it is moved up, then resized by its handle.
      await pressKey(driver, 'v');
      // The image is drawn over the typed name: the later edit, the last box.
      const placed = (await driver.findElements(By.css('.annotation.signature'))).at(-1);
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', placed);
      await driver
        .actions({ async: true })
        .move({ origin: placed })
        .press()
        .move({ origin: Origin.POINTER, x: 0, y: -150, duration: 50 })
        .release()
        .perform();
      const moved = await shownFractions(driver, '.annotation.signature.selected');
      const handle = driver.findElement(By.css('.annotation.signature.selected .resize-handle'));
      await driver
        .actions({ async: true })
        .move({ origin: handle })
        .press()
        .move({ origin: Origin.POINTER, x: 80, y: 10, duration: 50 })
        .release()
        .perform();
      const resized = await shownFractions(driver, '.annotation.signature.selected');
      const shape = (b) => (b.right - b.left) / (b.bottom - b.top);
      assert.ok(resized.right - resized.left > (moved.right - moved.left) * 1.2, 'wider');
      assert.ok(Math.abs(shape(resized) - shape(moved)) < 0.05 * shape(moved), 'the same shape');
      assert.ok(
        Math.abs(resized.left - moved.left) < 0.002 && Math.abs(resized.top - moved.top) < 0.002,
        'corner kept',
      );

      const copy = await saveCopy(engine, 'one-page-editado.pdf');
      const page = renderPage(copy, 1, 50);
      const middle = (b) => [((b.left + b.right) / 2) * page.width, ((b.top + b.bottom) / 2) * page.height];
      const [r, g, b] = page.pixel(...middle(resized));
      assert.ok(Math.abs(r - 90) < 30 && Math.abs(g - 200) < 30 && Math.abs(b - 120) < 30, `the image: ${[r, g, b]}`);
      assert.ok(inkedWithin(page, typedBox) > 20, 'the typed name');
      assert.equal(inkedOutside(page, typedBox, 0.01), 0, 'nothing but the name is dark');
      // One image, the picked one; the typed name is no text a reader finds.
      assert.equal(execFileSync('pdfimages', ['-list', copy], { encoding: 'utf8' }).trim().split('\n').length, 3);
      assert.equal(execFileSync('pdftotext', [copy, '-'], { encoding: 'utf8' }).trim(), '');
    });

    test('marks saved as editable annotations: a highlight, a stroke and new text that other readers show', async () => {
      const { driver } = engine;
      await openDocument(engine, await blankDocument('marks.pdf', 1));
      const stage = driver.findElement(By.css('#canvasStage'));
      await pressKey(driver, 'h');
      await driver.actions({ async: true }).move({ origin: stage, x: -150, y: -250 }).click().perform();
      await waitForState(driver, (s) => s.edits === 1, { what: 'the highlight' });
      await pressKey(driver, 'd');
      await dragThrough(driver, stage, [
        [-150, -100],
        [0, -60],
        [150, -100],
      ]);
      await waitForState(driver, (s) => s.edits === 2, { what: 'the stroke' });
      await pressKey(driver, 't');
      await driver.actions({ async: true }).move({ origin: stage, x: -150, y: 100 }).click().perform();
      await driver.actions().sendKeys('Hola').perform();
      await pressKey(driver, 'v');
      await waitForState(driver, (s) => s.edits === 3, { what: 'the new text' });
      let path;
      const state = await afterSave(driver, async () => {
        path = await engine.save('marks-editado.pdf', async () => {
          await driver.findElement(By.css('#menuButton')).click();
          await driver.findElement(By.css('#saveAnnotationsButton')).click();
        });
      });
      assert.equal(state.saveOutcome, 'saved');
      await waitFor(
        () => existsSync(path) && readdirSync(dirname(path)).every((file) => !file.endsWith('.crdownload')),
        {
          what: 'the copy',
        },
      );
      const annotations = annotationsOf(path);
      assert.deepEqual(annotations.map((a) => a['/Subtype']).sort(), ['/FreeText', '/Highlight', '/Ink']);
      assert.ok(
        annotations.every((a) => a['/AP']),
        'each has its appearance',
      );
      assert.match(JSON.stringify(annotations.find((a) => a['/Subtype'] === '/FreeText')['/Contents']), /Hola/);
      // Poppler shows them; without the annotations the page is blank: nothing was painted in.
      const shown = renderPage(path, 1, 50);
      const bare = renderPage(path, 1, 50, ['-hide-annotations']);
      const all = { left: 0, top: 0, right: 1, bottom: 1 };
      assert.ok(inkedWithin(shown, all) > 20, 'the stroke and the text');
      assert.equal(inkedWithin(bare, all), 0);
      let tinted = 0;
      for (let x = 0; x < shown.width; x += 2) {
        for (let y = 0; y < shown.height; y += 2) {
          const [r, g, b] = shown.pixel(x, y);
          if (r > 200 && g > 180 && b < 200) tinted += 1;
        }
      }
      assert.ok(tinted > 20, `the highlight's colour: ${tinted}`);
    });

    test('on a digitally signed document the kept signatures go in as stamps after the signed bytes', async () => {
      const { driver } = engine;
      const signed = corpusPath('03_encrypted-empty-user-pw__minimal-signed-restricted.pdf');
      await openDocument(engine, signed);
      await inPage(driver, () => {
        window.confirm = () => true;
      });
      // The typed one first, then the picked image over it (the list shows the newest first).
      for (const [n, row] of [
        [1, 1],
        [2, 0],
      ]) {
        await openSignatureDialog(driver);
        await waitFor(() => dialogOpen(driver, 'signatureDialog'), { what: 'the signature dialog' });
        await waitFor(async () => (await driver.findElements(By.css('[data-saved-signature]'))).length === 2, {
          what: 'the kept signatures',
        });
        await (await driver.findElements(By.css('[data-saved-signature]')))[row].click();
        await waitForState(driver, (s) => s.edits === n, { what: `signature ${n} placed` });
      }
      const box = await shownFractions(driver, '.annotation.signature');
      const copy = await saveCopy(engine, '03_encrypted-empty-user-pw__minimal-signed-restricted-editado.pdf');
      const original = readFileSync(signed);
      assert.ok(readFileSync(copy).subarray(0, original.length).equals(original), 'the signed bytes are kept');
      assert.match(execFileSync('pdfsig', [copy], { encoding: 'utf8' }), /Signature Validation: Signature is Valid\./);
      const stamps = annotationsOf(copy).filter((a) => a['/Subtype'] === '/Stamp');
      assert.equal(stamps.length, 2);
      assert.ok(
        stamps.every((a) => a['/AP']),
        'each has its appearance',
      );
      // The picked image is what poppler shows in the middle of the box; without the annotations it is not there.
      const middle = (page) =>
        page.pixel(((box.left + box.right) / 2) * page.width, ((box.top + box.bottom) / 2) * page.height);
      const [r, g, b] = middle(renderPage(copy, 1, 50));
      assert.ok(Math.abs(r - 90) < 30 && Math.abs(g - 200) < 30 && Math.abs(b - 120) < 30, `the image: ${[r, g, b]}`);
      assert.notDeepEqual(middle(renderPage(copy, 1, 50, ['-hide-annotations'])).slice(0, 3), [r, g, b]);
    });
  });
}
