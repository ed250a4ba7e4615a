// Redacting in both engines: boxes dragged with the redaction tool over a word, a vector shape, a
// Flate image and a JPEG, the warning before saving, and the saved copy read back by independent
// readers only (pdftotext, pdfimages, pdftocairo, pdfinfo, qpdf); something that cannot be taken
// out refuses the save and says what.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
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
import { SHOWN, afterOpening, afterRender, afterSave, readState, waitForState } from './editor-page.mjs';
import { extractImages, pageSvg, pdfInfo, qdfText } from '../web/flatten-reader.mjs';
import {
  IMAGE_SIZE,
  KEPT,
  MARKS,
  PHOTO_MARK,
  WORD,
  fixture,
  formDocument,
  holdsWord,
  jpegBytes,
} from '../web/redaction-fixture.mjs';

const work = mkdtempSync(join(tmpdir(), 'folvo-redaction-'));
after(() => rmSync(work, { recursive: true, force: true }));

const TITLE = 'Expediente reservado';
const FIXTURE = join(work, 'expediente.pdf');
const FORM_FIXTURE = join(work, 'formulario.pdf');
const REPEAT_FIXTURE = join(work, 'repetido.pdf');
before(async () => {
  const jpeg = await jpegBytes();
  const { bytes } = await fixture({ jpeg, title: TITLE });
  writeFileSync(FIXTURE, bytes);
  writeFileSync(REPEAT_FIXTURE, (await fixture({ image: null, repeat: true })).bytes);
  // Text of a form XObject that the page draws twice by one name: it cannot be taken out here.
  writeFileSync(
    FORM_FIXTURE,
    await formDocument([
      [0, 0],
      [0, -300],
    ]),
  );
});

const engines = {
  async shell() {
    const profile = makeProfile();
    const seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    const shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    const answer = (path) => writeFileSync(join(seam, 'answers'), `${JSON.stringify(path)}\n`);
    let saves = 0;
    return {
      driver: shell.driver,
      url: `${appOrigin}/editor/`,
      async open(path) {
        answer(path);
        await shell.driver.findElement(By.css('#openButton')).click();
      },
      // Starts a save; the copy's path once it is written.
      async save() {
        saves += 1;
        const target = join(work, `shell-copy-${saves}.pdf`);
        answer(target);
        await shell.driver.findElement(By.css('#saveButton')).click();
        return target;
      },
      async stop() {
        await shell.quit();
        profile.remove();
        rmSync(seam, { recursive: true, force: true });
      },
    };
  },
  async chromium() {
    const server = await serveWebOutput();
    const browser = await startChromium({ width: 1280, height: 900 });
    const downloads = mkdtempSync(join(work, 'downloads-'));
    await browser.driver.sendDevToolsCommand('Browser.setDownloadBehavior', {
      behavior: 'allow',
      downloadPath: downloads,
    });
    return {
      driver: browser.driver,
      url: server.url('/editor/'),
      async open(path) {
        await browser.driver.findElement(By.css('#fileInput')).sendKeys(path);
      },
      // `name`: the document's, without its extension; the download is named after it.
      async save(name = 'expediente') {
        await browser.driver.findElement(By.css('#saveButton')).click();
        return join(downloads, `${name}-editado.pdf`);
      },
      async stop() {
        await browser.quit();
        await server.close();
      },
    };
  },
};

// Shows the whole page (Ctrl+3), so that every mark is within the view.
async function showWholePage(driver) {
  await afterRender(driver, () => driver.actions().keyDown(Key.CONTROL).sendKeys('3').keyUp(Key.CONTROL).perform(), {
    what: 'the whole page',
  });
}

// Drags a box over `mark` (editor coordinates of an unturned page) with the pointer, and waits
// until it is an edit.
async function dragMark(driver, mark) {
  const rect = await inPage(driver, () => {
    const { left, top, width, height } = document.querySelector('#canvasStage').getBoundingClientRect();
    return { left, top, width, height };
  });
  // Points of the page in the view's coordinates.
  const at = (x, y) => ({
    x: Math.round(rect.left + (x / 612) * rect.width),
    y: Math.round(rect.top + (1 - y / 792) * rect.height),
  });
  const before = (await readState(driver)).edits ?? 0;
  await driver
    .actions()
    .move(at(mark.x, mark.y + mark.height))
    .press()
    .move(at(mark.x + mark.width / 2, mark.y + mark.height / 2))
    .move(at(mark.x + mark.width, mark.y))
    .release()
    .perform();
  await waitForState(driver, (s) => s.edits === before + 1, { what: 'the mark' });
}

