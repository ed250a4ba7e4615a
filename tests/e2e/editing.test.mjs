// Editing as a user does it, with real pointer and keyboard input, in both real engines: picking
// and retyping a run, the inspector, highlights, freehand strokes, copy and paste, undo, redo and
// deletion by key, and how each shows on the overlay and the controls.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { By, Key, Origin } from 'selenium-webdriver';
import { writeFixtures } from './fixtures.mjs';
import { afterRender, chooseMenuItem, openDocument, SHOWN } from './editor-page.mjs';
import { inPage, startEditor, waitFor } from './harness.mjs';

// The overlay and the controls, read in one go. Boxes are in percent of the layer.
function readEdits() {
  const $ = (selector) => document.querySelector(selector);
  const percent = (value) => (value ? Number.parseFloat(value) : null);
  const toast = $('#toast');
  return {
    items: [...document.querySelectorAll('#annotationLayer .annotation')].map((b) => ({
      kind: ['replacement', 'text', 'highlight'].find((k) => b.classList.contains(k)),
      selected: b.classList.contains('selected'),
      pending: b.classList.contains('pending'),
      text: b.textContent,
      color: b.style.getPropertyValue('--annotation-color'),
      fontPx: Number.parseFloat(b.style.fontSize) || null,
      left: percent(b.style.left),
      top: percent(b.style.top),
      width: percent(b.style.width),
      height: percent(b.style.height),
    })),
    strokes: [...document.querySelectorAll('#annotationLayer .annotation-strokes polyline')].map((line) => ({
      points: line.getAttribute('points').split(' ').length,
      color: line.getAttribute('stroke'),
      selected: line.classList.contains('selected'),
    })),
    changes: $('#changeCount').textContent,
    undoDisabled: $('#undoButton').disabled,
    status: $('#statusText').textContent,
    toast: toast.hidden ? null : toast.textContent,
    tool: $('#canvasStage').dataset.tool,
    toolHelp: $('#toolHelp').textContent,
    inspector: {
      text: $('#annotationText').value,
      size: $('#fontSize').value,
      readout: $('#fontSizeValue').textContent,
    },
    focused: document.activeElement?.id || document.activeElement?.tagName,
  };
}

// Opens a file through the hidden file input and waits until it is on show.
async function openByInput(driver, path) {
  const { outcome, state } = await openDocument(driver, path);
  assert.deepEqual([outcome, state.status], [SHOWN, 'Documento listo']);
}

const fixtures = await writeFixtures();
after(() => rmSync(fixtures.folder, { recursive: true, force: true }));

