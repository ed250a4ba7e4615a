// Retyping a run of a real paper and saving, in both engines: the saved copy no longer holds the
// old words (poppler reads only the new ones) and every other word of the page keeps its box.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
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
import { SHOWN, afterOpening, afterSave, waitForReplacement } from './editor-page.mjs';
import { qpdfCheck, words } from '../web/flatten-reader.mjs';

const PAPER = corpusPath('53_type3__issue918.pdf');
const OLD = 'Avram Lyon';
const NEW = 'Ana Ruiz';

const work = mkdtempSync(join(tmpdir(), 'folvo-replace-'));
after(() => rmSync(work, { recursive: true, force: true }));

const engines = {
  async shell() {
    const profile = makeProfile();
    const seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    const shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    const answer = (path) => writeFileSync(join(seam, 'answers'), `${JSON.stringify(path)}\n`);
    return {
      driver: shell.driver,
      url: `${appOrigin}/editor/`,
      async open(path) {
        answer(path);
        await shell.driver.findElement(By.css('#openButton')).click();
      },
      async save() {
        const target = join(work, 'shell-copy.pdf');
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
    const browser = await startChromium({ width: 1280, height: 820 });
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
      async save() {
        await browser.driver.findElement(By.css('#saveButton')).click();
        return join(downloads, '53_type3__issue918-editado.pdf');
      },
      async stop() {
        await browser.quit();
        await server.close();
      },
    };
  },
};

for (const [name, start] of Object.entries(engines)) {
  describe(`retyping in ${name}`, needsCorpus, () => {
    let engine;
    before(async () => {
      engine = await start();
      await engine.driver.get(engine.url);
      await waitForEditorReady(engine.driver);
    });
    after(() => engine?.stop());

    test('the old words leave the saved copy and the rest of the page stays where it was', async () => {
      const { driver } = engine;
      const { outcome } = await afterOpening(driver, () => engine.open(PAPER), { what: 'opening the paper' });
      assert.equal(outcome, SHOWN);
      await driver.findElement(By.css('button[data-tool="text"]')).click();
      await driver.findElement(By.css(`.pdf-text-target[aria-label="Editar texto: ${OLD}"]`)).click();
      const field = driver.findElement(By.css('#annotationText'));
      await field.sendKeys(Key.END, ...Array(OLD.length).fill(Key.BACK_SPACE), NEW);
      await waitForReplacement(driver, NEW, { timeoutMs: 30000 });

      let target;
      const state = await afterSave(
        driver,
        async () => {
          target = await engine.save();
        },
        { what: 'the save', timeoutMs: 120000 },
      );
      assert.equal(state.saveOutcome, 'saved');
      assert.equal(
        await inPage(driver, () => document.querySelector('#statusText').textContent),
        'Copia guardada correctamente',
      );
      await waitFor(
        () => existsSync(target) && readdirSync(join(target, '..')).every((f) => !f.endsWith('.crdownload')),
        {
          what: 'the copy',
          timeoutMs: 30000,
        },
      );
      assert.ok(readFileSync(target).length > 0);
      const check = qpdfCheck(target);
      assert.ok(check.ok, check.text);
      const key = (w) => `${w.text}@${[w.xMin, w.yMin, w.xMax, w.yMax].map((v) => v.toFixed(1))}`;
      const original = words(PAPER, 1);
      const copy = words(target, 1);
      assert.deepEqual(
        copy.filter((w) => !NEW.split(' ').includes(w.text)).map(key),
        original.filter((w) => !OLD.split(' ').includes(w.text)).map(key),
      );
      assert.deepEqual(
        copy.filter((w) => NEW.split(' ').includes(w.text)).map((w) => w.text),
        NEW.split(' '),
      );
    });
  });
}
