// Moving through a document as in any reader, in both real engines: the "Índice" panel (a tree by
// mouse and keyboard, following the page), internal links to a page and a place on it, web links
// only after a confirmation that shows the address (the shell's own question, answered through
// the dialog seam; a page dialog in a browser), links that keep out of the editing tools' way,
// the wheel turning pages at a page's edge, fitting the width or the whole page, and the window's
// title naming the file.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PDFDocument, PDFHexString, PDFName, PDFNull, PDFString, StandardFonts } from '@cantoo/pdf-lib';
import { By, Key, Origin } from 'selenium-webdriver';
import { corpusFile } from './corpus-harness.mjs';
import { writeFixtures } from './fixtures.mjs';
import { SHOWN, afterRender, openDocument, readState, waitForState } from './editor-page.mjs';
import { inPage, needsCorpus, startEditor, startEditorWithDialogs, waitFor } from './harness.mjs';

const WEB_ADDRESS = 'https://example.org/informe?parte=2';

// Four pages ("Hoja 1" to "Hoja 4") with an outline of every kind of destination and, on the
// first page, a named link, an explicit one, a web link, a script link (which no engine may
// offer to open) and a "next page" action.
async function linkedDocument() {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const pages = [1, 2, 3, 4].map((n) => {
    const page = pdf.addPage([612, 792]);
    page.drawText(`Hoja ${n}`, { x: 72, y: 720, size: 30, font });
    return page;
  });
  const ctx = pdf.context;
  const dest = (index, kind, ...numbers) =>
    ctx.obj([pages[index].ref, PDFName.of(kind), ...numbers.map((n) => (n === null ? PDFNull : n))]);

  // Named destinations.
  const names = ctx.obj({ Names: [PDFString.of('cap2'), dest(1, 'XYZ', 72, 500, null)] });
  pdf.catalog.set(PDFName.of('Names'), ctx.obj({ Dests: ctx.register(names) }));

  // The outline: Portada, Capítulo 2 (open, with Sección 2.1), Final.
  const outlines = ctx.nextRef();
  const refs = [ctx.nextRef(), ctx.nextRef(), ctx.nextRef(), ctx.nextRef()];
  const [cover, chapter, section, last] = refs;
  const entry = (title, parent, extra) => ctx.obj({ Title: PDFHexString.fromText(title), Parent: parent, ...extra });
  ctx.assign(cover, entry('Portada', outlines, { Next: chapter, Dest: dest(0, 'Fit') }));
  ctx.assign(
    chapter,
    entry('Capítulo 2', outlines, {
      Prev: cover,
      Next: last,
      First: section,
      Last: section,
      Count: 1,
      Dest: PDFString.of('cap2'),
    }),
  );
  ctx.assign(section, entry('Sección 2.1', chapter, { Dest: dest(2, 'FitH', 700) }));
  ctx.assign(last, entry('Final', outlines, { Prev: chapter, Dest: dest(3, 'XYZ', null, 600, null) }));
  ctx.assign(outlines, ctx.obj({ Type: 'Outlines', First: cover, Last: last, Count: 4 }));
  pdf.catalog.set(PDFName.of('Outlines'), outlines);

  const link = (rect, extra) =>
    ctx.register(ctx.obj({ Type: 'Annot', Subtype: 'Link', Rect: rect, Border: [0, 0, 0], ...extra }));
  pages[0].node.set(
    PDFName.of('Annots'),
    ctx.obj([
      link([72, 600, 300, 640], { Dest: PDFString.of('cap2') }),
      link([72, 520, 300, 560], { A: ctx.obj({ S: 'GoTo', D: dest(3, 'XYZ', 0, 600, null) }) }),
      link([72, 440, 300, 480], { A: ctx.obj({ S: 'URI', URI: PDFString.of(WEB_ADDRESS) }) }),
      link([72, 360, 300, 400], { A: ctx.obj({ S: 'URI', URI: PDFString.of('javascript:alert(1)') }) }),
      link([72, 280, 300, 320], { A: ctx.obj({ S: 'Named', N: 'NextPage' }) }),
    ]),
  );
  return pdf.save();
}

