// Finding, selecting and copying text, in both real engines: a word with and without its accent
// in a 206-page real document (count, moving through the matches, the mark over the word), a
// paragraph selected with the pointer and copied in reading order, a word by double-click, and a
// selection turned into a highlight that follows its lines, kept in the library and in the copy.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PDFDocument, StandardFonts, degrees } from '@cantoo/pdf-lib';
import { By, Key, Origin } from 'selenium-webdriver';
import { corpusFile } from './corpus-harness.mjs';
import { SHOWN, afterSave, openDocument, readState, waitForState } from './editor-page.mjs';
import {
  appOrigin,
  inPage,
  makeProfile,
  needsCorpus,
  serveWebOutput,
  startChromium,
  startShell,
  waitFor,
  waitForEditorReady,
} from './harness.mjs';

const work = mkdtempSync(join(tmpdir(), 'folvo-find-'));
after(() => rmSync(work, { recursive: true, force: true }));

// A paragraph of three lines, drawn bottom line first, so that the content's order is not the
// reading order.
const PARAGRAPH = ['Primera línea del párrafo', 'segunda línea con acción', 'y la tercera termina aquí.'];
async function paragraphFile(rotation = 0) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const page = pdf.addPage([612, 792]);
  page.setRotation(degrees(rotation));
  for (let i = PARAGRAPH.length - 1; i >= 0; i -= 1) {
    page.drawText(PARAGRAPH[i], { x: 72, y: 700 - i * 20, size: 14, font });
  }
  page.drawText('Pie de página aparte', { x: 72, y: 100, size: 10, font });
  const path = join(work, `parrafo-${rotation}.pdf`);
  writeFileSync(path, await pdf.save());
  return path;
}
const paragraphPath = await paragraphFile();
// The same page turned a quarter clockwise by its /Rotate: its lines run down the screen.
const turnedParagraphPath = await paragraphFile(90);

const engines = {
  shell: async () => {
    const profile = makeProfile();
    const seam = mkdtempSync(join(work, 'dialogs-'));
    const shell = await startShell(profile, { extraEnv: { FOLVO_TEST_DIALOGS: seam } });
    return {
      driver: shell.driver,
      url: `${appOrigin}/editor/`,
      // Saves through the save dialog, answered with a path; gives that path.
      async save() {
        const target = join(work, `shell-${Date.now()}.pdf`);
        writeFileSync(join(seam, 'answers'), `${JSON.stringify(target)}\n`);
        await shell.driver.findElement(By.css('#saveButton')).click();
        return target;
      },
      async stop() {
        await shell.quit();
        profile.remove();
      },
    };
  },
  chromium: async () => {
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
      async save() {
        for (const name of readdirSync(downloads)) rmSync(join(downloads, name));
        await browser.driver.findElement(By.css('#saveButton')).click();
        await waitFor(
          () => {
            const names = readdirSync(downloads);
            return names.length === 1 && !names[0].endsWith('.crdownload');
          },
          { what: 'the downloaded copy', timeoutMs: 60000 },
        );
        return join(downloads, readdirSync(downloads)[0]);
      },
      async stop() {
        await browser.quit();
        await server.close();
      },
    };
  },
};

// What the find bar and its marks show, in one moment of the page.
function readFind() {
  const data = document.documentElement.dataset;
  const bar = document.querySelector('#findBar');
  const current = document.querySelector('#findLayer .find-match.current');
  const box = current?.getBoundingClientRect();
  const view = document.querySelector('#workspace').getBoundingClientRect();
  return {
    open: !bar.hidden,
    focused: document.activeElement?.id ?? null,
    count: document.querySelector('#findCount').textContent,
    total: Number(data.findTotal ?? -1),
    ordinal: Number(data.findOrdinal ?? -1),
    done: data.findDone === 'true',
    shown: Number(data.findShown ?? 0),
    page: Number(data.page),
    renderedPage: Number(data.renderedPage),
    marks: document.querySelectorAll('#findLayer .find-match').length,
    current: box ? { left: box.left, top: box.top, right: box.right, bottom: box.bottom } : null,
    inView: box
      ? box.top >= view.top && box.bottom <= view.bottom && box.left >= view.left && box.right <= view.right
      : false,
  };
}

