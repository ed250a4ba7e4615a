// Reading with the keyboard and the wheel, in both real engines: page keys with the status, the
// page field and the page list following; zoom keys and Ctrl+wheel keeping the place in view;
// the Tab order (text runs, the page list as one stop, the menu holding the focus); and a page
// list that stays small for a document of 100,000 pages.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib';
import { By, Key, Origin } from 'selenium-webdriver';
import { corpusFile } from './corpus-harness.mjs';
import { knownRuns, writeFixtures } from './fixtures.mjs';
import { SHOWN, afterRender, clickInView, openDocument, readState, waitForState } from './editor-page.mjs';
import { inPage, needsCorpus, startEditor, waitFor } from './harness.mjs';

const fixtures = await writeFixtures();
const HUGE_PAGE_COUNT = 100_000;

// A document of `count` blank pages, all in one flat page tree: written by hand, since making
// 100,000 pages through a PDF library takes far longer than reading them does.
function blankPages(count) {
  const parts = ['%PDF-1.7\n'];
  const offsets = [];
  let length = parts[0].length;
  const add = (text) => {
    offsets.push(length);
    parts.push(text);
    length += text.length;
  };
  add('1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n');
  const kids = [];
  for (let i = 0; i < count; i += 1) kids.push(`${i + 3} 0 R`);
  add(`2 0 obj\n<< /Type /Pages /Count ${count} /MediaBox [0 0 612 792] /Kids [${kids.join(' ')}] >>\nendobj\n`);
  for (let i = 0; i < count; i += 1) add(`${i + 3} 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n`);
  const xref = [
    `xref\n0 ${count + 3}\n`,
    '0000000000 65535 f \n',
    ...offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`),
  ].join('');
  parts.push(xref, `trailer\n<< /Size ${count + 3} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`);
  return parts.join('');
}

// One page with `count` runs in a grid of short words, the first line at the top.
async function manyRuns(count) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const page = pdf.addPage([612, 792]);
  for (let i = 0; i < count; i += 1) {
    // Drawn from the bottom line up, so the engine's order is not the reading order.
    const line = Math.floor((count - 1 - i) / 25);
    page.drawText(`r${count - 1 - i}`, { x: 20 + ((count - 1 - i) % 25) * 23, y: 780 - line * 3.5, size: 3, font });
  }
  return pdf.save();
}

const hugeFolder = mkdtempSync(join(tmpdir(), 'folvo-navigation-'));
const hugePath = join(hugeFolder, 'cien-mil.pdf');
writeFileSync(hugePath, blankPages(HUGE_PAGE_COUNT));
const RUN_COUNT = 5000;
const manyRunsPath = join(hugeFolder, 'muchas-palabras.pdf');
writeFileSync(manyRunsPath, await manyRuns(RUN_COUNT));
after(() => {
  rmSync(fixtures.folder, { recursive: true, force: true });
  rmSync(hugeFolder, { recursive: true, force: true });
});

function readView() {
  const $ = (selector) => document.querySelector(selector);
  const workspace = $('#workspace');
  const stage = $('#canvasStage').getBoundingClientRect();
  const box = workspace.getBoundingClientRect();
  const list = $('#pageList').getBoundingClientRect();
  const active = $('#pageList .page-item.active');
  const activeBox = active?.getBoundingClientRect();
  return {
    status: $('#statusText').textContent,
    page: $('#pageInput').value,
    zoom: $('#zoomValue').textContent,
    busy: $('#openButton').disabled,
    rendering: !$('#renderState').hidden,
    scrollTop: workspace.scrollTop,
    maxScrollTop: workspace.scrollHeight - workspace.clientHeight,
    // Where the page lies in the workspace's visible box.
    stage: {
      left: stage.left - box.left - workspace.clientLeft,
      top: stage.top - box.top - workspace.clientTop,
      width: stage.width,
      height: stage.height,
    },
    activeThumbnail: active ? Number(active.dataset.page) : null,
    activeInList: active ? activeBox.top >= list.top - 1 && activeBox.bottom <= list.bottom + 1 : false,
    listScrollTop: $('#pageList').scrollTop,
    focus: document.activeElement?.id || document.activeElement?.dataset?.page || document.activeElement?.tagName,
  };
}

// Types a page number into the page field, as the user does before pressing Enter.
function typePage(driver, number) {
  return inPage(
    driver,
    (n) => {
      const field = document.querySelector('#pageInput');
      field.value = String(n);
      field.dispatchEvent(new Event('change'));
    },
    number,
  );
}

// Runs `act` (keys, a click, a field change) and waits until its render of page `number` has been
// drawn and nothing is busy; gives the view. Renders started before `act` do not count.
async function turned(driver, act, number, what = `page ${number}`) {
  await afterRender(driver, act, { page: number - 1, what, timeoutMs: 60000 });
  return inPage(driver, readView);
}

// The view once a page turn started since `rendered` (the page's render count read before it) has
// drawn page `number`: for turns that come at the end of steps that only scroll.
async function turnedSince(driver, rendered, number) {
  await waitForState(
    driver,
    (s) => s.rendered > rendered && s.renderedPage === number - 1 && s.page === number - 1 && !s.busy,
    {
      what: `page ${number}`,
      timeoutMs: 60000,
    },
  );
  return inPage(driver, readView);
}

async function open(driver, path) {
  await inPage(driver, () => document.activeElement?.blur());
  const { outcome, state } = await openDocument(driver, path);
  assert.deepEqual([outcome, state.status], [SHOWN, 'Documento listo'], `opening ${basename(path)}`);
  // Nothing focused: keys go to the page.
  await inPage(driver, () => document.activeElement?.blur());
}

const keys = (driver, ...sequence) =>
  driver
    .actions()
    .sendKeys(...sequence)
    .perform();
// Keys pressed with a modifier held (a chord typed by sendKeys loses the modifier in Chromium).
const held = (driver, modifier, ...sequence) =>
  driver
    .actions()
    .keyDown(modifier)
    .sendKeys(...sequence)
    .keyUp(modifier)
    .perform();

// What has the focus: a text run's id, a thumbnail's page, a tool, or an id.
function focusName() {
  const e = document.activeElement;
  return e.dataset.target ?? e.dataset.page ?? e.dataset.tool ?? e.id;
}

// Sends keys and waits until the focus is on `expected` (WebKit's driver returns before the page
// has handled the keys). Gives what has the focus then, `expected` or not.
async function focusAfter(driver, send, expected) {
  await send();
  try {
    return await waitFor(
      async () => {
        const name = await inPage(driver, focusName);
        return name === expected && name;
      },
      { timeoutMs: 10000, what: `focus on ${expected}` },
    );
  } catch {
    return inPage(driver, focusName);
  }
}

// The page point (as fractions of the page) at a point of the workspace's visible box.
const pagePointAt = (view, x, y) => ({
  x: (x - view.stage.left) / view.stage.width,
  y: (y - view.stage.top) / view.stage.height,
});

for (const engineName of ['shell', 'chromium']) {
  describe(`navigation in ${engineName}`, () => {
    let engine;
    let driver;

    before(async () => {
      engine = await startEditor(engineName);
      driver = engine.driver;
    });
    after(async () => engine?.stop());

    test('page keys scroll through a tall page, then turn; Home and End go to the ends; status, field and list follow', async () => {
      await open(driver, fixtures.manyPages);
      let view = await inPage(driver, readView);
      assert.ok(view.maxScrollTop > 100, `the page is taller than the view (${view.maxScrollTop} px more)`);

      await keys(driver, Key.PAGE_DOWN);
      view = await waitFor(
        async () => {
          const v = await inPage(driver, readView);
          return v.scrollTop > 0 && v;
        },
        { what: 'PageDown' },
      );
      assert.deepEqual([view.status, view.page], ['Documento listo', '1'], 'the first PageDown scrolls');
      assert.ok(view.scrollTop > 100, `scrolled by ${view.scrollTop} px`);
      // At the foot of the page PageDown turns to the next page, shown from its top.
      const rendered = (await readState(driver)).rendered;
      for (let i = 0; i < 10 && (await inPage(driver, readView)).page === '1'; i += 1) {
        const from = (await inPage(driver, readView)).scrollTop;
        await keys(driver, Key.PAGE_DOWN);
        await waitFor(
          async () => {
            const v = await inPage(driver, readView);
            return v.scrollTop !== from || v.page !== '1';
          },
          { what: 'PageDown' },
        );
      }
      view = await turnedSince(driver, rendered, 2);
      assert.deepEqual([view.status, view.page, view.scrollTop, view.activeThumbnail], ['Página 2 de 120', '2', 0, 1]);

      // PageUp at the top of a page turns back to the end of the one before.
      view = await turned(driver, () => keys(driver, Key.PAGE_UP), 1);
      assert.deepEqual([view.status, view.page], ['Página 1 de 120', '1']);
      assert.ok(
        Math.abs(view.scrollTop - view.maxScrollTop) <= 1,
        `at the page's end: ${view.scrollTop} of ${view.maxScrollTop}`,
      );

      // Space reads on like PageDown; Shift+Space back.
      view = await turned(driver, () => keys(driver, ' '), 2);
      assert.deepEqual([view.status, view.page], ['Página 2 de 120', '2']);
      view = await turned(driver, () => held(driver, Key.SHIFT, ' '), 1);
      assert.equal(view.status, 'Página 1 de 120');

      view = await turned(driver, () => keys(driver, Key.END), 120);
      assert.deepEqual(
        [view.status, view.page, view.activeThumbnail, view.activeInList],
        ['Página 120 de 120', '120', 119, true],
      );
      view = await turned(driver, () => keys(driver, Key.ARROW_LEFT), 119);
      assert.deepEqual(
        [view.status, view.page, view.activeThumbnail, view.activeInList],
        ['Página 119 de 120', '119', 118, true],
      );
      view = await turned(driver, () => keys(driver, Key.HOME), 1);
      assert.deepEqual(
        [view.status, view.page, view.activeThumbnail, view.activeInList, view.listScrollTop],
        ['Página 1 de 120', '1', 0, true, 0],
      );
      view = await turned(driver, () => keys(driver, Key.ARROW_RIGHT), 2);
      assert.equal(view.status, 'Página 2 de 120');
    });

    test('keys typed into a field stay there', async () => {
      await open(driver, fixtures.manyPages);
      await driver.findElement(By.css('#pageInput')).click();
      await keys(driver, Key.END, Key.PAGE_DOWN, Key.HOME);
      await driver.findElement(By.css('#annotationText')).click();
      await keys(driver, Key.END, ' ', Key.PAGE_DOWN, Key.PAGE_UP, Key.ARROW_LEFT, Key.END, 'Z');
      // The keys have all been handled once the last one has reached the text box.
      await waitFor(() => inPage(driver, () => document.querySelector('#annotationText').value.endsWith('Z')), {
        what: 'the typed text',
      });
      const view = await inPage(driver, readView);
      assert.deepEqual([view.status, view.page, view.scrollTop], ['Documento listo', '1', 0]);
    });

    test('Ctrl+plus, Ctrl+minus and Ctrl+0 zoom and keep the line at the top of the view', async () => {
      await open(driver, fixtures.knownText);
      await inPage(driver, () => document.querySelector('#workspace').scrollTo({ top: 300, behavior: 'instant' }));
      const before = await inPage(driver, readView);
      const atTop = pagePointAt(before, 0, 0).y;
      assert.ok(atTop > 0.1 && atTop < 0.9, `the top of the view is inside the page (${atTop})`);
      for (const [key, zoom] of [
        ['=', '110%'],
        [Key.ADD, '120%'],
        ['-', '110%'],
        ['0', '100%'],
      ]) {
        const view = await turned(driver, () => held(driver, Key.CONTROL, key), 1, `zoom ${zoom}`);
        assert.deepEqual([view.zoom, view.status, view.rendering], [zoom, 'Página 1 de 1', false]);
        const ratio = view.stage.width / before.stage.width;
        assert.ok(Math.abs(ratio - Number.parseInt(zoom, 10) / 100) < 0.01, `${zoom}: page ${ratio} times as wide`);
        const y = pagePointAt(view, 0, 0).y;
        assert.ok(
          Math.abs(y - atTop) * view.stage.height < 2,
          `${zoom}: the top of the view shows ${y} of the page, was ${atTop}`,
        );
      }
    });

    test('Ctrl+wheel zooms around the pointer and does not scroll', async () => {
      await open(driver, fixtures.knownText);
      const target = await driver.findElement(
        By.css(`.pdf-text-target[aria-label="Editar texto: ${knownRuns[1].text}"]`),
      );
      const before = await inPage(driver, readView);
      const pointer = await inPage(
        driver,
        (element) => {
          const r = element.getBoundingClientRect();
          const box = document.querySelector('#workspace').getBoundingClientRect();
          const [clientX, clientY] = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
          return { x: clientX - box.left, y: clientY - box.top, clientX, clientY };
        },
        target,
      );
      const under = pagePointAt(before, pointer.x, pointer.y);
      const rendered = (await readState(driver)).rendered;
      if (engineName === 'chromium') {
        await driver
          .actions()
          .keyDown(Key.CONTROL)
          .scroll(pointer.clientX, pointer.clientY, 0, -200, Origin.VIEWPORT)
          .keyUp(Key.CONTROL)
          .perform();
      } else {
        // WebKit's driver sends wheel actions without the held modifiers: the same event, from
        // the page itself, where the pointer is.
        assert.equal(
          await inPage(
            driver,
            (p) => {
              const wheel = new WheelEvent('wheel', {
                deltaY: -200,
                deltaMode: 0,
                ctrlKey: true,
                clientX: p.clientX,
                clientY: p.clientY,
                bubbles: true,
                cancelable: true,
              });
              document.elementFromPoint(p.clientX, p.clientY).dispatchEvent(wheel);
              return wheel.defaultPrevented;
            },
            pointer,
          ),
          true,
          'the wheel does not scroll',
        );
      }
      const view = await turnedSince(driver, rendered, 1);
      assert.deepEqual([view.status, view.rendering], ['Página 1 de 1', false]);
      assert.ok(Number.parseInt(view.zoom, 10) > 100 && Number.parseInt(view.zoom, 10) <= 200, view.zoom);
      const now = pagePointAt(view, pointer.x, pointer.y);
      assert.ok(
        Math.abs(now.x - under.x) * view.stage.width < 3 && Math.abs(now.y - under.y) * view.stage.height < 3,
        `under the pointer: ${JSON.stringify(now)}, was ${JSON.stringify(under)}`,
      );
      // The same word is still under the pointer.
      assert.ok(
        await inPage(
          driver,
          (p, label) => {
            const r = document.querySelector(`.pdf-text-target[aria-label="${label}"]`).getBoundingClientRect();
            return p.clientX > r.left && p.clientX < r.right && p.clientY > r.top && p.clientY < r.bottom;
          },
          pointer,
          `Editar texto: ${knownRuns[1].text}`,
        ),
      );
    });

    test('text runs are Tab stops only with the text tool; the page list is one stop with arrow keys inside', async () => {
      await open(driver, fixtures.knownText);
      const tabFrom = async (selector, expected, back = false) => {
        await inPage(driver, (s) => document.querySelector(s).focus(), selector);
        const tab = () => (back ? held(driver, Key.SHIFT, Key.TAB) : keys(driver, Key.TAB));
        const reached = await focusAfter(driver, tab, expected);
        // Chromium makes a scrolled box a Tab stop of its own; that is the browser's, not ours.
        return reached === 'workspace' ? focusAfter(driver, tab, expected) : reached;
      };
      assert.equal(
        await tabFrom('#zoomPage', 'annotationText'),
        'annotationText',
        'select tool: past the page to the inspector',
      );
      await clickInView(driver, '[data-tool="text"]');
      assert.equal(await tabFrom('#zoomPage', '0-0'), '0-0', 'text tool: the first run in reading order');
      assert.equal(
        await inPage(driver, () => document.activeElement.getAttribute('aria-label')),
        `Editar texto: ${knownRuns[0].text}`,
      );
      await clickInView(driver, '[data-tool="select"]');
      assert.equal(await tabFrom('#zoomPage', 'annotationText'), 'annotationText', 'back to the select tool');

      await open(driver, fixtures.manyPages);
      assert.equal(await tabFrom('#menuButton', '0'), '0', 'the list is reached on the current page');
      assert.equal(await tabFrom('.page-item[data-page="0"]', 'select'), 'select', 'one Tab leaves the list');
      assert.equal(await tabFrom('[data-tool="select"]', '0', true), '0');
      assert.equal(await focusAfter(driver, () => keys(driver, Key.ARROW_DOWN, Key.ARROW_DOWN), '2'), '2');
      assert.equal(await focusAfter(driver, () => keys(driver, Key.END), '119'), '119');
      const end = await inPage(driver, () => {
        const r = document.activeElement.getBoundingClientRect();
        const list = document.querySelector('#pageList').getBoundingClientRect();
        return {
          visible: r.top >= list.top - 1 && r.bottom <= list.bottom + 1,
          stops: [...document.querySelectorAll('.page-item')].filter((b) => b.tabIndex === 0).length,
        };
      });
      assert.deepEqual(end, { visible: true, stops: 1 });
      const view = await turned(driver, () => keys(driver, Key.ARROW_UP, Key.ENTER), 119);
      assert.deepEqual(
        [view.status, view.page, view.activeThumbnail, view.focus],
        ['Página 119 de 120', '119', 118, '118'],
      );
      assert.equal(await focusAfter(driver, () => keys(driver, Key.HOME), '0'), '0');
      assert.equal(
        (await inPage(driver, readView)).status,
        'Página 119 de 120',
        'moving in the list does not turn the page',
      );
    });

    test('a page with thousands of runs gets buttons for the first 3000 in reading order', async () => {
      await open(driver, manyRunsPath);
      const layer = await waitFor(
        async () => {
          const read = await inPage(driver, () => {
            const buttons = [...document.querySelectorAll('#pdfTextLayer .pdf-text-target')];
            return {
              count: buttons.length,
              first: buttons.slice(0, 3).map((b) => b.getAttribute('aria-label')),
              last: buttons.at(-1)?.getAttribute('aria-label'),
              focusable: buttons.filter((b) => b.tabIndex >= 0).length,
            };
          });
          return read.count === 3000 && read;
        },
        { timeoutMs: 60000, what: 'the run buttons' },
      );
      assert.deepEqual(layer.first, ['Editar texto: r0', 'Editar texto: r1', 'Editar texto: r2']);
      assert.equal(layer.last, 'Editar texto: r2999');
      assert.equal(layer.focusable, 0, 'no Tab stops with the select tool');
      await clickInView(driver, '[data-tool="text"]');
      await waitFor(
        () =>
          inPage(driver, () =>
            [...document.querySelectorAll('#pdfTextLayer .pdf-text-target')].every((b) => b.tabIndex === 0),
          ),
        { what: 'Tab stops with the text tool' },
      );
      await clickInView(driver, '[data-tool="select"]');
    });

    test('the menu keeps the focus until Escape, which gives it back to its button', async () => {
      await open(driver, fixtures.threePages);
      const isOpen = () => inPage(driver, () => document.querySelector('#appMenu').matches(':popover-open'));
      await inPage(driver, () => document.querySelector('#menuButton').focus());
      assert.equal(await focusAfter(driver, () => keys(driver, Key.ENTER), 'printButton'), 'printButton');
      assert.equal(await isOpen(), true);
      const enabled = await inPage(driver, () =>
        [...document.querySelectorAll('#appMenu button')].filter((b) => !b.disabled).map((b) => b.id),
      );
      assert.ok(enabled.length >= 4, enabled.join(', '));
      // Tab goes round the menu's enabled items, and on past the last one to the first again.
      for (const id of [...enabled.slice(1), ...enabled.slice(0, 3)]) {
        assert.equal(await focusAfter(driver, () => keys(driver, Key.TAB), id), id, 'Tab');
      }
      assert.equal(await focusAfter(driver, () => keys(driver, Key.ARROW_UP, Key.ARROW_UP), enabled[0]), enabled[0]);
      assert.equal(
        await focusAfter(driver, () => keys(driver, Key.ARROW_UP), enabled.at(-1)),
        enabled.at(-1),
        'ArrowUp wraps',
      );
      assert.equal(
        await focusAfter(driver, () => held(driver, Key.SHIFT, Key.TAB), enabled.at(-2)),
        enabled.at(-2),
        'Shift+Tab',
      );
      assert.equal(await focusAfter(driver, () => keys(driver, Key.HOME), enabled[0]), enabled[0]);
      assert.equal(await isOpen(), true);
      // Page keys do not turn the page behind the open menu; Escape closes it.
      assert.equal(
        await focusAfter(driver, () => keys(driver, Key.PAGE_DOWN, Key.END, Key.ESCAPE), 'menuButton'),
        'menuButton',
      );
      assert.equal(await isOpen(), false);
      assert.deepEqual(
        [(await inPage(driver, readView)).status, (await inPage(driver, readView)).page],
        ['Documento listo', '1'],
      );
    });

    test('the page list follows the page on show without jumping when it is in view already', async () => {
      await open(driver, fixtures.manyPages);
      const go = async (page) => {
        const view = await turned(driver, () => typePage(driver, page), page);
        assert.equal(view.status, `Página ${page} de 120`);
        return view;
      };
      let view = await go(5);
      assert.deepEqual([view.activeThumbnail, view.activeInList], [4, true]);
      const scrolled = view.listScrollTop;
      view = await go(4);
      assert.deepEqual([view.activeThumbnail, view.activeInList, view.listScrollTop], [3, true, scrolled], 'no jump');
      view = await go(90);
      assert.deepEqual([view.activeThumbnail, view.activeInList], [89, true]);
      // A thumbnail brought into view is drawn.
      await waitFor(
        () => inPage(driver, () => document.querySelector('.page-item[data-page="89"] canvas').width !== 100),
        { timeoutMs: 60000, what: 'the thumbnail of page 90 to be drawn' },
      );
    });

    test(`a document of ${HUGE_PAGE_COUNT.toLocaleString('en')} pages keeps a small page list that still works`, async () => {
      await open(driver, hugePath);
      const list = () =>
        inPage(driver, () => {
          const pageList = document.querySelector('#pageList');
          const items = [...pageList.querySelectorAll('.page-item')];
          return {
            items: items.length,
            elements: pageList.querySelectorAll('*').length,
            scrollHeight: pageList.scrollHeight,
            rowHeight: items[1].getBoundingClientRect().top - items[0].getBoundingClientRect().top,
            labels: items.map((item) => item.querySelector('span').textContent),
          };
        });
      let shown = await list();
      assert.equal((await inPage(driver, readView)).status, 'Documento listo');
      assert.ok(
        shown.items <= 20 && shown.elements <= 3 * 20 + 1,
        `${shown.items} thumbnails, ${shown.elements} elements`,
      );
      assert.ok(
        Math.abs(shown.scrollHeight - HUGE_PAGE_COUNT * shown.rowHeight) < 2 * shown.rowHeight,
        `scrollbar for every page: ${shown.scrollHeight} px for rows of ${shown.rowHeight} px`,
      );
      const view = await turned(driver, () => keys(driver, Key.END), HUGE_PAGE_COUNT);
      assert.deepEqual(
        [view.status, view.page, view.activeThumbnail, view.activeInList],
        [`Página ${HUGE_PAGE_COUNT} de ${HUGE_PAGE_COUNT}`, String(HUGE_PAGE_COUNT), HUGE_PAGE_COUNT - 1, true],
      );
      shown = await list();
      assert.ok(shown.items <= 20, `${shown.items} thumbnails at the end`);
      assert.equal(shown.labels.at(-1), String(HUGE_PAGE_COUNT));
      // Scrolled by hand to the middle, the rows there are made.
      await inPage(driver, () => {
        const l = document.querySelector('#pageList');
        l.scrollTop = l.scrollHeight / 2;
      });
      await waitFor(async () => (await list()).labels.includes('50000'), { what: 'the middle rows' });
      // The list's one Tab stop is still the current page, and arrows move from it.
      await inPage(driver, () => document.querySelector('#menuButton').focus());
      const last = String(HUGE_PAGE_COUNT - 1);
      assert.equal(await focusAfter(driver, () => keys(driver, Key.TAB), last), last);
      const up = String(HUGE_PAGE_COUNT - 3);
      assert.equal(await focusAfter(driver, () => keys(driver, Key.ARROW_UP, Key.ARROW_UP), up), up);
      assert.equal(await focusAfter(driver, () => keys(driver, Key.HOME), '0'), '0');
      shown = await list();
      assert.ok(shown.items <= 21, `${shown.items} thumbnails`);
      assert.equal(shown.labels[0], '01');
    });
  });
}