// The warning is made once the document's facts are read.
function waitForWarning(driver) {
  return waitFor(() => inPage(driver, () => document.querySelector('#redactionDialog')?.open === true), {
    what: 'the warning',
    timeoutMs: 30000,
  });
}

// Clicks the page at (x, y), editor coordinates of an unturned page.
async function clickAt(driver, x, y) {
  const rect = await inPage(driver, () => {
    const { left, top, width, height } = document.querySelector('#canvasStage').getBoundingClientRect();
    return { left, top, width, height };
  });
  const at = {
    x: Math.round(rect.left + (x / 612) * rect.width),
    y: Math.round(rect.top + (1 - y / 792) * rect.height),
  };
  await driver.actions().move(at).press().release().perform();
}

async function fileWritten(target) {
  await waitFor(() => existsSync(target) && readdirSync(join(target, '..')).every((f) => !f.endsWith('.crdownload')), {
    what: 'the copy',
    timeoutMs: 30000,
  });
}

for (const [name, start] of Object.entries(engines)) {
  describe(`redacting in ${name}`, () => {
    let engine;
    before(async () => {
      engine = await start();
      await engine.driver.get(engine.url);
      await waitForEditorReady(engine.driver);
    });
    after(() => engine?.stop());

    test('the marked word, shape and pictures leave the saved copy; the warning comes first', async () => {
      const { driver } = engine;
      const { outcome } = await afterOpening(driver, () => engine.open(FIXTURE), { what: 'opening the fixture' });
      assert.equal(outcome, SHOWN);
      await showWholePage(driver);
      await driver.findElement(By.css('button[data-tool="redact"]')).click();
      const marks = [MARKS[0], MARKS[1], MARKS[2], PHOTO_MARK];
      for (const mark of marks) await dragMark(driver, mark);
      assert.equal(
        await driver.findElements(By.css('#annotationLayer .annotation.redaction')).then((l) => l.length),
        4,
      );

      let target;
      const state = await afterSave(
        driver,
        async () => {
          target = await engine.save();
          await waitForWarning(driver);
          const warnings = await inPage(driver, () =>
            Object.fromEntries(
              [...document.querySelectorAll('#redactionWarnings li')].map((li) => [
                li.dataset.warning,
                li.dataset.present,
              ]),
            ),
          );
          assert.deepEqual(warnings, {
            metadata: 'true',
            bookmarks: 'false',
            attachments: 'false',
            layers: 'false',
            repeated: 'false',
          });
          // The document's metadata is offered for removal and chosen.
          assert.equal(await driver.findElement(By.css('#redactRemoveMetadata')).isSelected(), true);
          await driver.findElement(By.css('#redactionConfirm')).click();
        },
        { what: 'the save', timeoutMs: 120000 },
      );
      assert.equal(state.saveOutcome, 'saved', state.status);
      assert.equal(state.status, 'Copia guardada con las redacciones aplicadas');
      await fileWritten(target);

      const text = execFileSync('pdftotext', [target, '-'], { encoding: 'utf8' });
      assert.ok(!text.includes(WORD) && text.includes(KEPT), text);
      assert.ok(!holdsWord(qdfText(target)));
      assert.equal(pdfInfo(target).Title, undefined);
      assert.doesNotMatch(pageSvg(target, 1), /fill:\s*rgb\(100%, ?0%, ?0%\)/);
      const images = extractImages(target);
      assert.equal(images.length, 2);
      const figure = images.find((image) => image.width === IMAGE_SIZE);
      const picture = images.find((image) => image !== figure);
      for (const [x, y] of [
        [0, 0],
        [48, 99],
      ])
        assert.deepEqual(figure.sample(x, y), [0, 0, 0]);
      assert.notDeepEqual(figure.sample(60, 50), [0, 0, 0]);
      // The JPEG was decoded in the engine and written again: its left half is black in the stream.
      const half = Math.floor(picture.width / 2);
      for (let y = 0; y < picture.height; y += 7) {
        assert.deepEqual(picture.sample(0, y), [0, 0, 0], `photo 0,${y}`);
        assert.deepEqual(picture.sample(half - 2, y), [0, 0, 0], `photo ${half - 2},${y}`);
      }
      const bright = [];
      for (let y = 0; y < picture.height; y += 5) bright.push(Math.max(...picture.sample(picture.width - 3, y)));
      assert.ok(
        bright.some((value) => value > 150),
        'the right half keeps its pictures',
      );
    });

    test('the warning names a word repeated outside the marks; a click marks a run, finding marks every match', async () => {
      const { driver } = engine;
      const { outcome } = await afterOpening(driver, () => engine.open(REPEAT_FIXTURE), { what: 'opening' });
      assert.equal(outcome, SHOWN);
      await showWholePage(driver);
      await driver.findElement(By.css('button[data-tool="redact"]')).click();
      await dragMark(driver, MARKS[0]);
      const cancelled = await afterSave(driver, async () => {
        await engine.save();
        await waitForWarning(driver);
        const repeated = await inPage(driver, () => {
          const item = document.querySelector('#redactionWarnings li[data-warning="repeated"]');
          return { present: item.dataset.present, text: item.textContent };
        });
        assert.deepEqual(repeated, {
          present: 'true',
          text: `Texto repetido fuera de las zonas: «${WORD}» (página 1).`,
        });
        await driver.actions().sendKeys(Key.ESCAPE).perform();
      });
      assert.equal(cancelled.saveOutcome, 'cancelled');

      // A click on a run marks it.
      const clicked = await readState(driver);
      await clickAt(driver, 120, 607);
      await waitForState(driver, (s) => s.edits === clicked.edits + 1, { what: 'the marked run' });

      // Every match of the word becomes a mark, in one step.
      await inPage(driver, () => document.activeElement?.blur());
      await driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
      await driver.findElement(By.css('#findField')).sendKeys(WORD);
      await waitFor(
        () =>
          inPage(driver, () => {
            const data = document.documentElement.dataset;
            return (
              data.findDone === 'true' && data.findTotal === '2' && !document.querySelector('#findRedact').disabled
            );
          }),
        { what: 'the search', timeoutMs: 30000 },
      );
      const before = await readState(driver);
      await driver.findElement(By.css('#findRedact')).click();
      const marked = await waitForState(driver, (s) => s.edits === before.edits + 2, { what: 'the marks' });
      assert.equal(marked.undo, before.undo + 1);

      let target;
      const state = await afterSave(
        driver,
        async () => {
          target = await engine.save('repetido');
          await waitForWarning(driver);
          assert.equal(
            await inPage(
              driver,
              () => document.querySelector('#redactionWarnings li[data-warning="repeated"]').dataset.present,
            ),
            'false',
          );
          await driver.findElement(By.css('#redactionConfirm')).click();
        },
        { timeoutMs: 120000 },
      );
      assert.equal(state.saveOutcome, 'saved', state.status);
      await fileWritten(target);
      const text = execFileSync('pdftotext', [target, '-'], { encoding: 'utf8' });
      assert.ok(!text.includes(WORD) && !text.includes(KEPT), text);
    });

    test('text of a form XObject drawn twice on the page refuses the save and says so', async () => {
      const { driver } = engine;
      const { outcome } = await afterOpening(driver, () => engine.open(FORM_FIXTURE), { what: 'opening the form' });
      assert.equal(outcome, SHOWN);
      await showWholePage(driver);
      await driver.findElement(By.css('button[data-tool="redact"]')).click();
      await dragMark(driver, MARKS[0]);
      const state = await afterSave(
        driver,
        async () => {
          await engine.save();
          await waitForWarning(driver);
          await driver.findElement(By.css('#redactionConfirm')).click();
        },
        { what: 'the refused save', timeoutMs: 120000 },
      );
      assert.equal(state.saveOutcome, 'failed');
      assert.equal(state.saveReason, 'redaction');
      assert.equal(
        state.status,
        'No se aplicaron las redacciones (página 1: contenido dentro de un formulario XObject). No se ha guardado nada.',
      );
    });
  });
}
