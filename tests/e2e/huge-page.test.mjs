// Very large pages and images in the shell: the page keeps answering while they are opened and
// drawn, pages are fitted to the window whatever their size, an image too large to decode within
// bounded memory is left out of the drawing, and going to another page cancels a slow drawing.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { appOrigin, makeProfile, needsCorpus, startShell, waitFor, waitForEditorReady } from './harness.mjs';
import {
  HANG_MS,
  READY,
  corpusFile,
  correlation,
  openThroughFileInput,
  pageAnswers,
  readCanvas,
  referenceGrid,
} from './corpus-harness.mjs';

// Records every text the status line shows from now on.
const recordStatuses = `window.seenStatuses = [];
  if (!window.statusRecorder) {
    const status = document.querySelector('#statusText');
    window.statusRecorder = new MutationObserver(() => window.seenStatuses.push(status.textContent));
    window.statusRecorder.observe(status, { childList: true, characterData: true, subtree: true });
  }`;

describe('huge pages in the shell', needsCorpus, () => {
  let profile;
  let shell;
  let driver;

  before(async () => {
    profile = makeProfile();
    shell = await startShell(profile);
    driver = shell.driver;
    await driver.get(`${appOrigin}/editor/`);
    await waitForEditorReady(driver);
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
  });

  test('an 8400 pt page holding a 35000 × 35000 scan opens fitted to the window, without the scan', async () => {
    // Keep asking the page for a frame while it opens the file: it must answer throughout.
    let opening = true;
    let answers = 0;
    const probing = (async () => {
      while (opening) {
        await pageAnswers(driver);
        answers += 1;
      }
    })();
    let result;
    try {
      result = await openThroughFileInput(driver, corpusFile(41), { timeoutMs: 120000 });
    } finally {
      opening = false;
    }
    await probing;
    assert.ok(answers > 0);
    assert.deepEqual([result.outcome, result.status, result.pageCount], ['shown', READY, '1']);

    const canvas = await readCanvas(driver);
    const width = await driver.executeScript("return parseFloat(document.querySelector('#pdfCanvas').style.width)");
    assert.ok(width >= 320 && width <= 920, `fitted to the window: ${width} CSS px`);
    assert.equal(canvas.width, canvas.height, 'the square page stays square');
    // The scan (1.2 gigapixels) is beyond the engine's image limit: the page is drawn white.
    assert.equal(canvas.opaque, 1, 'the page is drawn');
    assert.equal(canvas.ink, 0, 'the oversized scan is left out');
  });

  test('a poster page 18000 × 36000 units large (UserUnit 10) shows its scan fitted to the window', async () => {
    const path = corpusFile(40);
    const result = await openThroughFileInput(driver, path, { timeoutMs: 120000 });
    assert.deepEqual([result.outcome, result.status], ['shown', READY]);
    const canvas = await readCanvas(driver);
    const width = await driver.executeScript("return parseFloat(document.querySelector('#pdfCanvas').style.width)");
    assert.ok(width >= 320 && width <= 920, `fitted to the window: ${width} CSS px`);
    assert.ok(Math.abs(canvas.height - 2 * canvas.width) <= 1, `a 1:2 page: ${canvas.width} × ${canvas.height}`);
    const reference = referenceGrid(path, canvas.width, canvas.height);
    const match = correlation(canvas.grid, reference.grid);
    assert.ok(match > 0.8, `looks like poppler's rendering (correlation ${match.toFixed(3)})`);
  });

  test('going to the next page while an 81-megapixel page is being drawn cancels that drawing', async () => {
    const path = corpusFile(47); // page 2 holds a 9000 × 9000 image
    const result = await openThroughFileInput(driver, path, { timeoutMs: 120000 });
    assert.deepEqual([result.outcome, result.status], ['shown', READY]);
    await driver.executeScript(recordStatuses);
    await driver.executeScript("document.querySelector('#nextPage').click()");
    // Page 2's drawing has started once its status is up and the render-state overlay shows.
    await waitFor(
      () =>
        driver.executeScript(`return document.querySelector('#statusText').textContent
      === 'Renderizando página 2…' && !document.querySelector('#renderState').hidden`),
      { timeoutMs: HANG_MS, stepMs: 10, what: 'page 2 to start drawing' },
    );
    await pageAnswers(driver);
    const rendered = await driver.executeScript('return Number(document.documentElement.dataset.rendered)');
    await driver.executeScript("document.querySelector('#nextPage').click()");
    await waitFor(
      () =>
        driver.executeScript(
          `const state = document.documentElement.dataset;
          return Number(state.rendered) > arguments[0] && state.renderedPage === '2';`,
          rendered,
        ),
      { timeoutMs: 120000, stepMs: 100, what: 'page 3 to be drawn' },
    );

    // Page 2 never finished: had its drawing gone on, the engine would have refused to draw
    // page 3 on the same canvas, and page 2's pixels could have landed over page 3.
    const seen = await driver.executeScript('return window.seenStatuses');
    assert.ok(!seen.includes('Página 2 de 6'), `statuses: ${seen.join(' | ')}`);
    assert.equal(seen.at(-1), 'Página 3 de 6');
    await pageAnswers(driver);
    const canvas = await readCanvas(driver);
    const reference = referenceGrid(path, canvas.width, canvas.height, { page: 3 });
    const match = correlation(canvas.grid, reference.grid);
    assert.ok(match > 0.8, `the canvas shows page 3 (correlation ${match.toFixed(3)})`);
    assert.equal(await driver.executeScript("return document.querySelector('#renderState').hidden"), true);
  });
});
