// Filling in forms in both real engines: the shell (its dialogs answered through the test seam)
// and Chromium (the copy arrives as a download). Every field type with mouse and keyboard, Tab
// order, undo of a typed value, the values kept in the local library; the saved copies read back
// by qpdf and poppler, flattened or not; a signed document saved with its signature still valid,
// and the user told beforehand what a change does to it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key, Origin } from 'selenium-webdriver';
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
import { SHOWN, afterOpening, afterSave, afterSnapshot, waitForState } from './editor-page.mjs';
import { pageText, readNetpbm } from '../web/flatten-reader.mjs';

const FIELD_TYPES = corpusPath('66_form__field-types.pdf');
const SIGNED = corpusPath('03_encrypted-empty-user-pw__minimal-signed-restricted.pdf');
const HYBRID_XFA = corpusPath('69_form-xfa__with_xfa_fields.pdf');
const TAX_FORM = corpusPath('72_form-incremental__prefilled_f1040.pdf');
const SIGNED_KEPT =
  'Este documento tiene una firma digital. Tus cambios se guardan como una actualización añadida después de los datos firmados: la firma sigue siendo válida para la versión firmada, pero no cubre tus cambios. ¿Guardar la copia?';
const SIGNED_MARKS_KEPT =
  'Este documento tiene una firma digital. Tus marcas se guardan como anotaciones en una actualización añadida después de los datos firmados: la firma sigue siendo válida para la versión firmada, pero no cubre tus cambios. ¿Guardar la copia?';
const SIGNED_BROKEN =
  'Este documento tiene una firma digital. El texto cambiado, las redacciones, los campos nuevos, los cambios de páginas y los campos aplanados reescriben el archivo: la firma de la copia dejará de ser válida. ¿Guardar la copia de todos modos?';

const work = mkdtempSync(join(tmpdir(), 'folvo-forms-'));
after(() => rmSync(work, { recursive: true, force: true }));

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
      name: 'shell',
      driver,
      url: `${appOrigin}/editor/`,
      async open(path) {
        answer(path);
        await driver.findElement(By.css('#openButton')).click();
      },
      // Saves through the save dialog (`press` clicks what starts the save); gives the path written.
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
      name: 'chromium',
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

// The form layer of the page on show, once its fields are in place.
function formLayerState() {
  const layer = document.querySelector('#pdfFormLayer');
  const value = (id) => {
    const element = layer?.querySelector(`[data-element-id="${id}"]`);
    if (!element) return null;
    if (element.type === 'checkbox' || element.type === 'radio') return element.checked;
    if (element instanceof HTMLSelectElement) return [...element.selectedOptions].map((option) => option.value);
    return element.value;
  };
  return {
    page: layer?.dataset.page ?? null,
    fields: Number(layer?.dataset.fields ?? 0),
    form: layer?.dataset.form ?? null,
    focused: document.activeElement?.dataset?.elementId ?? null,
    order: [...(layer?.querySelectorAll('[data-element-id]') ?? [])].map((element) => element.dataset.elementId),
    values: { text: value('4R'), text2: value('10R'), check: value('6R'), r1b: value('22R'), list: value('11R') },
  };
}

const formState = (driver) => inPage(driver, formLayerState);

async function waitForFields(driver, page = '0') {
  return waitFor(
    async () => {
      const state = await formState(driver);
      return state.page === page && state.fields > 0 && state;
    },
    { what: 'the form fields', timeoutMs: 30000 },
  );
}

// Answers the page's confirmation boxes with `yes`, and records what they asked.
function answerConfirmations(yes) {
  window.confirmations = [];
  window.confirm = (text) => {
    window.confirmations.push(text);
    return yes;
  };
}

async function openDocument(engine, path) {
  const { outcome } = await afterOpening(engine.driver, () => engine.open(path), { what: `opening ${path}` });
  assert.equal(outcome, SHOWN);
}

async function saveCopy(engine, name, press) {
  let path;
  const state = await afterSave(engine.driver, async () => {
    path = await engine.save(name, press);
  });
  assert.equal(state.saveOutcome, 'saved', `the save of ${name}: ${state.saveReason}`);
  await waitFor(() => existsSync(path) && readdirSync(dirname(path)).every((file) => !file.endsWith('.crdownload')), {
    what: `the copy at ${path}`,
    timeoutMs: 30000,
  });
  return path;
}

// Field name → value as qpdf reads them (text values as "u:…", names as "/…").
function qpdfFields(path) {
  const json = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', path], { encoding: 'utf8' }));
  const values = {};
  for (const field of json.acroform.fields) values[field.fullname] = [field.value].flat().join('|');
  return values;
}

const pressSave = (driver) => () => driver.findElement(By.css('#saveButton')).click();
const pressSaveFlattened = (driver) => async () => {
  await driver.findElement(By.css('#menuButton')).click();
  await driver.findElement(By.css('#saveFlattenedButton')).click();
};

