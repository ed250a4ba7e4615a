// The site's build step: page inputs, filling the frame into the page sources, the descriptor.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, test } from 'node:test';
import { descriptor, sitePages } from '../../web/site/build.js';
import { counter } from '../../web/site/config.js';
import { counterScript, pageOfFile, renderPage } from '../../web/site/frame.js';

const webRoot = resolve(import.meta.dirname, '../../web');

describe('site build', () => {
  test('the inputs are the root page and the eight content pages, each a source file', () => {
    const files = Object.values(sitePages);
    assert.equal(files.length, 9);
    assert.equal(new Set(files).size, 9);
    for (const file of files) assert.ok(existsSync(resolve(webRoot, file)), file);
    assert.deepEqual(files.filter((file) => pageOfFile(file.slice('site/'.length))).length, 8);
  });

  test('files are told apart by language and page; anything else is no content page', () => {
    const cases = [
      ['en/index.html', { language: 'en', page: 'home' }],
      ['es/downloads/index.html', { language: 'es', page: 'downloads' }],
      ['es/terms/index.html', { language: 'es', page: 'terms' }],
      ['index.html', null],
      ['fr/index.html', null],
      ['en/other/index.html', null],
      ['en/features/index.htm', null],
    ];
    for (const [file, expected] of cases) assert.deepEqual(pageOfFile(file), expected, file);
  });

  test('every page source fills to markup without markers, with the counter script once at the end', () => {
    for (const file of Object.values(sitePages)) {
      const where = pageOfFile(file.slice('site/'.length));
      if (!where) continue;
      const html = renderPage(readFileSync(resolve(webRoot, file), 'utf8'), where.language, where.page);
      assert.doesNotMatch(html, /<!--|\{\{|\}\}/, file);
      assert.equal(html.split(counterScript).length, 2, file);
      assert.match(
        html,
        new RegExp(`<script>${counterScript.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}</script>\\s*</body>`),
        file,
      );
    }
  });

  test('an unknown marker stops the build instead of reaching a page', () => {
    for (const marker of ['<!-- frame:sidebar -->', '<!-- icon:unicorn -->', '{{makerPhone}}']) {
      assert.throws(() => renderPage(`<p>${marker}</p>`, 'en', 'home'), /unknown/, marker);
    }
  });

  test('the descriptor names the project and the counter endpoint, two-space indented', () => {
    assert.equal(descriptor, `{\n  "project": "folvopdf",\n  "views_url": "${counter.endpoint}"\n}\n`);
    assert.match(counter.endpoint, /^https:\/\/[^/]+\/api\/views\/folvopdf$/);
    assert.ok(counterScript.includes(JSON.stringify(counter.endpoint)));
  });
});
