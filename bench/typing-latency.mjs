// How late each typed key shows when a run is retyped: in the side panel's field (the way runs
// were retyped before the field on the page; every key changes the edit, redraws the overlay and
// steps the history) against the field over the run on the page (its keys stay in the field until
// typing pauses or ends). Same document, same run, same keys, in one run of each engine.
//
// A key's latency is the time from its keydown event (the event's own time stamp, taken when the
// engine received it) to the first animation frame after its input event was handled, measured
// in the page by listeners the benchmark adds (performance.now() and event time stamps share one
// clock).
//
// Usage, from the project root after a build:
//   FOLVO_BUILD_DIR=build xvfb-run -a -s "-screen 0 1920x1080x24" node bench/typing-latency.mjs [keys] [shell|chromium…]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { SHOWN, openDocument } from '../tests/e2e/editor-page.mjs';
import { inPage, startEditor, waitFor } from '../tests/e2e/harness.mjs';
import { generateLongDocument, median, ms, ratio, worst } from './common.mjs';

const keyCount = Number(process.argv[2] || 40);
const engineNames = process.argv.slice(3).length ? process.argv.slice(3) : ['shell', 'chromium'];
const RUN = 'Página 1 de 30';

function installProbe() {
  window.__latencies = [];
  let down = null;
  document.addEventListener(
    'keydown',
    (event) => {
      down = event.timeStamp;
    },
    true,
  );
  document.addEventListener(
    'input',
    () => {
      const from = down;
      requestAnimationFrame(() => window.__latencies.push(performance.now() - from));
    },
    true,
  );
}

const percentile = (values, p) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(p * values.length))];

async function measure(driver, field) {
  await driver.findElement(By.css('[data-tool="text"]')).click();
  await driver.findElement(By.css(`.pdf-text-target[aria-label="Editar texto: ${RUN}"]`)).click();
  if (field === 'panel') await driver.findElement(By.css('#annotationText')).click();
  await inPage(driver, installProbe);
  const text = 'abcdefghij'.repeat(Math.ceil(keyCount / 10)).slice(0, keyCount);
  await driver.actions().sendKeys(text).perform();
  const latencies = await waitFor(
    async () => {
      const values = await inPage(driver, () => window.__latencies);
      return values.length >= keyCount && values;
    },
    { what: `${keyCount} keys shown`, timeoutMs: 60000 },
  );
  await inPage(driver, () => document.activeElement?.blur());
  return latencies;
}

const folder = mkdtempSync(join(tmpdir(), 'folvo-typing-bench-'));
try {
  const path = await generateLongDocument(folder, 30);
  console.log(`Per-key latency, ${keyCount} keys typed into the run "${RUN}" (30-page document)`);
  console.log('engine     field             median   p90      worst');
  for (const engineName of engineNames) {
    const results = {};
    for (const field of ['panel', 'page']) {
      const engine = await startEditor(engineName);
      try {
        const { outcome } = await openDocument(engine.driver, path);
        if (outcome !== SHOWN) throw new Error(`the document was not shown: ${outcome}`);
        results[field] = await measure(engine.driver, field);
      } finally {
        await engine.stop();
      }
      const values = results[field];
      const label = field === 'panel' ? 'side panel (before)' : 'on the page (after)';
      console.log(
        `${engineName.padEnd(10)} ${label.padEnd(17)} ${ms(median(values)).padEnd(8)} ${ms(percentile(values, 0.9)).padEnd(8)} ${ms(worst(values))}`,
      );
    }
    console.log(
      `${engineName.padEnd(10)} median after / before: ${ratio(median(results.page), median(results.panel))}`,
    );
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