for (const name of Object.keys(engines)) {
  describe(`forms in ${name}`, needsCorpus, () => {
    let engine;
    before(async () => {
      engine = await engines[name]();
      await engine.driver.get(engine.url);
      await waitForEditorReady(engine.driver);
    });
    after(async () => {
      await engine?.stop();
    });

    test('every field type is filled with mouse and keyboard, in document order, and a typed value is one undo step', async () => {
      const { driver } = engine;
      await openDocument(engine, FIELD_TYPES);
      const start = await waitForFields(driver);
      assert.equal(start.form, 'acroform');
      const field = (id) => driver.findElement(By.css(`#pdfFormLayer [data-element-id="${id}"]`));

      // Text with the keyboard; Tab and Shift+Tab follow the fields' order in the document.
      await field('4R').click();
      await field('4R').sendKeys('Łódź Ωmega');
      await driver.actions().sendKeys(Key.TAB).perform();
      let state = await formState(driver);
      assert.ok(state.order.indexOf(state.focused) > state.order.indexOf('4R'), `focus went to ${state.focused}`);
      await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
      assert.equal((await formState(driver)).focused, '4R');

      // A tick, a radio choice, a list choice with the mouse; a second text typed in.
      await afterSnapshot(driver, () => field('6R').click());
      await field('22R').click();
      await field('11R').findElement(By.css('option[value="six"]')).click();
      await field('10R').click();
      // This one holds a value already: it is replaced.
      assert.equal((await formState(driver)).values.text2, 'salad πʬ');
      await afterSnapshot(driver, () =>
        driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys('Niño 42').perform(),
      );
      state = await formState(driver);
      assert.deepEqual(state.values, { text: 'Łódź Ωmega', text2: 'Niño 42', check: true, r1b: true, list: ['six'] });

      // The whole typing of one field goes back in one step; redo brings it again.
      await driver.findElement(By.css('#undoButton')).click();
      await waitFor(async () => (await formState(driver)).values.text2 === 'salad πʬ', { what: 'the typing undone' });
      assert.deepEqual((await formState(driver)).values.list, ['six']);
      await driver.actions().keyDown(Key.CONTROL).sendKeys('y').keyUp(Key.CONTROL).perform();
      await waitFor(async () => (await formState(driver)).values.text2 === 'Niño 42', { what: 'the typing redone' });
    });

    test('the values are kept in the local library and come back with the document', async () => {
      const { driver } = engine;
      await waitForState(driver, (s) => !s.snapshotPending && Boolean(s.doc), { what: 'the stored snapshot' });
      await driver.navigate().refresh();
      await waitForEditorReady(driver);
      const state = await waitFor(
        async () => {
          const now = await formState(driver);
          return now.values.text2 === 'Niño 42' && now;
        },
        { what: 'the stored values back', timeoutMs: 30000 },
      );
      assert.deepEqual(state.values, { text: 'Łódź Ωmega', text2: 'Niño 42', check: true, r1b: true, list: ['six'] });
    });

    test('the saved copy holds every value as a live field that other readers show', async () => {
      const { driver } = engine;
      const path = await saveCopy(engine, '66_form__field-types-editado.pdf', pressSave(driver));
      const fields = qpdfFields(path);
      assert.equal(fields.text, 'u:Łódź Ωmega');
      assert.equal(fields.text2, 'u:Niño 42');
      assert.equal(fields.checkbox1, '/Yes');
      assert.equal(fields.r1, '/2');
      assert.equal(fields.list1, 'u:six');
      assert.match(pageText(path, 1), /Niño 42/);
    });

    test('a flattened copy has no fields left and shows the values on the page', async () => {
      const { driver } = engine;
      const path = await saveCopy(engine, '66_form__field-types-editado.pdf', pressSaveFlattened(driver));
      assert.deepEqual(qpdfFields(path), {});
      const text = pageText(path, 1);
      assert.match(text, /Niño 42/);
      assert.match(text, /six/);
    });

    test('a combed field of the tax form refuses what is beyond its maximum length while typing', async () => {
      const { driver } = engine;
      await openDocument(engine, TAX_FORM);
      const state = await waitForFields(driver);
      assert.ok(state.fields > 100, `${state.fields} fields`);
      const comb = driver.findElement(By.css('#pdfFormLayer [data-element-id="1576R"]'));
      assert.equal(await comb.getAttribute('maxlength'), '9');
      await comb.click();
      await driver.actions().sendKeys('123456789012').perform();
      assert.equal(await comb.getAttribute('value'), '123456789');
    });

    test('an XFA form with an AcroForm version says which one is filled and shows its fields', async () => {
      const { driver } = engine;
      await openDocument(engine, HYBRID_XFA);
      const state = await waitForFields(driver);
      assert.equal(state.form, 'hybrid');
      const notice = 'Formulario XFA: se rellena su versión AcroForm.';
      await waitForState(driver, (s) => s.status === notice || s.toast === notice, {
        what: 'the XFA notice',
      });
    });

    test('a signed document is saved after its signed bytes, marks as annotations, and the user is told first', async () => {
      const { driver } = engine;
      await openDocument(engine, SIGNED);
      await inPage(driver, answerConfirmations, true);
      const name = '03_encrypted-empty-user-pw__minimal-signed-restricted-editado.pdf';
      let path = await saveCopy(engine, name, pressSave(driver));
      assert.deepEqual(await inPage(driver, () => window.confirmations), [SIGNED_KEPT]);
      assert.match(execFileSync('pdfsig', [path], { encoding: 'utf8' }), /Signature Validation: Signature is Valid\./);

      // A highlight, a stroke and a new text box go in as annotations after the signed bytes.
      await inPage(driver, answerConfirmations, true);
      const canvas = driver.findElement(By.css('#pdfCanvas'));
      await driver.findElement(By.css('[data-tool="highlight"]')).click();
      await driver.actions().move({ origin: canvas, x: -50, y: -150 }).click().perform();
      await driver.findElement(By.css('[data-tool="draw"]')).click();
      let drag = driver.actions().move({ origin: canvas, x: -100, y: 100 }).press();
      for (let step = 1; step <= 5; step += 1)
        drag = drag.move({ origin: Origin.POINTER, x: 20, y: -10, duration: 10 });
      await drag.release().perform();
      await driver.findElement(By.css('[data-tool="text"]')).click();
      await driver.actions().move({ origin: canvas, x: -150, y: 250 }).click().perform();
      await driver.actions().sendKeys('Revisado').keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
      await waitForState(driver, (s) => s.edits === 3, { what: 'the three marks' });
      path = await saveCopy(engine, name, pressSave(driver));
      assert.deepEqual(await inPage(driver, () => window.confirmations), [SIGNED_MARKS_KEPT]);
      const original = readFileSync(SIGNED);
      const copy = readFileSync(path);
      assert.ok(
        copy.length > original.length && copy.subarray(0, original.length).equals(original),
        'the signed bytes are kept',
      );
      const report = execFileSync('pdfsig', [path], { encoding: 'utf8' });
      assert.match(report, /Signature Validation: Signature is Valid\./);
      assert.match(report, /Signed Ranges: \[0 - 104898\], \[133596 - 135790\]/);
      // Another reader finds the annotations, encrypted as the rest of the file and readable with it.
      const json = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', path], { encoding: 'utf8' }));
      const dictionaries = Object.values(json.qpdf[1]).map((object) => object.value ?? object.stream?.dict);
      const subtypes = dictionaries.filter((d) => d?.['/Type'] === '/Annot').map((d) => d['/Subtype']);
      for (const subtype of ['/Highlight', '/Ink', '/FreeText'])
        assert.ok(subtypes.includes(subtype), `${subtype} in ${subtypes}`);
      const freeText = dictionaries.find((d) => d?.['/Subtype'] === '/FreeText');
      assert.match(String(freeText['/Contents']), /Revisado/);
      assert.ok(!copy.subarray(original.length).includes(Buffer.from('Revisado')), 'the added text is encrypted');
      // Poppler draws them: the page differs from the signed one, and the highlight is yellow.
      const render = (file, prefix) => {
        execFileSync('pdftoppm', ['-f', '1', '-singlefile', '-r', '36', file, join(work, prefix)]);
        return readNetpbm(readFileSync(join(work, `${prefix}.ppm`))).pixels;
      };
      const before = render(SIGNED, 'signed-before');
      const afterPixels = render(path, `signed-after-${engine.name}`);
      let changed = 0;
      let yellow = 0;
      assert.equal(afterPixels.length, before.length);
      for (let i = 0; i + 2 < before.length; i += 3) {
        if (
          afterPixels[i] !== before[i] ||
          afterPixels[i + 1] !== before[i + 1] ||
          afterPixels[i + 2] !== before[i + 2]
        ) {
          changed += 1;
          if (
            afterPixels[i] > 200 &&
            afterPixels[i] - afterPixels[i + 2] > 40 &&
            afterPixels[i + 1] - afterPixels[i + 2] > 30
          )
            yellow += 1;
        }
      }
      assert.ok(changed > 50 && yellow > 20, `${changed} pixels changed, ${yellow} yellow`);

      // A redaction has no annotation of its own: it would rewrite the file, and the user is told so.
      await inPage(driver, answerConfirmations, false);
      await driver.findElement(By.css('[data-tool="redact"]')).click();
      await driver
        .actions()
        .move({ origin: canvas, x: 0, y: 0 })
        .press()
        .move({ origin: Origin.POINTER, x: 40, y: 20, duration: 50 })
        .release()
        .perform();
      await waitForState(driver, (s) => s.edits === 4, { what: 'the redaction mark' });
      const state = await afterSave(driver, pressSave(driver));
      assert.equal(state.saveOutcome, 'cancelled');
      assert.deepEqual(await inPage(driver, () => window.confirmations), [SIGNED_BROKEN]);
    });
  });
}