for (const engineName of ['shell', 'chromium']) {
  describe(`editing in ${engineName}`, () => {
    let engine;
    let driver;
    const state = () => inPage(driver, readEdits);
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
    // Moves the focus off every field, as a click on the page's chrome would.
    const blur = () =>
      inPage(driver, () => {
        document.activeElement?.blur();
      });
    const stageSize = () =>
      inPage(driver, () => {
        const r = document.querySelector('#canvasStage').getBoundingClientRect();
        return { width: r.width, height: r.height };
      });
    // A click at a point of the window, in CSS pixels.
    const clickAt = ({ x, y }) =>
      driver
        .actions()
        .move({ origin: Origin.VIEWPORT, x: Math.round(x), y: Math.round(y) })
        .click()
        .perform();
    // The window point at (fx, fy), fractions of the stage's size from its top-left corner,
    // scrolled into view first.
    const stagePoint = (fx, fy) =>
      inPage(
        driver,
        (px, py) => {
          const workspace = document.querySelector('#workspace');
          const point = () => {
            const r = document.querySelector('#canvasStage').getBoundingClientRect();
            return { x: Math.round(r.left + px * r.width), y: Math.round(r.top + py * r.height) };
          };
          const w = workspace.getBoundingClientRect();
          const p = point();
          if (p.y < w.top + 20 || p.y > w.bottom - 20)
            workspace.scrollBy({ top: p.y - (w.top + w.height / 2), behavior: 'instant' });
          return point();
        },
        fx,
        fy,
      );
    const clickStage = async (fx, fy) => {
      const point = await stagePoint(fx, fy);
      await clickAt(point);
      return point;
    };
    const shownBox = (selector) =>
      inPage(
        driver,
        (sel) => {
          const r = document.querySelector(sel).getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
        },
        selector,
      );
    const near = (actual, expected, what) =>
      assert.ok(Math.abs(actual - expected) < 1.5, `${what}: ${actual} vs ${expected}`);

    before(async () => {
      engine = await startEditor(engineName);
      driver = engine.driver;
    });

    after(async () => engine?.stop());

    test('a full pass: retype a run, size and colour, highlight, draw, delete, undo and redo', async () => {
      await openByInput(driver, fixtures.knownText);
      await blur();
      await keys('t');
      assert.equal((await state()).tool, 'text');

      // Pick a run and retype it in the field over it; Enter ends the field.
      await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Importe total"]')).click();
      let s = await state();
      assert.deepEqual(
        [s.items.length, s.items[0].pending, s.changes, s.undoDisabled, s.focused, s.inspector.text],
        [1, true, '0', true, 'inPlaceField', 'Importe total'],
      );
      await keys([[Key.CONTROL], 'a'], 'Total: 1.250 €', Key.ENTER);
      s = await state();
      assert.deepEqual(
        s.items.map((i) => [i.kind, i.text, i.pending, i.selected]),
        [['replacement', 'Total: 1.250 €', false, true]],
      );
      assert.equal(s.status, 'Texto modificado · guarda una copia');
      assert.equal(s.changes, '1');
      assert.equal(s.inspector.text, 'Total: 1.250 €');
      // A tool letter typed in the field is text, not a tool change.
      assert.equal(s.tool, 'text');

      // Size: the readout first, then the record; the overlay's font grows with it.
      const fontBefore = s.items[0].fontPx;
      await driver.findElement(By.css('#fontSize')).sendKeys(Key.ARROW_RIGHT, Key.ARROW_RIGHT);
      s = await state();
      assert.equal(s.inspector.readout, '18 pt');
      assert.ok(Math.abs(s.items[0].fontPx / fontBefore - 18 / 16) < 0.01, `${s.items[0].fontPx} vs ${fontBefore}`);

      // Colour.
      await driver.findElement(By.css('#inkColor option[value="#b42318"]')).click();
      await waitFor(async () => (await state()).items[0].color === '#b42318', { what: 'the colour on the overlay' });

      // A highlight in the open: 150 × 24 CSS pixels from the click.
      await driver.findElement(By.css('button[data-tool="highlight"]')).click();
      const clicked = await clickStage(0.2, 0.5);
      s = await state();
      assert.ok(s.items.find((i) => i.kind === 'highlight').selected);
      const shown = await shownBox('#annotationLayer .annotation.highlight');
      near(shown.left, clicked.x, 'left edge at the click');
      near((shown.top + shown.bottom) / 2, clicked.y, 'centred on the click');
      near(shown.width, 150, 'width');
      near(shown.height, 24, 'height');
      assert.deepEqual([s.changes, s.status], ['2', 'Cambio añadido · guarda una copia para conservarlo']);

      // A freehand stroke with a real drag; it is selected after it ends and Delete removes it.
      await driver.findElement(By.css('button[data-tool="draw"]')).click();
      await driver.findElement(By.css('#inkColor option[value="#17243d"]')).click();
      const start = await stagePoint(0.2, 0.7);
      let drag = driver.actions().move({ origin: Origin.VIEWPORT, x: start.x, y: start.y }).press();
      for (let step = 1; step <= 5; step += 1) {
        drag = drag.move({ origin: Origin.POINTER, x: 20, y: -10, duration: 10 });
      }
      await drag.release().perform();
      s = await state();
      assert.equal(s.strokes.length, 1);
      assert.equal(s.strokes[0].color, '#17243d');
      assert.ok(s.strokes[0].points >= 3, `${s.strokes[0].points} points`);
      assert.deepEqual([s.changes, s.status], ['3', 'Cambio añadido · guarda una copia para conservarlo']);
      await blur();
      await keys(Key.DELETE);
      s = await state();
      assert.deepEqual([s.strokes.length, s.changes, s.status], [0, '2', 'Anotación eliminada']);

      // A tap with the draw tool leaves no stroke.
      await clickStage(0.5, 0.8);
      assert.deepEqual([(await state()).strokes.length, (await state()).changes], [0, '2']);

      // Undo takes back the latest change, whatever it was: the deleted stroke comes back; redo
      // deletes it again; Ctrl+Y with nothing undone does nothing.
      await keys([[Key.CONTROL], 'z']);
      s = await state();
      assert.deepEqual(
        [s.items.map((i) => i.kind), s.strokes.length, s.changes, s.status],
        [['replacement', 'highlight'], 1, '3', 'Último cambio deshecho'],
      );
      await keys([[Key.CONTROL, Key.SHIFT], 'z']);
      s = await state();
      assert.deepEqual(
        [s.items.map((i) => i.kind), s.strokes.length, s.changes, s.status],
        [['replacement', 'highlight'], 0, '2', 'Cambio rehecho'],
      );
      await keys([[Key.CONTROL], 'y']);
      assert.equal((await state()).changes, '2');

      // Undo down to nothing: the stroke, the highlight, the colour, the size and the text go
      // back in turn; the run shows its own text again and undo turns off.
      for (let presses = 0; presses < 12 && !(await state()).undoDisabled; presses += 1) {
        await driver.findElement(By.css('#undoButton')).click();
      }
      s = await state();
      assert.deepEqual(
        [s.items.map((i) => [i.kind, i.text, i.pending]), s.strokes.length, s.changes, s.undoDisabled],
        [[['replacement', 'Importe total', true]], 0, '0', true],
      );
      // Redo after a new edit has nothing to bring back.
      await driver.findElement(By.css('button[data-tool="highlight"]')).click();
      await clickStage(0.5, 0.2);
      await blur();
      await keys([[Key.CONTROL], 'y']);
      s = await state();
      assert.deepEqual([s.items.map((i) => i.kind), s.changes], [['replacement', 'highlight'], '1']);
    });

    test('copy and paste: a highlight lands 12 units right and down, on the page on show', async () => {
      await openByInput(driver, fixtures.threePages);
      await driver.findElement(By.css('button[data-tool="highlight"]')).click();
      await clickStage(0.3, 0.3);
      await blur();
      await keys([[Key.CONTROL], 'c']);
      assert.equal((await state()).status, 'Elemento copiado · pulsa Ctrl+V para pegarlo');
      await keys([[Key.CONTROL], 'v'], [[Key.CONTROL], 'v']);
      let s = await state();
      assert.equal(s.status, 'Elemento pegado · guarda una copia para conservarlo');
      const [original, first, second] = s.items;
      // 12 units of a 612 × 792 page, in percent of the layer.
      assert.ok(Math.abs(first.left - original.left - (12 / 612) * 100) < 0.01, `${first.left} vs ${original.left}`);
      assert.ok(Math.abs(first.top - original.top - (12 / 792) * 100) < 0.01, `${first.top} vs ${original.top}`);
      assert.deepEqual([second.left, second.top], [first.left, first.top]);
      assert.deepEqual([s.items.filter((i) => i.selected).length, s.items[2].selected, s.changes], [1, true, '3']);

      // After turning the page, the paste goes to the new page.
      await afterRender(driver, () => driver.findElement(By.css('#nextPage')).click(), { page: 1, what: 'page 2' });
      assert.deepEqual([(await state()).status, (await state()).items.length], ['Página 2 de 3', 0]);
      await blur();
      await keys([[Key.CONTROL], 'v']);
      s = await state();
      assert.deepEqual([s.items.length, s.items[0].left, s.changes], [1, first.left, '4']);
    });

    test('a run picked but never changed is duplicated as text by copy and paste; a click beside the text drops it', async () => {
      await openByInput(driver, fixtures.knownText);
      await driver.findElement(By.css('button[data-tool="text"]')).click();
      await driver.findElement(By.css('.pdf-text-target[aria-label="Editar texto: Firma"]')).click();
      // Enter without a change ends the field; the run stays picked.
      await keys(Key.ENTER);
      // The replacement's own box lies above the run: clicking it selects it and leaves the fields.
      await driver.findElement(By.css('#annotationLayer .annotation.replacement')).click();
      assert.equal((await state()).status, 'Anotación seleccionada · pulsa Supr para eliminar');
      await keys([[Key.CONTROL], 'c'], [[Key.CONTROL], 'v']);
      let s = await state();
      assert.deepEqual(
        s.items.map((i) => [i.kind, i.text, i.pending]),
        [
          ['replacement', 'Firma', true],
          ['text', 'Firma', false],
        ],
      );
      assert.equal(s.changes, '1');
      // Selecting the pasted text (the text tool opens it in the field on the page) fills the
      // inspector; retyping it there changes only the copy.
      await driver.findElement(By.css('#annotationLayer .annotation.text')).click();
      assert.deepEqual([(await state()).inspector.text, (await state()).inspector.size], ['Firma', '40']);
      await driver.findElement(By.css('#annotationText')).sendKeys(' y sello');
      s = await state();
      assert.deepEqual(
        s.items.map((i) => i.text),
        ['Firma', 'Firma y sello'],
      );
      assert.equal(s.status, 'Texto actualizado · guarda una copia');

      // Select the replacement again by the corner that the pasted copy leaves free, then click
      // beside the text: the pending replacement goes, the pasted text stays.
      const corner = await shownBox('#annotationLayer .annotation.replacement');
      await clickAt({ x: corner.left + 3, y: corner.top + 3 });
      assert.ok((await state()).items[0].selected);
      await clickStage(0.9, 0.05);
      s = await state();
      // Only the selected pending replacement is dropped by a click beside the text.
      assert.deepEqual(
        s.items.map((i) => i.kind),
        ['text'],
      );
      assert.equal(s.status, 'Haz clic directamente sobre el texto que quieras editar');
    });

    test('a highlight made at 200 % is half as large on the page; clicks on a turned page land under the pointer', async () => {
      await openByInput(driver, fixtures.knownText);
      // Each step's render is waited for: a later step would stop an earlier one's.
      const zoom = () => inPage(driver, () => document.querySelector('#zoomValue').textContent);
      for (let step = 0; step < 10 && (await zoom()) !== '200%'; step += 1) {
        await afterRender(driver, () => driver.findElement(By.css('#zoomIn')).click(), {
          page: 0,
          what: 'a zoom step',
        });
      }
      assert.deepEqual([await zoom(), (await state()).status], ['200%', 'Página 1 de 1']);
      await driver.findElement(By.css('button[data-tool="highlight"]')).click();
      const clicked = await clickStage(0.25, 0.5);
      const zoomed = await shownBox('#annotationLayer .annotation.highlight');
      near(zoomed.left, clicked.x, 'left edge at the click');
      near((zoomed.top + zoomed.bottom) / 2, clicked.y, 'centred on the click');
      // 150 px of a page drawn twice as wide cover half the share of the page.
      const { width } = await stageSize();
      const highlight = (await state()).items[0];
      assert.ok(Math.abs((highlight.width / 100) * width - 150) < 0.5, `${highlight.width}% of ${width}px`);

      // On a page turned by 90°, the highlight's box on screen starts where the click was.
      await openByInput(driver, fixtures.rotated);
      await driver.findElement(By.css('button[data-tool="highlight"]')).click();
      const turnedClick = await clickStage(0.5, 0.3);
      const shown = await shownBox('#annotationLayer .annotation.highlight');
      // Turned clockwise, the box runs downwards from the click, 150 px long and 24 px wide,
      // centred on it across.
      near(shown.top, turnedClick.y, 'starts at the click');
      near((shown.left + shown.right) / 2, turnedClick.x, 'centred on the click');
      near(shown.height, 150, 'length');
      near(shown.width, 24, 'width');
    });

    test('a drawn stroke is picked again by a click on or near its line in the select tool', async () => {
      await openByInput(driver, fixtures.knownText);
      await driver.findElement(By.css('button[data-tool="draw"]')).click();
      // A straight stroke, 20 px right and 10 px up at each of five steps.
      const start = await stagePoint(0.3, 0.5);
      let drag = driver.actions().move({ origin: Origin.VIEWPORT, x: start.x, y: start.y }).press();
      for (let step = 1; step <= 5; step += 1)
        drag = drag.move({ origin: Origin.POINTER, x: 20, y: -10, duration: 10 });
      await drag.release().perform();
      await blur();
      await keys('v');
      let s = await state();
      assert.deepEqual([s.tool, s.strokes.length, s.strokes[0].selected], ['select', 1, false]);

      // 35 px off the line: nothing is picked.
      await clickAt({ x: start.x + 50, y: start.y + 15 });
      assert.equal((await state()).strokes[0].selected, false);
      // About 3 px beside the line, between its second and third points.
      await clickAt({ x: start.x + 31, y: start.y - 12 });
      s = await state();
      assert.deepEqual([s.strokes[0].selected, s.status], [true, 'Anotación seleccionada · pulsa Supr para eliminar']);
      // A click on the page away from it clears the selection; one on the line picks it again.
      await clickAt({ x: start.x - 40, y: start.y - 30 });
      assert.equal((await state()).strokes[0].selected, false);
      await clickAt({ x: start.x + 80, y: start.y - 40 });
      assert.equal((await state()).strokes[0].selected, true);

      await keys(Key.DELETE);
      s = await state();
      assert.deepEqual([s.strokes.length, s.changes, s.status], [0, '0', 'Anotación eliminada']);
      await keys([[Key.CONTROL], 'z']);
      s = await state();
      assert.deepEqual([s.strokes.length, s.changes], [1, '1']);
    });

    test('a modal dialog owns the keyboard: tool letters and Supr do nothing behind it, Escape closes it', async () => {
      await openByInput(driver, fixtures.knownText);
      await driver.findElement(By.css('button[data-tool="highlight"]')).click();
      await clickStage(0.3, 0.3);
      await waitFor(() => inPage(driver, () => !document.querySelector('#historyButton').disabled), {
        what: 'the document in the library',
      });
      for (const [button, dialog] of [
        ['#libraryButton', '#libraryDialog'],
        ['#historyButton', '#historyDialog'],
      ]) {
        const before = await state();
        assert.deepEqual(
          [before.tool, before.items.map((i) => [i.kind, i.selected])],
          ['highlight', [['highlight', true]]],
        );
        await chooseMenuItem(driver, button);
        const isOpen = () => inPage(driver, (selector) => document.querySelector(selector).open, dialog);
        await waitFor(isOpen, { what: dialog });
        await keys('d', 'v', Key.DELETE, Key.BACK_SPACE, [[Key.CONTROL], 'z']);
        const after = await state();
        assert.deepEqual(
          [after.tool, after.items.map((i) => [i.kind, i.selected]), after.changes],
          [before.tool, [['highlight', true]], before.changes],
          dialog,
        );
        assert.equal(await isOpen(), true, dialog);
        await keys(Key.ESCAPE);
        await waitFor(async () => !(await isOpen()), { what: `${dialog} closed by Escape` });
      }
    });

    test('the text tool on a page without text shows the scanned-page help; keys in the colour list still delete', async () => {
      await openByInput(driver, fixtures.noText);
      await driver.findElement(By.css('button[data-tool="text"]')).click();
      let s = await state();
      assert.equal(
        s.toolHelp,
        'Esta página es una imagen o no contiene texto seleccionable. Puedes añadir texto nuevo; editar el manuscrito requiere OCR.',
      );
      assert.equal(s.toast, 'Esta página no contiene texto seleccionable; parece una imagen escaneada.');
      await driver.findElement(By.css('button[data-tool="highlight"]')).click();
      await clickStage(0.5, 0.5);
      await driver.findElement(By.css('#inkColor')).sendKeys(Key.DELETE);
      s = await state();
      assert.deepEqual([s.items.length, s.status], [0, 'Anotación eliminada']);
    });
  });
}
