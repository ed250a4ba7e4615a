// Typing on the page, with real pointer and keyboard input in both real engines: a new text box
// of two lines, styled, moved by dragging, undone and redone; a run retyped in place (Enter keeps,
// Escape drops); a double-click retypes one word; a narrow window without the side panel still
// retypes, and a save pressed right after the last key keeps it. Saved copies are read back with
// poppler.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key, Origin } from 'selenium-webdriver';
import { editedCopyName } from '../../web/editor/core/texts.js';
import { words } from '../web/flatten-reader.mjs';
import { SHOWN, afterSave, openDocument, waitForState } from './editor-page.mjs';
import { writeFixtures } from './fixtures.mjs';
import { inPage, setViewport, startEditor, startEditorWithDialogs, waitFor } from './harness.mjs';

const fixtures = await writeFixtures();
const work = mkdtempSync(join(tmpdir(), 'folvo-typing-'));
after(() => {
  rmSync(fixtures.folder, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
});

// The overlay, the field on the page and the controls, read in one go.
function readTyping() {
  const $ = (selector) => document.querySelector(selector);
  const field = $('#inPlaceField');
  const stage = $('#canvasStage').getBoundingClientRect();
  const boxOf = (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left - stage.left, top: r.top - stage.top, width: r.width, height: r.height };
  };
  return {
    items: [...document.querySelectorAll('#annotationLayer .annotation')].map((b) => ({
      kind: ['replacement', 'text', 'highlight'].find((k) => b.classList.contains(k)),
      text: b.textContent,
      pending: b.classList.contains('pending'),
      weight: getComputedStyle(b).fontWeight,
      box: boxOf(b),
    })),
    field: field && {
      value: field.value,
      focused: document.activeElement === field,
      fontPx: Number.parseFloat(getComputedStyle(field).fontSize),
      box: boxOf(field),
    },
    stage: { width: stage.width, height: stage.height },
    changes: $('#changeCount').textContent,
    undo: Number(document.documentElement.dataset.undo ?? 0),
    status: $('#statusText').textContent,
    inspectorShown: getComputedStyle($('.inspector')).display !== 'none',
  };
}