// How alike two darkness grids are (Pearson correlation).
function correlation(a, b) {
  const mean = (v) => v.reduce((s, x) => s + x, 0) / v.length;
  const [ma, mb] = [mean(a), mean(b)];
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < a.length; i += 1) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) ** 2;
    bb += (b[i] - mb) ** 2;
  }
  return ab / Math.sqrt(aa * bb);
}

describe('thumbnails of scans', needsCorpus, () => {
  let engine;
  before(async () => {
    engine = await startEditor('shell');
  });
  after(async () => engine?.stop());

  test('the page on show gives its own thumbnail, a reduced copy of its drawing', async () => {
    const { driver } = engine;
    await open(driver, corpusFile(47));
    for (const page of [1, 5]) {
      if (page !== 1) {
        const view = await turned(driver, () => typePage(driver, page), page);
        assert.equal(view.status, `Página ${page} de 6`);
      }
      const grids = await waitFor(
        () =>
          inPage(
            driver,
            (index) => {
              const thumbnail = document.querySelector(`.page-item[data-page="${index}"] canvas`);
              if (!thumbnail || thumbnail.width === 100) return null;
              // Mean darkness of an 8 × 8 grid of cells over a canvas.
              const toGrid = (canvas, cells = 8) => {
                const { width, height } = canvas;
                const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
                const sums = new Array(cells * cells).fill(0);
                const counts = new Array(cells * cells).fill(0);
                for (let y = 0; y < height; y += 1) {
                  for (let x = 0; x < width; x += 1) {
                    const i = 4 * (y * width + x);
                    const cell = Math.floor((y * cells) / height) * cells + Math.floor((x * cells) / width);
                    sums[cell] += 765 - (data[i] + data[i + 1] + data[i + 2]);
                    counts[cell] += 1;
                  }
                }
                return sums.map((sum, cell) => sum / counts[cell]);
              };
              const main = document.querySelector('#pdfCanvas');
              return {
                thumbnail: toGrid(thumbnail),
                main: toGrid(main),
                aspect: [thumbnail.width / thumbnail.height, main.width / main.height],
              };
            },
            page - 1,
          ),
        { timeoutMs: 60000, what: `the thumbnail of page ${page}` },
      );
      assert.ok(Math.abs(grids.aspect[0] - grids.aspect[1]) < 0.02, `page ${page}: proportions ${grids.aspect}`);
      const match = correlation(grids.thumbnail, grids.main);
      assert.ok(match > 0.9, `page ${page}: the thumbnail looks like the page (correlation ${match.toFixed(3)})`);
    }
  });
});