const folder = mkdtempSync(join(tmpdir(), 'folvo-links-'));
const linkedPath = join(folder, 'enlaces.pdf');
writeFileSync(linkedPath, await linkedDocument());
const fixtures = await writeFixtures();
after(() => {
  rmSync(folder, { recursive: true, force: true });
  rmSync(fixtures.folder, { recursive: true, force: true });
});

// Where the view is: the page on show, the zoom, the page's box in the workspace's content and
// the scroll offsets, and the outline's and the link layer's state.
function readView() {
  const $ = (selector) => document.querySelector(selector);
  const workspace = $('#workspace');
  const stage = $('#canvasStage').getBoundingClientRect();
  const box = workspace.getBoundingClientRect();
  const links = $('#pdfLinkLayer');
  return {
    page: Number(document.documentElement.dataset.page),
    zoom: $('#zoomValue').textContent,
    title: document.title,
    scrollTop: workspace.scrollTop,
    maxScrollTop: workspace.scrollHeight - workspace.clientHeight,
    clientWidth: workspace.clientWidth,
    clientHeight: workspace.clientHeight,
    stage: {
      top: stage.top - box.top - workspace.clientTop + workspace.scrollTop,
      width: stage.width,
      height: stage.height,
    },
    outline: $('#outlinePanel')?.dataset.outline ?? null,
    current: $('#outlineTree [aria-current="true"] .outline-title')?.textContent ?? null,
    linksPage: links?.dataset.page === undefined ? null : Number(links.dataset.page),
    links: links ? Number(links.dataset.links) : null,
  };
}

const view = (driver) => inPage(driver, readView);

// Types the first page's number into the page field and waits until it is drawn with its links.
async function backToFirstPage(driver) {
  await afterRender(
    driver,
    () =>
      inPage(driver, () => {
        const field = document.querySelector('#pageInput');
        field.value = '1';
        field.dispatchEvent(new Event('change'));
      }),
    { page: 0 },
  );
  await waitFor(async () => (await view(driver)).linksPage === 0, { what: 'the links of page 1 again' });
}

// The view once the page on show is `index` and drawn, with its links in place.
async function settledOn(driver, act, index, what) {
  await afterRender(driver, act, { page: index, what, timeoutMs: 60000 });
  return waitFor(
    async () => {
      const now = await view(driver);
      return now.linksPage === index && now;
    },
    { what: `the links of page ${index + 1}`, timeoutMs: 20000 },
  );
}

// The page point `fraction` (from the page's top) is near the top of the view, where a
// destination's place goes (24 px below it), unless the view cannot scroll that far.
function assertPlaceAtTop(now, fraction, what) {
  const wanted = Math.max(0, Math.min(now.maxScrollTop, now.stage.top + fraction * now.stage.height - 24));
  assert.ok(Math.abs(now.scrollTop - wanted) < 3, `${what}: scrolled to ${now.scrollTop}, wanted ${wanted}`);
}

const linkArea = (driver, index) => driver.findElements(By.css('#pdfLinkLayer .pdf-link')).then((all) => all[index]);
const outlineRow = (driver, title) =>
  driver.findElement(By.xpath(`//*[@id="outlineTree"]//*[@class="outline-title" and text()="${title}"]/..`));

async function open(driver, path, name) {
  const { outcome } = await openDocument(driver, path);
  assert.equal(outcome, SHOWN, `opening ${name}`);
  return waitFor(
    async () => {
      const now = await view(driver);
      return now.linksPage === 0 && now;
    },
    { what: 'the links of the first page', timeoutMs: 20000 },
  );
}

function windowsNamed(title) {
  return new Promise((done) => {
    execFile('xdotool', ['search', '--name', `^${title}$`], (error, stdout) =>
      done(error ? [] : stdout.trim().split('\n').filter(Boolean)),
    );
  });
}

