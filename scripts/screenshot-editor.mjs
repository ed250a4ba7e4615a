#!/usr/bin/env node
// Screenshots of the empty editor page in Chromium, for looking at the layout
// by eye. Serves web/ (unbuilt sources) on a loopback port, loads
// /editor/index.html at three window sizes, and writes PNG files.
//
//   node scripts/screenshot-editor.mjs [output-folder]    (default /tmp/folvo-shots)
//
// Besides the plain page at each size, the widest size also gets the overflow
// menu open, each dialog open, and a keyboard-focused control, so the
// top-layer pieces and the focus outline can be checked too.

import { createServer } from 'node:http';
import { mkdtemp, mkdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, Key } from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';

const CHROMIUM = '/usr/bin/chromium';
const CHROMEDRIVER = '/usr/bin/chromedriver';
const SIZES = [
  [1280, 820],
  [860, 700],
  [600, 700],
];

const webRoot = resolve(fileURLToPath(new URL('../web/', import.meta.url)));
const outDir = resolve(process.argv[2] ?? '/tmp/folvo-shots');

const MEDIA_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.png': 'image/png',
};

// Minimal static server for web/: GET only, no directory listings, nothing outside the root.
function startServer(root) {
  const server = createServer(async (req, res) => {
    try {
      const path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
      let file = normalize(join(root, path));
      if (file !== root && !file.startsWith(root + sep)) throw Object.assign(new Error('outside'), { code: 'ENOENT' });
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': MEDIA_TYPES[extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      res.end(body);
    } catch (error) {
      res.writeHead(error.code === 'ENOENT' || error.code === 'ENOTDIR' ? 404 : 500);
      res.end();
    }
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => done(server));
  });
}

// Makes the page's viewport (not the outer window) the requested size.
async function setViewport(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const [innerWidth, innerHeight] = await driver.executeScript('return [innerWidth, innerHeight]');
    if (innerWidth === width && innerHeight === height) return;
    const rect = await driver.manage().window().getRect();
    await driver.manage().window().setRect({
      width: rect.width + width - innerWidth,
      height: rect.height + height - innerHeight,
    });
  }
  const actual = await driver.executeScript('return [innerWidth, innerHeight]');
  throw new Error(`viewport is ${actual.join('×')}, wanted ${width}×${height}`);
}

async function shoot(driver, name) {
  await driver.executeScript('return document.fonts.ready.then(() => new Promise(requestAnimationFrame))');
  const file = join(outDir, `${name}.png`);
  await writeFile(file, await driver.takeScreenshot(), 'base64');
  console.log(file);
}

async function main() {
  await mkdir(outDir, { recursive: true });
  const profile = await mkdtemp(join(tmpdir(), 'folvo-chromium-'));
  const server = await startServer(webRoot);
  const url = `http://127.0.0.1:${server.address().port}/editor/index.html`;

  const options = new chrome.Options()
    .setChromeBinaryPath(CHROMIUM)
    .addArguments(
      '--headless=new',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      `--user-data-dir=${profile}`,
    );
  let driver;
  try {
    driver = await new Builder()
      .forBrowser('chrome')
      .setChromeOptions(options)
      .setChromeService(new chrome.ServiceBuilder(CHROMEDRIVER))
      .build();

    for (const [width, height] of SIZES) {
      await setViewport(driver, width, height);
      await driver.get(url);
      await shoot(driver, `editor-${width}x${height}`);
    }

    const [width, height] = SIZES[0];
    await setViewport(driver, width, height);
    await driver.get(url);

    // Overflow menu through its own trigger, as a user would open it.
    await driver.findElement({ id: 'menuButton' }).click();
    await shoot(driver, `editor-${width}x${height}-menu`);
    await driver.actions().sendKeys(Key.ESCAPE).perform();

    for (const id of ['libraryDialog', 'historyDialog']) {
      await driver.executeScript(`document.getElementById('${id}').showModal()`);
      await shoot(driver, `editor-${width}x${height}-${id}`);
      await driver.executeScript(`document.getElementById('${id}').close()`);
    }

    // Keyboard focus: Tab from the start lands on the brand link, then the open button.
    await driver.get(url);
    await driver.actions().sendKeys(Key.TAB, Key.TAB).perform();
    await shoot(driver, `editor-${width}x${height}-focus`);

    // Wide view as the script will set it.
    await driver.executeScript("document.body.classList.add('wide-view')");
    await shoot(driver, `editor-${width}x${height}-wide`);
  } finally {
    if (driver) await driver.quit();
    server.close();
    await rm(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