// The text runs of the selectable layer that contain `word`, with their boxes on screen.
function runsWith(word) {
  return [...document.querySelectorAll('#textSelectLayer span')]
    .filter((span) => span.textContent.includes(word))
    .map((span) => {
      const box = span.getBoundingClientRect();
      return { text: span.textContent, left: box.left, top: box.top, right: box.right, bottom: box.bottom };
    });
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// Keys pressed with a modifier held (a chord typed by sendKeys loses the modifier in Chromium).
const held = (driver, modifier, ...sequence) =>
  driver
    .actions()
    .keyDown(modifier)
    .sendKeys(...sequence)
    .keyUp(modifier)
    .perform();

// Types `query` over the field's text and waits until its search has read the whole document and
// shown its first match (when it has one).
async function search(driver, query) {
  const before = await inPage(driver, readFind);
  const field = driver.findElement(By.css('#findField'));
  await inPage(driver, () => document.querySelector('#findField').select());
  await field.sendKeys(query);
  return waitFor(
    async () => {
      const now = await inPage(driver, readFind);
      const value = await field.getAttribute('value');
      const shown = now.total === 0 || (now.shown > before.shown && now.current && now.page === now.renderedPage);
      return value === query && now.done && shown && now;
    },
    { what: `the search for ${query}`, timeoutMs: 120000 },
  );
}

// Presses a key (with `modifier`, or none) and waits until the match `ordinal` is the current one,
// on show and marked.
async function moveTo(driver, press, ordinal) {
  const before = await inPage(driver, readFind);
  await press();
  return waitFor(
    async () => {
      const now = await inPage(driver, readFind);
      return now.ordinal === ordinal && now.shown > before.shown && now.current && now.page === now.renderedPage && now;
    },
    { what: `match ${ordinal}`, timeoutMs: 60000 },
  );
}

// Selects from the start of `from` to the end of `to` (runs of the selectable layer, by their
// text) by dragging with the real pointer.
async function dragSelect(driver, from, to) {
  const [start] = await inPage(driver, runsWith, from);
  const [end] = await inPage(driver, runsWith, to);
  assert.ok(start && end, `runs ${from} and ${to} are in the text layer`);
  // Viewport coordinates are the page's client coordinates (the page does not scroll itself).
  const point = (x, y) => ({ origin: Origin.VIEWPORT, x: Math.round(x), y: Math.round(y) });
  const startPoint = point(start.left + 1, (start.top + start.bottom) / 2);
  const endPoint = point(end.right - 1, (end.top + end.bottom) / 2);
  await driver
    .actions()
    .move(startPoint)
    .press()
    .move({ ...endPoint, duration: 200 })
    .release()
    .perform();
}

for (const engineName of ['shell', 'chromium']) {
  describe(`find, select and copy in ${engineName}`, () => {
    let engine;
    let driver;

    before(async () => {
      engine = await engines[engineName]();
      driver = engine.driver;
      await driver.get(engine.url);
      await waitForEditorReady(driver);
    });
    after(async () => engine?.stop());

    test(
      'a word is found with and without its accent in a 206-page document; Enter, Shift+Enter and F3 move through the matches',
      needsCorpus,
      async () => {
        const { outcome } = await openDocument(driver, corpusFile(44));
        assert.equal(outcome, SHOWN);
        await inPage(driver, () => document.activeElement?.blur());
        await held(driver, Key.CONTROL, 'f');
        await waitFor(async () => (await inPage(driver, readFind)).focused === 'findField', { what: 'the find field' });

        const accented = await search(driver, 'Español');
        assert.equal(accented.total, 1, `one "Español" in the booklet (${accented.count})`);
        assert.equal(accented.count, '1 de 1');
        const plain = await search(driver, 'espanol');
        assert.deepEqual([plain.total, plain.count, plain.page], [1, '1 de 1', accented.page]);
        assert.ok(plain.page > 0, 'the match is past the first page, which the view turned to');
        // The mark is over the word, and in view.
        const runs = await inPage(driver, runsWith, 'Español');
        assert.ok(plain.inView, 'the current match is scrolled into view');
        assert.ok(
          runs.some((run) => overlaps(run, plain.current)),
          `the mark ${JSON.stringify(plain.current)} lies over the word ${JSON.stringify(runs)}`,
        );

        // A word on many pages, searched from the first page: counted over the whole document,
        // moved through in order.
        await inPage(driver, () => {
          const field = document.querySelector('#pageInput');
          field.value = '1';
          field.dispatchEvent(new Event('change'));
        });
        await waitForState(driver, (st) => st.page === 0 && st.renderedPage === 0 && !st.busy, { what: 'page 1' });
        const many = await search(driver, 'REFUND');
        assert.ok(many.total > 5, `"refund" is found many times (${many.total})`);
        assert.equal(many.count, `1 de ${many.total}`);
        assert.ok(many.marks >= 1);
        const second = await moveTo(driver, () => driver.findElement(By.css('#findField')).sendKeys(Key.ENTER), 2);
        assert.equal(second.count, `2 de ${many.total}`);
        assert.ok(second.page >= many.page, 'the second match is on the same page or later');
        const back = await moveTo(driver, () => held(driver, Key.SHIFT, Key.ENTER), 1);
        assert.equal(back.page, many.page);
        assert.ok(back.inView, 'the first match is in view again');
        // F3 from the page (the field not focused) moves on; Shift+F3 before the first wraps to the last.
        await inPage(driver, () => document.activeElement?.blur());
        await moveTo(driver, () => driver.actions().sendKeys(Key.F3).perform(), 2);
        await moveTo(driver, () => held(driver, Key.SHIFT, Key.F3), 1);
        const last = await moveTo(driver, () => held(driver, Key.SHIFT, Key.F3), many.total);
        assert.equal(last.count, `${many.total} de ${many.total}`);
        assert.ok(last.page >= second.page);

        const none = await search(driver, 'zzqqxx');
        assert.deepEqual([none.total, none.count, none.marks], [0, 'Sin resultados', 0]);

        // Escape closes the bar and takes the marks away; the tool keys were never taken by it.
        await search(driver, 'refund');
        await driver.findElement(By.css('#findField')).sendKeys(Key.ESCAPE);
        await waitFor(async () => !(await inPage(driver, readFind)).open, { what: 'the bar to close' });
        const closed = await inPage(driver, readFind);
        assert.equal(closed.marks, 0);
        assert.equal(await inPage(driver, () => document.querySelector('#canvasStage').dataset.tool), 'select');
      },
    );

    test('a paragraph dragged over is selected and copied in reading order; a double-click selects a word', async () => {
      const { outcome } = await openDocument(driver, paragraphPath);
      assert.equal(outcome, SHOWN);
      await waitFor(async () => (await inPage(driver, runsWith, 'Primera')).length === 1, {
        what: 'the selectable text',
      });
      await dragSelect(driver, 'Primera', 'tercera');
      const selected = await inPage(driver, () => document.getSelection().toString());
      for (const line of PARAGRAPH)
        assert.ok(selected.replace(/\s+/g, ' ').includes(line.replace(/\.$/, '')), `${line} in ${selected}`);
      assert.ok(!selected.includes('Pie'), 'the footnote is not selected');

      // A copy gives the lines in reading order, one per line.
      const copied = await inPage(driver, () => {
        const data = new DataTransfer();
        const event = new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true });
        document.querySelector('#textSelectLayer span').dispatchEvent(event);
        return { text: data.getData('text/plain'), handled: event.defaultPrevented };
      });
      assert.deepEqual(copied, { text: PARAGRAPH.join('\n'), handled: true });
      // Ctrl+C is the page's copy while text is selected: the key is not taken by the edits.
      const keyState = await inPage(driver, () => {
        const event = new KeyboardEvent('keydown', { key: 'c', ctrlKey: true, bubbles: true, cancelable: true });
        document.body.dispatchEvent(event);
        return event.defaultPrevented;
      });
      assert.equal(keyState, false);

      const [word] = await inPage(driver, runsWith, 'segunda');
      await driver
        .actions()
        .move({ origin: Origin.VIEWPORT, x: Math.round(word.left + 12), y: Math.round((word.top + word.bottom) / 2) })
        .doubleClick()
        .perform();
      await waitFor(async () => (await inPage(driver, () => document.getSelection().toString().trim())) === 'segunda', {
        what: 'the double-clicked word to be selected',
      });
      // A triple click selects a line, and only it (on another line: clicks on the same spot would
      // go on counting from the double click).
      const [third] = await inPage(driver, runsWith, 'tercera');
      await driver
        .actions()
        .move({
          origin: Origin.VIEWPORT,
          x: Math.round(third.left + 12),
          y: Math.round((third.top + third.bottom) / 2),
        })
        .click()
        .click()
        .click()
        .perform();
      await waitFor(
        async () =>
          (await inPage(driver, () => document.getSelection().toString().replace(/\s+/g, ' ').trim())) === PARAGRAPH[2],
        { what: 'the triple-clicked line to be selected' },
      );
    });

    test('on a turned page a triple click selects one line, and its highlight lies over that line', async () => {
      const { outcome } = await openDocument(driver, turnedParagraphPath);
      assert.equal(outcome, SHOWN);
      await waitFor(async () => (await inPage(driver, runsWith, 'segunda')).length === 1, {
        what: 'the selectable text',
      });
      const [word] = await inPage(driver, runsWith, 'segunda');
      assert.ok(
        word.bottom - word.top > word.right - word.left,
        `the line runs down the screen: ${JSON.stringify(word)}`,
      );
      await driver
        .actions()
        .move({ origin: Origin.VIEWPORT, x: Math.round((word.left + word.right) / 2), y: Math.round(word.top + 12) })
        .click()
        .click()
        .click()
        .perform();
      await waitFor(
        async () =>
          (await inPage(driver, () => document.getSelection().toString().replace(/\s+/g, ' ').trim())) === PARAGRAPH[1],
        { what: 'the triple-clicked line, and only it, to be selected' },
      );
      const button = driver.findElement(By.css('#highlightSelectionButton'));
      await waitFor(async () => button.isEnabled(), { what: 'the highlight control to be enabled' });
      await button.click();
      await waitForState(driver, (s) => s.edits === 1, { what: 'the highlight edit' });
      const lines = await inPage(driver, () =>
        [...document.querySelectorAll('#annotationLayer .highlight-line')].map((line) => {
          const box = line.getBoundingClientRect();
          return { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
        }),
      );
      const [first] = await inPage(driver, runsWith, 'Primera');
      const [third] = await inPage(driver, runsWith, 'tercera');
      assert.equal(lines.length, 1, 'one box for the one line');
      assert.ok(overlaps(lines[0], word), `the box lies over its line: ${JSON.stringify([lines[0], word])}`);
      assert.ok(!overlaps(lines[0], first) && !overlaps(lines[0], third), 'and not over its neighbours');
    });

    test('"Resaltar selección" highlights the selected lines as one step, kept in the library and the saved copy', async () => {
      const { outcome } = await openDocument(driver, paragraphPath);
      assert.equal(outcome, SHOWN);
      await waitFor(async () => (await inPage(driver, runsWith, 'segunda')).length === 1, {
        what: 'the selectable text',
      });
      await dragSelect(driver, 'segunda', 'tercera');
      const beforeState = await readState(driver);
      const button = driver.findElement(By.css('#highlightSelectionButton'));
      await waitFor(async () => button.isEnabled(), { what: 'the highlight control to be enabled' });
      await button.click();
      const state = await waitForState(
        driver,
        (s) => s.edits === beforeState.edits + 1 && s.undo === beforeState.undo + 1,
        {
          what: 'the highlight edit',
        },
      );
      assert.equal(state.edits, 1);
      const lines = await inPage(driver, () =>
        [...document.querySelectorAll('#annotationLayer .highlight-line')].map((line) => {
          const box = line.getBoundingClientRect();
          return { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
        }),
      );
      assert.equal(lines.length, 2, 'one box per selected line');
      const [second] = await inPage(driver, runsWith, 'segunda');
      const [third] = await inPage(driver, runsWith, 'tercera');
      assert.ok(overlaps(lines[0], second) && overlaps(lines[1], third), 'each box lies over its line');
      assert.ok(lines[0].bottom <= third.top + 2, 'the boxes do not run into the next line');
      assert.equal(await button.isEnabled(), false, 'the selection is used up');

      // Stored: the page loaded again restores the document with its highlight's line boxes.
      await waitForState(driver, (st) => st.document && st.snapshots > 0 && !st.snapshotPending, {
        what: 'the snapshot with the highlight',
      });
      await driver.navigate().refresh();
      await waitForEditorReady(driver, { timeoutMs: 60000 });
      await waitFor(
        async () =>
          (await inPage(driver, () => document.querySelectorAll('#annotationLayer .highlight-line').length)) === 2,
        { what: 'the restored highlight', timeoutMs: 60000 },
      );

      // Saved: the copy draws one highlight box per line.
      let path = null;
      const saved = await afterSave(
        driver,
        async () => {
          path = await engine.save();
        },
        { what: 'the save' },
      );
      assert.equal(saved.saveOutcome, 'saved');
      await waitFor(() => existsSync(path), { what: 'the saved copy' });
      assert.equal(highlightBoxesIn(path), 2);
    });
  });
}

// The number of highlight boxes pdf-lib drew in a written copy: its fill colour is set once per box.
function highlightBoxesIn(path) {
  const expanded = join(work, `expanded-${Date.now()}.pdf`);
  execFileSync('qpdf', ['--qdf', '--object-streams=disable', path, expanded]);
  const text = readFileSync(expanded, 'latin1');
  return (text.match(/\b1 0\.82 0\.18 rg\b/g) ?? []).length;
}