for (const engineName of ['shell', 'chromium']) {
  describe(`outline and links in ${engineName}`, () => {
    let engine;
    let driver;
    // The shell's questions as the dialog seam recorded them (none in a browser).
    let questions = () => [];
    let answerNext = async () => {};

    before(async () => {
      if (engineName === 'shell') {
        engine = await startEditorWithDialogs();
        answerNext = (answer, selector) => engine.answerNext(answer, selector);
        questions = () => {
          try {
            return readFileSync(join(engine.seam, 'requests'), 'utf8').trim().split('\n').map(JSON.parse);
          } catch {
            return [];
          }
        };
      } else {
        engine = await startEditor('chromium');
      }
      driver = engine.driver;
    });
    after(async () => engine?.stop());

    test('the outline is a tree that goes to its destinations, by mouse and keyboard, and follows the page', async () => {
      let now = await open(driver, linkedPath, 'enlaces.pdf');
      assert.equal(now.outline, 'shown');
      assert.equal(now.title, 'enlaces.pdf — FolvoPDF');
      if (engineName === 'shell') {
        // The window's own title follows the page's.
        await waitFor(async () => (await windowsNamed('enlaces.pdf — FolvoPDF')).length > 0, {
          what: 'the window titled after the file',
        });
      }
      const tree = await inPage(driver, () =>
        [...document.querySelectorAll('#outlineTree [role="treeitem"]')].map((item) => [
          item.querySelector('.outline-title').textContent,
          item.getAttribute('aria-level'),
          item.getAttribute('aria-expanded'),
        ]),
      );
      assert.deepEqual(tree, [
        ['Portada', '1', null],
        ['Capítulo 2', '1', 'true'],
        ['Sección 2.1', '2', null],
        ['Final', '1', null],
      ]);
      await waitFor(async () => (await view(driver)).current === 'Portada', { what: 'the first entry marked' });

      // A click: the last page, at its place (XYZ, the top at 600 of 792).
      now = await settledOn(driver, () => outlineRow(driver, 'Final').click(), 3, 'the entry "Final"');
      assertPlaceAtTop(now, (792 - 600) / 792, 'Final');
      assert.equal(now.zoom, '100%');
      await waitFor(async () => (await view(driver)).current === 'Final', { what: 'the entry of page 4 marked' });

      // The keyboard: up to "Sección 2.1" (FitH: the page's width fills the view).
      await driver.actions().sendKeys(Key.ARROW_UP).perform();
      await waitFor(() => inPage(driver, () => document.activeElement.textContent === 'Sección 2.1'), {
        what: 'the focus on "Sección 2.1"',
      });
      now = await settledOn(driver, () => driver.actions().sendKeys(Key.ENTER).perform(), 2, '"Sección 2.1"');
      assert.ok(Math.abs(now.stage.width - (now.clientWidth - 64)) < 3, `fits the width: ${JSON.stringify(now)}`);
      assert.notEqual(now.zoom, '100%');
      assertPlaceAtTop(now, (792 - 700) / 792, 'Sección 2.1');

      // Left goes to the parent, Left again closes it, Right opens it; none turns the page.
      await driver.actions().sendKeys(Key.ARROW_LEFT).perform();
      await waitFor(() => inPage(driver, () => document.activeElement.textContent === 'Capítulo 2'), {
        what: 'the focus on the parent',
      });
      await driver.actions().sendKeys(Key.ARROW_LEFT).perform();
      const closed = () =>
        inPage(driver, () => {
          const item = document.querySelector('#outlineTree [role="treeitem"][aria-expanded]');
          return [item.getAttribute('aria-expanded'), item.querySelector('[role="group"]').hidden];
        });
      await waitFor(async () => (await closed())[0] === 'false', { what: 'the entry closed' });
      assert.deepEqual(await closed(), ['false', true]);
      // Closed, its child's page marks the parent.
      assert.equal((await view(driver)).current, 'Capítulo 2');
      await driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
      await waitFor(async () => (await closed())[0] === 'true', { what: 'the entry opened' });
      assert.equal((await readState(driver)).page, 2);
    });

    test(
      'a real outline of 579 entries: nested, closed entries open, an entry deep inside goes to its page',
      needsCorpus,
      async () => {
        // Corpus 44: tax instructions of 206 pages; "Private Delivery Services" is four levels deep
        // and goes to page 6.
        const { outcome } = await openDocument(driver, corpusFile(44), { timeoutMs: 120000 });
        assert.equal(outcome, SHOWN);
        await waitFor(async () => (await view(driver)).outline === 'shown', { what: 'the outline', timeoutMs: 30000 });
        const shape = await inPage(driver, () => {
          const items = [...document.querySelectorAll('#outlineTree [role="treeitem"]')];
          return {
            entries: items.length,
            top: items.filter((item) => item.getAttribute('aria-level') === '1').length,
            deepest: Math.max(...items.map((item) => Number(item.getAttribute('aria-level')))),
          };
        });
        assert.deepEqual([shape.entries, shape.top], [579, 10]);
        assert.ok(shape.deepest >= 4, `nested ${shape.deepest} deep`);
        const title = 'Private Delivery Services';
        // Its closed ancestors are opened with their toggles, outermost first.
        const closed = await inPage(
          driver,
          (wanted) => {
            const label = [...document.querySelectorAll('#outlineTree .outline-title')].find(
              (l) => l.textContent === wanted,
            );
            const chain = [];
            for (
              let item = label.closest('[role="treeitem"]').parentElement.closest('[role="treeitem"]');
              item;
              item = item.parentElement.closest('[role="treeitem"]')
            ) {
              if (item.getAttribute('aria-expanded') === 'false') chain.unshift(item.dataset.entry);
            }
            return chain;
          },
          title,
        );
        for (const entry of closed) {
          await driver.findElement(By.css(`[data-entry="${entry}"] > .outline-row > .outline-twisty`)).click();
        }
        await settledOn(driver, () => outlineRow(driver, title).click(), 5, title);
        await waitFor(async () => (await view(driver)).current === title, {
          what: 'the entry marked once the pages of all entries are known',
          timeoutMs: 60000,
        });
      },
    );

    test('internal links go to their page and place; links keep out of the editing tools', async () => {
      let now = await open(driver, linkedPath, 'enlaces.pdf');
      // The script link is no link at all.
      assert.equal(now.links, 4);
      now = await settledOn(driver, async () => (await linkArea(driver, 0)).click(), 1, 'the named link');
      assertPlaceAtTop(now, (792 - 500) / 792, 'named link');
      // Back to the first page through the field, then the explicit link.
      await backToFirstPage(driver);
      now = await settledOn(driver, async () => (await linkArea(driver, 1)).click(), 3, 'the explicit link');
      assertPlaceAtTop(now, (792 - 600) / 792, 'explicit link');
      await backToFirstPage(driver);
      await settledOn(driver, async () => (await linkArea(driver, 3)).click(), 1, 'the next page action');

      // With the highlight tool a click on a link makes a highlight and stays on the page.
      await backToFirstPage(driver);
      const spot = await inPage(driver, () => {
        const r = document.querySelector('#pdfLinkLayer .pdf-link').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      });
      await driver.findElement(By.css('[data-action="tool"][data-tool="highlight"]')).click();
      const edits = (await readState(driver)).edits;
      await driver.actions().move({ x: spot.x, y: spot.y, origin: Origin.VIEWPORT }).click().perform();
      const state = await waitForState(driver, (s) => s.edits === edits + 1, { what: 'the highlight' });
      assert.equal(state.page, 0);
      assert.equal(
        await inPage(driver, () => getComputedStyle(document.querySelector('#pdfLinkLayer')).display),
        'none',
      );
      await driver.findElement(By.css('[data-action="tool"][data-tool="select"]')).click();
    });

    test('a web link asks first, showing the address; cancelling opens nothing', async () => {
      await open(driver, linkedPath, 'enlaces.pdf');
      const handles = (await driver.getAllWindowHandles()).length;
      if (engineName === 'shell') {
        const asked = questions().length;
        await answerNext(null, '#pdfLinkLayer .pdf-link[data-url]');
        const recorded = questions();
        assert.equal(recorded.length, asked + 1);
        assert.deepEqual(recorded.at(-1), { link: WEB_ADDRESS });
        // The shell asked: the page shows no question of its own.
        assert.equal(await inPage(driver, () => document.querySelector('#linkDialog')?.open ?? false), false);
      } else {
        await driver.findElement(By.css('#pdfLinkLayer .pdf-link[data-url]')).click();
        await waitFor(() => inPage(driver, () => document.querySelector('#linkDialog')?.open === true), {
          what: 'the question',
        });
        assert.deepEqual(
          await inPage(driver, () => [
            document.querySelector('#linkDialogTitle').textContent,
            document.querySelector('#linkAddress').textContent,
            document.activeElement.id,
          ]),
          ['Abrir enlace', WEB_ADDRESS, 'linkCancel'],
        );
        await driver.findElement(By.css('#linkCancel')).click();
        await waitFor(() => inPage(driver, () => document.querySelector('#linkDialog').open === false), {
          what: 'the question closed',
        });
      }
      assert.equal((await driver.getAllWindowHandles()).length, handles, 'no window was opened');
      assert.equal((await readState(driver)).page, 0);
    });

    test('the wheel at the bottom of a page goes on to the next, at the top back to the previous one', async () => {
      await open(driver, fixtures.threePages, 'threePages.pdf');
      let now = await view(driver);
      assert.ok(now.maxScrollTop > 50, 'the page is taller than the view');
      await inPage(driver, () => {
        const workspace = document.querySelector('#workspace');
        workspace.scrollTo({ top: workspace.scrollHeight, behavior: 'instant' });
      });
      const centre = await inPage(driver, () => {
        const r = document.querySelector('#workspace').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      });
      const wheel = (deltaY) => driver.actions().scroll(centre.x, centre.y, 0, deltaY, Origin.VIEWPORT).perform();
      now = await settledOn(driver, () => wheel(200), 1, 'the next page');
      assert.equal(now.scrollTop, 0, 'the next page shows its top');
      now = await settledOn(driver, () => wheel(-200), 0, 'the previous page');
      assert.ok(Math.abs(now.scrollTop - now.maxScrollTop) < 3, 'the previous page shows its end');
    });

    test('zoom to the width and to the whole page', async () => {
      await open(driver, fixtures.threePages, 'threePages.pdf');
      let now = await settledOn(driver, () => driver.findElement(By.css('#zoomWidth')).click(), 0, 'fit width');
      assert.ok(Math.abs(now.stage.width - (now.clientWidth - 64)) < 3, `width: ${JSON.stringify(now)}`);
      now = await settledOn(driver, () => driver.findElement(By.css('#zoomPage')).click(), 0, 'whole page');
      assert.ok(Math.abs(now.stage.height - (now.clientHeight - 64)) < 3, `page: ${JSON.stringify(now)}`);
      assert.equal(now.maxScrollTop, 0, 'the whole page is in view');
      assert.equal(now.title, 'threePages.pdf — FolvoPDF');
      // The same by the keys: Ctrl+2 fits the width, Ctrl+3 the whole page.
      const zoomKey = (key) => () => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
      now = await settledOn(driver, zoomKey('2'), 0, 'fit width by Ctrl+2');
      assert.ok(Math.abs(now.stage.width - (now.clientWidth - 64)) < 3, `Ctrl+2: ${JSON.stringify(now)}`);
      now = await settledOn(driver, zoomKey('3'), 0, 'whole page by Ctrl+3');
      assert.ok(Math.abs(now.stage.height - (now.clientHeight - 64)) < 3, `Ctrl+3: ${JSON.stringify(now)}`);
    });
  });
}
