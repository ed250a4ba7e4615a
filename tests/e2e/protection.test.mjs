// Protected PDFs in both real engines: files encrypted by qpdf in the test are opened after a
// wrong and then the right password, edited, saved protected or not, and the copies are read back
// by qpdf and poppler only; a protection set with "Proteger con contraseña…" is what qpdf
// reports; reopening from the library asks again, and giving up leaves the document on show.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib';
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
import { afterOpening, chooseMenuItem, SHOWN, waitForReplacement } from './editor-page.mjs';

const work = mkdtempSync(join(tmpdir(), 'folvo-protection-'));
after(() => rmSync(work, { recursive: true, force: true }));

const plainPath = join(work, 'plano.pdf');
writeFileSync(
  plainPath,
  await PDFDocument.create().then(async (pdf) => {
    const font = pdf.embedStandardFont(StandardFonts.Helvetica);
    for (const word of ['Primera', 'Segunda'])
      pdf.addPage([400, 400]).drawText(word, { x: 60, y: 200, font, size: 24 });
    return pdf.save();
  }),
);

function encrypt(name, args) {
  const path = join(work, `${name}.pdf`);
  execFileSync('qpdf', ['--allow-weak-crypto', '--encrypt', 'abrir', 'dueño', ...args, '--', plainPath, path]);
  return path;
}

const CIPHERS = [
  ['rc4-40', ['40']],
  ['rc4-128', ['128', '--use-aes=n']],
  ['aes-128', ['128', '--use-aes=y']],
  ['aes-256', ['256']],
].map(([name, args]) => ({ name, path: encrypt(name, args) }));

function showEncryption(path, password) {
  const run = spawnSync('qpdf', [`--password=${password}`, '--show-encryption', path], { encoding: 'utf8' });
  return `${run.stdout}${run.stderr}`;
}
const text = (path, password) => execFileSync('pdftotext', ['-upw', password, path, '-'], { encoding: 'utf8' });

function editorState() {
  const $ = (selector) => document.querySelector(selector);
  return {
    status: $('#statusText').textContent,
    fileName: $('#fileName').textContent,
    pageCount: $('#pageCount').textContent,
    busy: $('#openButton').disabled,
    passwordAsked: $('#passwordDialog')?.open ? $('#passwordDialog').dataset.state : null,
  };
}

