#!/usr/bin/env node
// Screenshots of the empty editor page for looking at the layout by eye, in both engines that
// show it: the shell's web view (automation build, through WebKit's WebDriver) and Chromium
// (the same built assets served on a loopback port, as a plain browser would load them).
//
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" \
//     node scripts/screenshot-editor.mjs [--engine=shell|chromium|both] [output-folder]
//
// Needs a build (the web output and the automation build); the output folder defaults to
// /tmp/folvo-shots. Files are named <engine>-<width>x<height>[-<what>].png.
//
// Each engine is shot at three viewport sizes. The shell's window cannot get narrower than
// 760 px, so narrower sizes are shown there in a frame of that size over the window and the
// frame alone is shot. At the widest size there are also shots with the overflow menu open,
// each dialog open, a keyboard-focused control and wide view.

import { mkdir, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { deflateSync, inflateSync } from 'node:zlib';
import { Key } from 'selenium-webdriver';
import {
  appOrigin,
  makeProfile,
  serveWebOutput,
  setViewport,
  startChromium,
  startShell,
} from '../tests/e2e/harness.mjs';

const SIZES = [
  [1280, 820],
  [860, 700],
  [600, 700],
];
const SHELL_MIN_WIDTH = 760;

const options = process.argv.slice(2);
const engineOption = options.find((option) => option.startsWith('--engine='))?.slice('--engine='.length) ?? 'both';
const outDir = resolve(options.find((option) => !option.startsWith('--')) ?? '/tmp/folvo-shots');

async function settle(driver) {
  await driver.executeScript(
    'return document.fonts.ready.then(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))',
  );
}

async function save(name, base64) {
  const file = join(outDir, `${name}.png`);
  await writeFile(file, base64, 'base64');
  console.log(file);
}

async function shoot(driver, name) {
  await settle(driver);
  await save(name, await driver.takeScreenshot());
}

// Cuts the top-left width × height pixels out of an 8-bit RGB or RGBA PNG (as WebDriver
// screenshots are). WebKit's element screenshots of a frame come out partly blank, so the
// frame is cut out of a screenshot of the whole window instead.
function cropPng(png, width, height) {
  let offset = 8;
  const idat = [];
  let header;
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    const data = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') header = data;
    if (type === 'IDAT') idat.push(data);
    offset += 12 + length;
  }
  const [sourceWidth, depth, colourType, interlace] = [header.readUInt32BE(0), header[8], header[9], header[12]];
  if (depth !== 8 || ![2, 6].includes(colourType) || interlace) throw new Error('unsupported PNG');
  const channels = colourType === 6 ? 4 : 3;
  const stride = sourceWidth * channels;
  const raw = inflateSync(Buffer.concat(idat));
  const rows = [];
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; x += 1) {
      const left = x >= channels ? line[x - channels] : 0;
      const up = previous[x];
      const upLeft = x >= channels ? previous[x - channels] : 0;
      const paeth = () => {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        return pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      };
      const predictor = [0, left, up, (left + up) >> 1, filter === 4 ? paeth() : 0][filter];
      line[x] = (line[x] + predictor) & 0xff;
    }
    rows.push(Buffer.concat([Buffer.of(0), line.subarray(0, width * channels)]));
    previous = line;
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    let crc = 0xffffffff;
    for (const byte of body) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE((crc ^ 0xffffffff) >>> 0, body.length + 4);
    return out;
  };
  const newHeader = Buffer.from(header);
  newHeader.writeUInt32BE(width, 0);
  newHeader.writeUInt32BE(height, 4);
  return Buffer.concat([
    png.subarray(0, 8),
    chunk('IHDR', newHeader),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The page at a viewport narrower than the window can get: a frame of that size at the
// window's top-left corner, cut out of the window's screenshot.
async function shootInFrame(driver, url, width, height, name) {
  await setViewport(driver, 1280, 820);
  await driver.get(url);
  await driver.executeAsyncScript(
    `
    const [src, width, height, done] = arguments;
    const frame = document.createElement('iframe');
    frame.id = 'viewportFrame';
    Object.assign(frame.style, { position: 'fixed', left: '0', top: '0', zIndex: '2147483647',
      width: width + 'px', height: height + 'px', border: '0' });
    frame.onload = () => done();
    frame.src = src;
    document.body.append(frame);`,
    url,
    width,
    height,
  );
  await driver.switchTo().frame(await driver.findElement({ id: 'viewportFrame' }));
  await settle(driver);
  await driver.switchTo().defaultContent();
  const whole = Buffer.from(await driver.takeScreenshot(), 'base64');
  await save(name, cropPng(whole, width, height).toString('base64'));
}

async function shootEngine(prefix, driver, url, minWidth) {
  for (const [width, height] of SIZES) {
    if (width < minWidth) {
      await shootInFrame(driver, url, width, height, `${prefix}-${width}x${height}`);
      continue;
    }
    await setViewport(driver, width, height);
    await driver.get(url);
    await shoot(driver, `${prefix}-${width}x${height}`);
  }

  const [width, height] = SIZES[0];
  const base = `${prefix}-${width}x${height}`;
  await setViewport(driver, width, height);
  await driver.get(url);

  // The overflow menu through its own trigger, as a user opens it.
  await driver.findElement({ id: 'menuButton' }).click();
  await shoot(driver, `${base}-menu`);
  await driver.actions().sendKeys(Key.ESCAPE).perform();

  // The dialogs as the page script shows them, with a toast that must stay under the backdrop.
  for (const id of ['libraryDialog', 'historyDialog']) {
    await driver.executeScript(
      `
      const toast = document.getElementById('toast');
      toast.textContent = 'PDF e historial eliminados del almacenamiento local.';
      toast.hidden = false;
      document.getElementById(arguments[0]).showModal();`,
      id,
    );
    await shoot(driver, `${base}-${id}`);
    await driver.executeScript(
      `
      document.getElementById(arguments[0]).close();
      document.getElementById('toast').hidden = true;`,
      id,
    );
  }

  // Keyboard focus: from the start, Tab lands on the brand link, then the open button.
  await driver.get(url);
  await driver.actions().sendKeys(Key.TAB, Key.TAB).perform();
  await shoot(driver, `${base}-focus`);

  // Wide view as the page script sets it.
  await driver.executeScript("document.body.classList.add('wide-view')");
  await shoot(driver, `${base}-wide`);
}

async function main() {
  await mkdir(outDir, { recursive: true });
  const engines = engineOption === 'both' ? ['shell', 'chromium'] : [engineOption];
  for (const engine of engines) {
    if (engine === 'shell') {
      const profile = makeProfile();
      const shell = await startShell(profile);
      try {
        await shootEngine('shell', shell.driver, `${appOrigin}/editor/`, SHELL_MIN_WIDTH);
      } finally {
        await shell.quit();
        profile.remove();
      }
    } else if (engine === 'chromium') {
      const server = await serveWebOutput();
      try {
        const browser = await startChromium();
        try {
          await shootEngine('chromium', browser.driver, server.url('/editor/'), 0);
        } finally {
          await browser.quit();
        }
      } finally {
        await server.close();
      }
    } else {
      throw new Error(`unknown engine ${engine}: use shell, chromium or both`);
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
