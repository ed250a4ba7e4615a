// Takes screenshots of site pages in Chromium (the built site from a plain web server) and in the
// shell (the automation build), at several widths, for looking at the layout.
//
//   FOLVO_BUILD_DIR=$PWD/build xvfb-run -a node scripts/screenshot-site.mjs [OUT_DIR]
//
// Options through the environment: SITE_PAGES (default "/en/,/en/downloads/"), SITE_WIDTHS
// (default "1280,700,400"), SITE_ENGINES (default "chromium,shell").
// Chromium pages are taken whole. The shell window cannot get narrower than its minimum size, so
// narrower widths are shown in a frame of that width inside a site page, in screen-high tiles.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import {
  appOrigin,
  buildDir,
  inPage,
  makeProfile,
  serveWebOutput,
  setViewport,
  startChromium,
  startShell,
} from '../tests/e2e/harness.mjs';

const outDir = resolve(process.argv[2] ?? join(buildDir, 'screenshots'));
const pages = (process.env.SITE_PAGES ?? '/en/,/en/downloads/').split(',');
const widths = (process.env.SITE_WIDTHS ?? '1280,700,400').split(',').map(Number);
const engines = (process.env.SITE_ENGINES ?? 'chromium,shell').split(',');
const shellMinimumWidth = 760;
const tileHeight = 900;

mkdirSync(outDir, { recursive: true });
const name = (engine, page, width, suffix = '') =>
  join(outDir, `${engine}-${page.replace(/\W+/g, '-').replace(/^-|-$/g, '') || 'root'}-${width}${suffix}.png`);
const save = async (driver, file) => {
  writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  console.log(file);
};
const settle = (driver) =>
  inPage(driver, async () => {
    await document.fonts.ready;
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  });

async function chromium() {
  const server = await serveWebOutput(join(buildDir, 'web'));
  const browser = await startChromium();
  try {
    for (const page of pages) {
      for (const width of widths) {
        await setViewport(browser.driver, width, 800);
        await browser.driver.get(server.url(page));
        await settle(browser.driver);
        const height = await browser.driver.executeScript('return document.documentElement.scrollHeight');
        await setViewport(browser.driver, width, Math.min(height, 8000));
        await settle(browser.driver);
        await save(browser.driver, name('chromium', page, width));
      }
    }
  } finally {
    await browser.quit();
    await server.close();
  }
}

async function shell() {
  const profile = makeProfile();
  const app = await startShell(profile);
  const { driver } = app;
  try {
    for (const page of pages) {
      for (const width of widths) {
        if (width >= shellMinimumWidth) {
          await setViewport(driver, width, tileHeight);
          await driver.get(`${appOrigin}${page}`);
          await settle(driver);
          await tiles(
            driver,
            page,
            width,
            () => driver.executeScript('return document.documentElement.scrollHeight'),
            (y) => driver.executeScript('scrollTo({ top: arguments[0], behavior: "instant" })', y),
          );
        } else {
          await setViewport(driver, Math.max(width + 40, shellMinimumWidth), tileHeight);
          await driver.get(`${appOrigin}${page}`);
          await inPage(
            driver,
            async (src, frameWidth) => {
              document.body.replaceChildren();
              document.body.style.cssText = 'margin:0;min-width:0;background:#444';
              const frame = document.createElement('iframe');
              frame.style.cssText = `display:block;width:${frameWidth}px;height:100vh;border:0;background:#fff`;
              frame.src = src;
              document.body.append(frame);
              await new Promise((done) => frame.addEventListener('load', done, { once: true }));
              await frame.contentDocument.fonts.ready;
            },
            page,
            width,
          );
          await delay(200);
          await tiles(
            driver,
            page,
            width,
            () => inPage(driver, () => document.querySelector('iframe').contentDocument.documentElement.scrollHeight),
            (y) =>
              inPage(
                driver,
                (top) => {
                  document.querySelector('iframe').contentWindow.scrollTo({ top, behavior: 'instant' });
                },
                y,
              ),
          );
        }
      }
    }
  } finally {
    await app.quit();
    profile.remove();
  }
}

async function tiles(driver, page, width, height, scrollTo) {
  const total = await height();
  for (let top = 0, index = 0; top < total; top += tileHeight, index += 1) {
    await scrollTo(top);
    await delay(150);
    await save(driver, name('shell', page, width, `-${index}`));
  }
}

if (engines.includes('chromium')) await chromium();
if (engines.includes('shell')) await shell();