const engines = {
  shell: async () => {
    const profile = makeProfile();
    const seam = mkdtempSync(join(tmpdir(), 'folvo-dialogs-'));
    const shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    const answer = (path) => writeFileSync(join(seam, 'answers'), `${JSON.stringify(path)}\n`);
    return {
      name: 'shell',
      driver: shell.driver,
      url: `${appOrigin}/editor/`,
      async open(path) {
        answer(path);
        await shell.driver.findElement(By.css('#openButton')).click();
      },
      savePath(name) {
        const path = join(work, `shell-${Date.now()}-${name}`);
        answer(path);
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
    const browser = await startChromium({ width: 1280, height: 900 });
    const downloads = mkdtempSync(join(tmpdir(), 'folvo-downloads-'));
    await browser.driver.sendDevToolsCommand('Browser.setDownloadBehavior', {
      behavior: 'allow',
      downloadPath: downloads,
    });
    return {
      name: 'chromium',
      driver: browser.driver,
      url: server.url('/editor/'),
      async open(path) {
        await browser.driver.findElement(By.css('#fileInput')).sendKeys(path);
      },
      savePath(name) {
        for (const file of readdirSync(downloads)) rmSync(join(downloads, file));
        return join(downloads, name.replace(/\.pdf$/, '-editado.pdf'));
      },
      async stop() {
        await browser.quit();
        await server.close();
        rmSync(downloads, { recursive: true, force: true });
      },
    };
  },
};

// Answers the password question with each of `passwords` in turn: the first when asked, each
// later one after the question says the last was wrong. `null` cancels.
async function answerPasswords(driver, passwords) {
  for (const [index, password] of passwords.entries()) {
    const state = index === 0 ? 'ask' : 'wrong';
    await waitFor(async () => (await inPage(driver, editorState)).passwordAsked === state, {
      what: `the password question (${state})`,
      timeoutMs: 60000,
    });
    if (password === null) {
      await driver.findElement(By.css('#passwordCancel')).click();
    } else {
      await driver.findElement(By.css('#passwordInput')).sendKeys(password);
      await driver.findElement(By.css('#passwordOpen')).click();
    }
  }
}

async function openProtected(engine, path, passwords) {
  const { outcome } = await afterOpening(engine.driver, async () => {
    await engine.open(path);
    await answerPasswords(engine.driver, passwords);
  });
  return outcome;
}

// Saves a copy; `choice` answers the protection question ("protect", "remove"), if it is asked.
async function saveCopy(engine, name, choice) {
  const { driver } = engine;
  const path = engine.savePath(name);
  await driver.findElement(By.css('#saveButton')).click();
  if (choice) {
    await waitFor(() => inPage(driver, () => Boolean(document.querySelector('#saveProtectionDialog[open]'))), {
      what: 'the protection question',
    });
    await driver.findElement(By.css(`#saveProtectionDialog input[value="${choice}"]`)).click();
    await driver.findElement(By.css('#saveProtectionConfirm')).click();
  }
  await waitFor(
    async () => {
      const state = await inPage(driver, editorState);
      return !state.busy && /Copia guardada|No se pudo guardar/.test(state.status) && state;
    },
    { what: 'the save', timeoutMs: 120000 },
  );
  assert.equal((await inPage(driver, editorState)).status, 'Copia guardada correctamente');
  await waitFor(() => existsSync(path), { what: `the copy at ${path}`, timeoutMs: 30000 });
  return path;
}

async function retype(driver, runText, newText) {
  await driver.findElement(By.css('[data-tool="text"]')).click();
  await driver.findElement(By.css(`.pdf-text-target[aria-label="Editar texto: ${runText}"]`)).click();
  const field = driver.findElement(By.css('#annotationText'));
  await field.sendKeys(Key.END, ...Array(runText.length).fill(Key.BACK_SPACE), newText);
  await waitForReplacement(driver, newText);
  await driver.findElement(By.css('[data-tool="select"]')).click();
}

for (const [engineName, startEngine] of Object.entries(engines)) {
  describe(`protected PDFs in ${engineName}`, { concurrency: false }, () => {
    let engine;
    let driver;

    before(async () => {
      engine = await startEngine();
      driver = engine.driver;
      await driver.get(engine.url);
      await waitForEditorReady(driver);
    });
    after(async () => engine?.stop());

    test('each cipher opens after a wrong and then the right password', async () => {
      for (const { name, path } of CIPHERS) {
        assert.equal(await openProtected(engine, path, ['mala', 'abrir']), SHOWN, name);
        const state = await inPage(driver, editorState);
        assert.deepEqual([state.fileName, state.pageCount], [basename(path), '2'], name);
      }
    });

    test('an edited copy keeps the password, and one saved without protection needs none', async () => {
      const [{ path: source }] = CIPHERS.slice(-1);
      assert.equal(await openProtected(engine, source, ['abrir']), SHOWN);
      await retype(driver, 'Primera', 'Cambiada');
      const kept = await saveCopy(engine, 'aes-256.pdf', 'protect');
      const shown = showEncryption(kept, 'abrir');
      assert.match(shown, /R = 6/);
      assert.match(shown, /Supplied password is user password/);
      assert.match(shown, /file encryption method: AESv3/);
      assert.match(text(kept, 'abrir'), /Cambiada/);
      assert.match(showEncryption(kept, ''), /invalid password|Incorrect password/i);

      // The copy opens in the editor with the same password.
      assert.equal(await openProtected(engine, kept, ['abrir']), SHOWN);
      const removed = await saveCopy(engine, basename(kept), 'remove');
      assert.match(showEncryption(removed, ''), /File is not encrypted/);
      assert.match(text(removed, ''), /Cambiada[\s\S]*Segunda/);
    });

    test('a protection set in the editor is what qpdf reports', async () => {
      assert.equal(await openProtected(engine, plainPath, []), SHOWN);
      await driver.findElement(By.css('#menuButton')).click();
      await driver.findElement(By.css('#protectButton')).click();
      await waitFor(() => inPage(driver, () => Boolean(document.querySelector('#protectDialog[open]'))), {
        what: 'the protection dialog',
      });
      for (const [field, value] of [
        ['#protectUserPassword', 'uno'],
        ['#protectUserRepeat', 'uno'],
        ['#protectOwnerPassword', 'dos'],
        ['#protectOwnerRepeat', 'dos'],
      ]) {
        await driver.findElement(By.css(field)).sendKeys(value);
      }
      await driver.findElement(By.css('#protectPrint')).click();
      await driver.findElement(By.css('#protectCopy')).click();
      const effects = await inPage(driver, () => document.querySelector('#protectEffects').textContent);
      assert.match(effects, /no dejarán imprimir, copiar el texto/);
      assert.match(effects, /el cifrado no los garantiza/);
      await driver.findElement(By.css('#protectConfirm')).click();
      const copy = await saveCopy(engine, 'plano.pdf', 'protect');
      const asUser = showEncryption(copy, 'uno');
      assert.match(asUser, /R = 6/);
      assert.match(asUser, /Supplied password is user password/);
      for (const [what, allowed] of [
        ['print high resolution', 'not allowed'],
        ['extract for any purpose', 'not allowed'],
        ['extract for accessibility', 'allowed'],
        ['modify other', 'allowed'],
        ['modify forms', 'allowed'],
      ]) {
        assert.match(asUser, new RegExp(`${what}: ${allowed}\\n`), what);
      }
      assert.match(showEncryption(copy, 'dos'), /Supplied password is owner password/);
    });

    test('reopening from the library asks again; giving up leaves the document on show', async () => {
      const [{ path: source }] = CIPHERS;
      assert.equal(await openProtected(engine, source, ['abrir']), SHOWN);
      assert.equal(await openProtected(engine, plainPath, []), SHOWN);
      const openFromLibrary = async () => {
        await chooseMenuItem(driver, '#libraryButton');
        await waitFor(() => inPage(driver, () => document.querySelector('#libraryDialog').open), {
          what: 'the library',
        });
        // The row of the file opened first (the library lists each opening's document).
        const names = await inPage(driver, () =>
          [...document.querySelectorAll('#localDocumentList .local-document-row strong')].map((e) => e.textContent),
        );
        const index = names.indexOf(basename(source));
        if (index >= 0) {
          const rows = await driver.findElements(By.css('#localDocumentList .local-document-row'));
          await rows[index].findElement(By.css('button')).click();
          return;
        }
        throw new Error(`${basename(source)} is not in the library: ${names.join(', ')}`);
      };
      const cancelled = await afterOpening(
        driver,
        async () => {
          await openFromLibrary();
          await answerPasswords(driver, [null]);
        },
        { drawn: false },
      );
      assert.equal(cancelled.outcome, 'cancelled');
      // The document on show stays, drawn again (its page's status follows the cancellation's).
      const kept = await inPage(driver, editorState);
      assert.deepEqual([kept.fileName, kept.pageCount], [basename(plainPath), '2']);
      assert.match(kept.status, /^(Apertura cancelada|Página 1 de 2)$/);

      const reopened = await afterOpening(driver, async () => {
        await openFromLibrary();
        await answerPasswords(driver, ['abrir']);
      });
      assert.equal(reopened.outcome, SHOWN);
      assert.equal((await inPage(driver, editorState)).fileName, basename(source));
    });
  });
}
