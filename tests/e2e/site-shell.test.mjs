// The promotional site inside the shell (automation build): the pages under their policy, the
// counter and the web-font service refused, the bundled typefaces, and the links between the
// editor and the site.
import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { counter, webFonts } from '../../web/site/config.js';
import { appOrigin, inPage, makeProfile, startShell, waitFor, waitForEditorReady } from './harness.mjs';

const sitePages = [
  '/en/',
  '/en/features/',
  '/en/downloads/',
  '/en/terms/',
  '/es/',
  '/es/features/',
  '/es/downloads/',
  '/es/terms/',
];
const hashes = (policy) =>
  /script-src ([^;]*)/
    .exec(policy)[1]
    .split(' ')
    .filter((source) => source.startsWith("'sha256-"));

const currentPath = async (driver) => new URL(await driver.getCurrentUrl()).pathname;
const waitForPath = (driver, pattern, what) =>
  waitFor(
    async () => {
      const path = await currentPath(driver);
      return pattern.test(path) && path;
    },
    { what },
  );

describe('site pages in the shell', () => {
  let profile;
  let shell;
  let driver;

  before(async () => {
    profile = makeProfile();
    shell = await startShell(profile);
    driver = shell.driver;
    await driver.get(`${appOrigin}/en/`);
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
  });

  test('the site pages share one counter hash in their policy; the root page has its own', async () => {
    const answers = await inPage(
      driver,
      (paths) =>
        Promise.all(
          paths.map(async (path) => {
            const response = await fetch(path);
            return { path, status: response.status, policy: response.headers.get('content-security-policy') };
          }),
        ),
      [...sitePages, '/', '/editor/'],
    );
    const editor = hashes(answers.at(-1).policy);
    const root = hashes(answers.at(-2).policy);
    assert.equal(root.length, editor.length + 1);
    const counterHashes = new Set();
    for (const answer of answers.slice(0, 8)) {
      assert.equal(answer.status, 200, answer.path);
      const own = hashes(answer.policy);
      assert.deepEqual(own.slice(0, editor.length), editor, answer.path);
      assert.equal(own.length, editor.length + 1, answer.path);
      counterHashes.add(own.at(-1));
    }
    assert.equal(counterHashes.size, 1);
    assert.notEqual([...counterHashes][0], root.at(-1));
  });

  test('each page shows in the bundled typefaces while the outside requests are refused', async () => {
    for (const path of sitePages) {
      await driver.get(`${appOrigin}${path}`);
      const seen = await inPage(driver, async () => {
        await document.fonts.ready;
        await new Promise((done) => setTimeout(done, 300));
        const heading = document.querySelector('h1');
        const loaded = [...document.fonts]
          .filter((face) => face.status === 'loaded')
          .map((face) => `${face.family.replace(/"/g, '')} ${face.weight}`);
        // Whether the outside stylesheet delivered any rules.
        const outsideRules = [...document.styleSheets]
          .filter((sheet) => sheet.href && !sheet.href.startsWith(location.origin))
          .map((sheet) => {
            try {
              return sheet.cssRules.length;
            } catch {
              return 'unreadable';
            }
          });
        return {
          lang: document.documentElement.lang,
          family: getComputedStyle(heading).fontFamily,
          weight: getComputedStyle(heading).fontWeight,
          headingFace: document.fonts.check(
            `${getComputedStyle(heading).fontWeight} 20px Manrope`,
            heading.textContent,
          ),
          loaded,
          outsideRules,
          photo: document.querySelector('.creator img').naturalWidth,
          count: document.querySelector('[data-yesterday-count]').textContent,
          date: document.querySelector('[data-yesterday-date]').textContent,
          stored: localStorage.getItem('orvend:views:folvopdf:last-counted-day'),
        };
      });
      assert.equal(seen.lang, path.slice(1, 3), path);
      assert.match(seen.family, /^Manrope, system-ui, sans-serif$/, path);
      assert.equal(seen.weight, '690', path);
      assert.equal(seen.headingFace, true, path);
      assert.ok(seen.loaded.includes('Manrope 700'), `${path}: ${seen.loaded.join(', ')}`);
      assert.deepEqual(seen.outsideRules, [], path);
      assert.deepEqual([seen.photo, seen.count, seen.date, seen.stored], [0, '—', '', null], path);
    }
  });

  test('the counter request and the web-font service are refused by the page policy', async () => {
    await driver.get(`${appOrigin}/es/`);
    const outcome = await inPage(
      driver,
      async (endpoint, stylesheet) => {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (event) => {
          violations.push(`${event.effectiveDirective} ${new URL(event.blockedURI).host}`);
        });
        const result = {};
        try {
          await fetch(`${endpoint}?increment=1`, { headers: { Accept: 'application/json' } });
          result.counter = 'sent';
        } catch (error) {
          result.counter = error.name;
        }
        const link = document.createElement('link');
        link.rel = 'stylesheet';
        link.href = stylesheet;
        result.fonts = await new Promise((done) => {
          link.onload = () => done('loaded');
          link.onerror = () => done('refused');
          document.head.append(link);
        });
        await new Promise((done) => setTimeout(done, 200));
        result.violations = [...new Set(violations)].sort();
        return result;
      },
      counter.endpoint,
      webFonts.stylesheet,
    );
    assert.deepEqual(outcome, {
      counter: 'TypeError',
      fonts: 'refused',
      violations: [
        `connect-src ${new URL(counter.endpoint).host}`,
        `style-src-elem ${new URL(webFonts.stylesheet).host}`,
      ],
    });
  });

  test('the policy admits the counter script by its hash and only that text', async () => {
    await driver.get(`${appOrigin}/en/downloads/`);
    const outcome = await inPage(driver, async () => {
      const original = document.body.lastElementChild.text;
      const requests = [];
      // A stand-in for the network, so that an admitted script shows what it does.
      window.fetch = async (url, options) => {
        requests.push([url, options.headers.Accept]);
        return new Response(JSON.stringify({ previous_day: { views: 4321, date: '2026-11-30' } }), { status: 200 });
      };
      const run = (text) => {
        const script = document.createElement('script');
        script.text = text;
        document.body.append(script);
      };
      run(`${original} `);
      await new Promise((done) => setTimeout(done, 200));
      const altered = [requests.length, document.querySelector('[data-yesterday-count]').textContent];
      run(original);
      await new Promise((done) => setTimeout(done, 200));
      return {
        altered,
        requests,
        count: document.querySelector('[data-yesterday-count]').textContent,
        date: document.querySelector('[data-yesterday-date]').textContent,
        stored: localStorage.getItem('orvend:views:folvopdf:last-counted-day'),
        today: new Date().toISOString().slice(0, 10),
      };
    });
    assert.deepEqual(outcome.altered, [0, '—']);
    assert.deepEqual(outcome.requests, [[`${counter.endpoint}?increment=1`, 'application/json']]);
    assert.deepEqual([outcome.count, outcome.date, outcome.stored], ['4,321', 'Nov 30', outcome.today]);
    await inPage(driver, () => localStorage.clear());
  });

  test('the editor brand link leads to the Spanish home and "Abrir editor" back to the editor', async () => {
    await driver.get(`${appOrigin}/editor/`);
    await waitForEditorReady(driver);
    await driver.findElement(By.css('.app-brand')).click();
    assert.equal(await waitForPath(driver, /^\/es\/$/, 'the Spanish home'), '/es/');
    const open = await driver.findElement(By.xpath("//a[normalize-space()='Abrir editor']"));
    await open.click();
    assert.equal(await waitForPath(driver, /^\/editor\/$/, 'the editor'), '/editor/');
  });

  test('a download link, not in the asset table, ends at the root page and its redirect', async () => {
    await driver.get(`${appOrigin}/en/downloads/`);
    const root = await inPage(driver, async () => {
      const response = await fetch('/downloads/desktop/latest/FolvoPDF_0.3.1_amd64.deb');
      return [response.status, (await response.text()).includes('<meta http-equiv="refresh" content="0;url=/en/">')];
    });
    assert.deepEqual(root, [200, true]);
    const language = await inPage(driver, () => navigator.language.toLowerCase());
    await driver.findElement(By.css('a.download-link[href$=".AppImage"]')).click();
    const landed = await waitForPath(driver, /^\/(en|es)\/$/, 'the redirect from the root page');
    assert.equal(landed, language.startsWith('es') ? '/es/' : '/en/');
    await delay(100);
  });
});