const near = (actual, expected, what, tolerance = 2) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} vs ${expected}`);

// Each engine with a way to save the copy to a known path: the shell's save dialog answered by
// the test, Chromium's download folder.
async function startTypingEngine(engineName) {
  if (engineName === 'shell') {
    const engine = await startEditorWithDialogs();
    return {
      driver: engine.driver,
      // The next save dialog answers `name` in the work folder.
      saveTo(name) {
        const path = join(work, `shell-${Date.now()}-${name}`);
        writeFileSync(join(engine.seam, 'answers'), `${JSON.stringify(path)}\n`);
        return path;
      },
      stop: () => engine.stop(),
    };
  }
  const engine = await startEditor('chromium');
  const downloads = mkdtempSync(join(work, 'downloads-'));
  await engine.driver.sendDevToolsCommand('Browser.setDownloadBehavior', {
    behavior: 'allow',
    downloadPath: downloads,
  });
  return {
    driver: engine.driver,
    saveTo(name) {
      for (const file of readdirSync(downloads)) rmSync(join(downloads, file));
      return join(downloads, name);
    },
    stop: () => engine.stop(),
  };
}

for (const engineName of ['shell', 'chromium']) {
  describe(`typing on the page in ${engineName}`, () => {
    let engine;
    let driver;
    const state = () => inPage(driver, readTyping);
    const keys = async (...sequence) => {
      const actions = driver.actions();
      for (const step of sequence) {
        if (Array.isArray(step)) {
          const [modifiers, key] = step;
          for (const m of modifiers) actions.keyDown(m);
          actions.sendKeys(key);
          for (const m of [...modifiers].reverse()) actions.keyUp(m);
        } else {
          actions.sendKeys(step);
        }
      }
      await actions.perform();
    };
    const blur = () => inPage(driver, () => document.activeElement?.blur());
    // The window point at fractions of the stage, in CSS pixels.
    const stagePoint = (fx, fy) =>
      inPage(
        driver,
        (px, py) => {
          const r = document.querySelector('#canvasStage').getBoundingClientRect();
          return { x: Math.round(r.left + px * r.width), y: Math.round(r.top + py * r.height) };
        },
        fx,
        fy,
      );
    const runPoint = (text, fx) =>
      inPage(
        driver,
        (label, f) => {
          const r = document.querySelector(`.pdf-text-target[aria-label="${label}"]`).getBoundingClientRect();
          return { x: Math.round(r.left + f * r.width), y: Math.round(r.top + r.height / 2) };
        },
        `Editar texto: ${text}`,
        fx,
      );
    const pointer = (point) => driver.actions().move({ origin: Origin.VIEWPORT, x: point.x, y: point.y });
    const open = async (path) => {
      const { outcome } = await openDocument(driver, path);
      assert.equal(outcome, SHOWN);
    };
    // Saves the copy (`act` starts the save) and gives its path once it is whole on disk.
    const saveCopy = async (act) => {
      const path = engine.saveTo(editedCopyName(basename(fixtures.knownText)));
      const saved = await afterSave(driver, act);
      assert.equal(saved.saveOutcome, 'saved', JSON.stringify(saved));
      await waitFor(() => existsSync(path) && readdirSync(dirname(path)).every((n) => !n.endsWith('.crdownload')), {
        what: `the copy at ${path}`,
        timeoutMs: 30000,
      });
      return path;
    };
    const pdfText = (path) => execFileSync('pdftotext', [path, '-'], { encoding: 'utf8' });

    before(async () => {
      engine = await startTypingEngine(engineName);
      driver = engine.driver;
    });
    after(async () => engine?.stop());

    test('a new text box of two lines, bold, moved by dragging; each is one step to undo and redo', async () => {
      await open(fixtures.knownText);
      await driver.findElement(By.css('[data-tool="text"]')).click();
      // Away from every run: the box starts where the click was, with the field focused.
      const at = await stagePoint(0.15, 0.45);
      await pointer(at).click().perform();
      let s = await state();
      assert.deepEqual([s.field?.value, s.field?.focused, s.items.length], ['', true, 0]);
      await keys('Línea uno', Key.ENTER, 'Línea dos');
      await driver.findElement(By.css('.typing-bar [data-typing="bold"]')).click();
      assert.equal((await state()).field.focused, true, 'the style bar leaves the focus in the field');
      await keys([[Key.CONTROL], Key.ENTER]);
      s = await state();
      assert.equal(s.field, null);
      assert.deepEqual(
        s.items.map((i) => [i.kind, i.text, i.weight]),
        [['text', 'Línea uno\nLínea dos', '700']],
      );
      assert.deepEqual([s.changes, s.undo], ['1', 1]);
      const placed = s.items[0].box;
      near(placed.left, at.x - (await stagePoint(0, 0)).x, 'the box starts at the click', 3);

      // Dragged with the select tool, 80 px right and 60 px down.
      await blur();
      await keys('v');
      const grab = {
        x: Math.round(at.x + placed.width / 2),
        y: Math.round((await stagePoint(0, 0)).y + placed.top + 6),
      };
      let drag = pointer(grab).press();
      for (let step = 1; step <= 4; step += 1) drag = drag.move({ origin: Origin.POINTER, x: 20, y: 15, duration: 10 });
      await drag.release().perform();
      s = await state();
      near(s.items[0].box.left - placed.left, 80, 'moved right');
      near(s.items[0].box.top - placed.top, 60, 'moved down');
      assert.deepEqual([s.changes, s.undo, s.status], ['1', 2, 'Texto movido · guarda una copia']);
      const moved = s.items[0].box;
      const movedStage = s.stage;

      // Undo: back where it was typed, then gone; redo: back, then moved again.
      await blur();
      const steps = [
        [[Key.CONTROL], 'z', placed],
        [[Key.CONTROL], 'z', null],
        [[Key.CONTROL], 'y', placed],
        [[Key.CONTROL], 'y', moved],
      ];
      for (const [modifiers, key, box] of steps) {
        await keys([modifiers, key]);
        s = await state();
        if (box === null) assert.deepEqual(s.items, [], `after ${key}`);
        else {
          assert.equal(s.items[0]?.text, 'Línea uno\nLínea dos', `after ${key}`);
          near(s.items[0].box.left, box.left, `left after ${key}`);
          near(s.items[0].box.top, box.top, `top after ${key}`);
        }
      }

      // The copy has both lines, in bold Helvetica, one line apart, at the moved place.
      const path = await saveCopy(() => keys([[Key.CONTROL], 's']));
      assert.match(execFileSync('pdffonts', [path], { encoding: 'utf8' }), /^Helvetica-Bold\s/m);
      const lines = words(path, 1).filter((w) => w.text === 'Línea');
      assert.equal(lines.length, 2, JSON.stringify(words(path, 1)));
      const size = 18;
      near(lines[1].yMax - lines[0].yMax, 1.2 * size, 'one line apart', 0.5);
      near(lines[0].xMin, ((moved.left + 1) / s.stage.width) * 612, 'at the moved place', 4);

      // The library's revision holds the box with its look: reopened, it is where it was left.
      await waitForState(driver, (p) => p.snapshots > 0 && !p.snapshotPending, { what: 'the revision' });
      await driver.navigate().refresh();
      await waitForState(driver, (p) => p.ready && p.rendered > 0 && p.renderedPage === p.page && p.edits === 1, {
        what: 'the document reopened from the library',
      });
      s = await state();
      assert.deepEqual(
        s.items.map((i) => [i.kind, i.text, i.weight]),
        [['text', 'Línea uno\nLínea dos', '700']],
      );
      // The window's layout may differ after the reload: compared as shares of the page.
      const share = (box, stage) => [box.left / stage.width, box.top / stage.height];
      const [was, is] = [share(moved, movedStage), share(s.items[0].box, s.stage)];
      near(is[0], was[0], 'reopened where it was moved, across', 0.005);
      near(is[1], was[1], 'reopened where it was moved, down', 0.005);
    });

    test('a run retyped in place: the field has its size and place, Enter keeps it, Escape drops it', async () => {
      await open(fixtures.knownText);
      await driver.findElement(By.css('[data-tool="text"]')).click();
      await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Importe total"]')).click();
      let s = await state();
      const run = await inPage(driver, () => {
        const stage = document.querySelector('#canvasStage').getBoundingClientRect();
        const r = document
          .querySelector('.pdf-text-target[aria-label="Editar texto: Importe total"]')
          .getBoundingClientRect();
        return { left: r.left - stage.left, width: r.width };
      });
      assert.deepEqual([s.field.value, s.field.focused, s.changes], ['Importe total', true, '0']);
      near(s.field.fontPx, (16 * s.stage.height) / 792, 'the run size on screen', 0.5);
      near(s.field.box.left, run.left, 'over the run', 3);
      assert.ok(s.field.box.width >= run.width - 1, `${s.field.box.width} covers ${run.width}`);

      await keys([[Key.CONTROL], 'a'], 'Total: 1.250 €', Key.ENTER);
      s = await state();
      assert.equal(s.field, null);
      assert.deepEqual(
        s.items.map((i) => [i.kind, i.text, i.pending]),
        [['replacement', 'Total: 1.250 €', false]],
      );
      assert.deepEqual([s.changes, s.undo, s.status], ['1', 1, 'Texto modificado · guarda una copia']);

      // Another run: what is typed and then dropped with Escape changes nothing.
      await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Factura 2026"]')).click();
      await keys(' XYZ', Key.ESCAPE);
      s = await state();
      assert.equal(s.field, null);
      assert.ok(!s.items.some((i) => i.text.includes('XYZ')), JSON.stringify(s.items));
      assert.deepEqual([s.changes, s.undo, s.status], ['1', 1, 'Edición cancelada']);

      // Typing that paused went into the edits already; Escape still takes all of it back and
      // leaves no step.
      await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Factura 2026"]')).click();
      await keys(' pausa');
      await waitFor(async () => (await state()).items.some((i) => i.text === 'Factura 2026 pausa' && !i.pending), {
        what: 'the paused typing in the edits',
      });
      assert.equal((await state()).field?.focused, true, 'the field stays open through the pause');
      await keys(Key.ESCAPE);
      s = await state();
      assert.ok(!s.items.some((i) => i.text.includes('pausa')), JSON.stringify(s.items));
      assert.deepEqual([s.changes, s.undo], ['1', 1]);

      // One undo takes the whole retyping back.
      await blur();
      await keys([[Key.CONTROL], 'z']);
      s = await state();
      assert.ok(!s.items.some((i) => i.text === 'Total: 1.250 €'), JSON.stringify(s.items));
      assert.equal(s.changes, '0');
    });

    test('a double-click on a word retypes only that word', async () => {
      await open(fixtures.knownText);
      await driver.findElement(By.css('[data-tool="text"]')).click();
      // In "total", the run's second word.
      const point = await runPoint('Importe total', 0.8);
      await pointer(point).doubleClick().perform();
      let s = await state();
      assert.equal(s.field?.value, 'total');
      const runBox = await inPage(driver, () => {
        const stage = document.querySelector('#canvasStage').getBoundingClientRect();
        const r = document
          .querySelector('.pdf-text-target[aria-label="Editar texto: Importe total"]')
          .getBoundingClientRect();
        return { left: r.left - stage.left, right: r.right - stage.left };
      });
      await keys([[Key.CONTROL], 'a'], 'final', Key.ENTER);
      s = await state();
      assert.deepEqual(
        s.items.map((i) => [i.kind, i.text, i.pending]),
        [['replacement', 'final', false]],
      );
      // Its cover is the word's part of the run: right of the first word, within the run.
      const box = s.items[0].box;
      const middle = (runBox.left + runBox.right) / 2;
      assert.ok(box.left > middle - 10 && box.left < runBox.right, `${box.left} in ${JSON.stringify(runBox)}`);
      assert.ok(box.width < (runBox.right - runBox.left) * 0.6, `${box.width} narrower than the run`);

      const path = await saveCopy(() => keys([[Key.CONTROL], 's']));
      const text = pdfText(path);
      assert.match(text, /final/);
      assert.match(text, /Importe/);
    });

    test('in a narrow window without the side panel a run is still retyped, and a save right after the last key keeps it', async () => {
      await open(fixtures.knownText);
      try {
        await setViewport(driver, 820, 700);
        assert.equal((await state()).inspectorShown, false);
        await driver.findElement(By.css('[data-tool="text"]')).click();
        await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Firma"]')).click();
        assert.equal((await state()).field?.focused, true);
        // The save follows the last key at once: no Enter, no pause.
        await keys(' y sello del cliente');
        const path = await saveCopy(() => keys([[Key.CONTROL], 's']));
        assert.match(pdfText(path), /Firma y sello del cliente/);
        // What was typed is an edit now, whether the field is still open or not.
        assert.equal((await state()).changes, '1');
        if ((await state()).field) await keys(Key.ENTER);
        assert.deepEqual(
          (await state()).items.map((i) => i.text),
          ['Firma y sello del cliente'],
        );
      } finally {
        await setViewport(driver, 1280, 820);
      }
    });
  });
}
