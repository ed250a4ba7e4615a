// What the built front end ships: the writer (pdf-lib) once, in one script that the writer's
// worker and the page's own fallback both load.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { webOutput } from './harness.mjs';

const assets = join(webOutput, 'assets');
const scripts = readdirSync(assets)
  .filter((name) => name.endsWith('.js'))
  .map((name) => ({ name, text: readFileSync(join(assets, name), 'utf8') }));

// The scripts `name` loads, itself included: its imports (static and dynamic) followed through.
function loaded(name) {
  const seen = new Set();
  const visit = (current) => {
    if (seen.has(current)) return;
    seen.add(current);
    const text = scripts.find((s) => s.name === current)?.text ?? '';
    for (const [, next] of text.matchAll(/["'`]\.\/([\w.-]+\.js)["'`]/g)) visit(next);
  };
  visit(name);
  return seen;
}

test('pdf-lib is shipped once, and the writer worker loads that same script', () => {
  // A text of pdf-lib's own, found in any build of it (an error of its page tree).
  const withWriter = scripts.filter((s) => s.text.includes('due to corrupt page tree'));
  assert.equal(
    withWriter.length,
    1,
    `pdf-lib in ${withWriter.map((s) => `${s.name} (${s.text.length} bytes)`).join(', ')}`,
  );
  const [writer] = withWriter;
  const worker = scripts.find((s) => s.name.startsWith('writer-worker'));
  assert.ok(worker, 'a writer worker script');
  assert.ok(loaded(worker.name).has(writer.name), `${worker.name} loads ${writer.name}`);
  assert.ok(worker.text.length < 4096, `${worker.name} is ${worker.text.length} bytes`);
  // The page starts the worker from that script and falls back to the same module.
  const editor = scripts.find((s) => s.name.startsWith('editor.'));
  assert.ok(editor.text.includes(worker.name), 'the page names the worker script');
  assert.ok(loaded(editor.name).has(writer.name), 'the page loads the shared writer script when it writes itself');
});
