// A protected document against the same document unprotected, side by side in one run: a
// 1,000-page file, and the same file encrypted by qpdf with AES-256 (a password to open), each
// opened (the protected one through the password question), edited (a page deleted, which
// rewrites, re-encrypts and reopens the whole document) and saved as a copy that keeps its
// protection. The target is a protected run within 1.3 times the plain one.
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/protected-edit.mjs [runs] [shell|chromium…]
// Times are milliseconds: open (the file chosen to "Documento listo", the password typed at
// once), delete (the menu's click to its final status), save (the save button to "Copia guardada
// correctamente", the protection question answered at once).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { buildBenchPages, generateLongDocument, median, ms, ratio, startBenchEngine, waitForValue } from './common.mjs';

const runs = Number(process.argv[2] || 3);
const engineNames = process.argv.slice(3).length ? process.argv.slice(3) : ['shell', 'chromium'];
const PASSWORD = 'banco-2026';

// The bench build serves the comparison pages' folder, which must be there.
await buildBenchPages();
const folder = mkdtempSync(join(tmpdir(), 'folvo-bench-protected-'));
const plain = await generateLongDocument(folder, 1000);
const encrypted = join(folder, 'protected-1000-pages.pdf');
execFileSync('qpdf', ['--encrypt', PASSWORD, 'owner-2026', '256', '--', plain, encrypted]);

const statusIs = (texts) => `const text = document.querySelector('#statusText').textContent;
  return !document.querySelector('#openButton').disabled && ${JSON.stringify(texts)}.includes(text) ? text : null;`;

async function timed(driver, start, finals) {
  await driver.executeScript("document.querySelector('#statusText').textContent = ''");
  const begin = performance.now();
  await start();
  const status = await waitForValue(driver, statusIs(finals), 600000);
  const elapsed = performance.now() - begin;
  if (status !== finals[0]) throw new Error(`ended with "${status}"`);
  return elapsed;
}

// Answers a question dialog as soon as it shows: the password, or the save's protection.
async function answerWhenAsked(driver, selector, answer) {
  await waitForValue(driver, `return Boolean(document.querySelector('${selector}[open]'))`, 600000);
  await answer();
}

async function runOnce(engine, path, password) {
  const { driver } = engine;
  await driver.get(engine.editorUrl);
  await waitForValue(driver, "return document.querySelector('#canvasStage')?.dataset.tool === 'select'");
  const open = await timed(driver, async () => {
    await engine.startOpen(path);
    if (password) {
      await answerWhenAsked(driver, '#passwordDialog', async () => {
        await driver.findElement(By.css('#passwordInput')).sendKeys(password);
        await driver.findElement(By.css('#passwordOpen')).click();
      });
    }
  }, ['Documento listo', 'Error al abrir el documento', 'Apertura cancelada']);
  const remove = await timed(driver, async () => {
    await driver.findElement(By.css('#menuButton')).click();
    await driver.findElement(By.css('#deletePageButton')).click();
  }, ['Página eliminada · el archivo original no se modificó', 'Error al eliminar la página']);
  const save = await timed(driver, async () => {
    await engine.startSave();
    if (password) {
      await answerWhenAsked(driver, '#saveProtectionDialog', () =>
        driver.findElement(By.css('#saveProtectionConfirm')).click(),
      );
    }
  }, ['Copia guardada correctamente', 'No se pudo guardar la copia']);
  return { open, remove, save, total: open + remove + save };
}

const engineStarters = {
  async shell() {
    const seam = mkdtempSync(join(tmpdir(), 'folvo-bench-dialogs-'));
    const engine = await startBenchEngine('shell', { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    const answer = (value) => writeFileSync(join(seam, 'answers'), `${JSON.stringify(value)}\n`);
    return {
      ...engine,
      async startOpen(path) {
        answer(path);
        await engine.driver.findElement(By.css('#openButton')).click();
      },
      async startSave() {
        answer(join(folder, `copy-${Date.now()}.pdf`));
        await engine.driver.findElement(By.css('#saveButton')).click();
      },
      async stop() {
        await engine.stop();
        rmSync(seam, { recursive: true, force: true });
      },
    };
  },
  async chromium() {
    const engine = await startBenchEngine('chromium');
    const downloads = mkdtempSync(join(tmpdir(), 'folvo-bench-downloads-'));
    await engine.driver.sendDevToolsCommand('Browser.setDownloadBehavior', {
      behavior: 'allow',
      downloadPath: downloads,
    });
    return {
      ...engine,
      async startOpen(path) {
        await engine.driver.findElement(By.css('#fileInput')).sendKeys(path);
      },
      async startSave() {
        for (const name of readdirSync(downloads)) rmSync(join(downloads, name));
        await engine.driver.findElement(By.css('#saveButton')).click();
      },
      async stop() {
        await engine.stop();
        if (existsSync(downloads)) rmSync(downloads, { recursive: true, force: true });
      },
    };
  },
};

try {
  console.log(`protected-edit: 1,000 pages, ${runs} runs each, median ms (AES-256 with a password to open vs plain)`);
  console.log('engine     step     plain      AES-256    ratio');
  for (const name of engineNames) {
    const engine = await engineStarters[name]();
    try {
      const results = { plain: [], protected: [] };
      for (let run = 0; run < runs; run += 1) {
        // Alternated, so that neither side always runs on a warmer engine.
        results.plain.push(await runOnce(engine, plain, null));
        results.protected.push(await runOnce(engine, encrypted, PASSWORD));
      }
      for (const step of ['open', 'remove', 'save', 'total']) {
        const a = median(results.plain.map((r) => r[step]));
        const b = median(results.protected.map((r) => r[step]));
        console.log(`${name.padEnd(10)} ${step.padEnd(8)} ${ms(a).padEnd(10)} ${ms(b).padEnd(10)} ${ratio(b, a)}`);
      }
    } finally {
      await engine.stop();
    }
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
