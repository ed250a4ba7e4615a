import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  PAGE_CACHE_LIMIT,
  createPageCache,
  drawingSettings,
  neighboursToPrefetch,
  pageCacheKey,
  pageOfKey,
  positionInOrder,
} from '../../web/editor/core/page-cache.js';

const base = { document: 1, width: 900, zoom: 1, ratio: 1 };

describe('keys of drawings', () => {
  // Each case changes one setting of the base; `same` tells whether the drawing can be reused.
  const cases = [
    { name: 'nothing changed', with: {}, same: true },
    { name: 'the same zoom reached through other steps', with: { zoom: 1 + 0.1 - 0.1 + 0.1 - 0.1 }, same: true },
    {
      name: 'zoom 0.7 reached by steps of 0.1',
      with: { zoom: 1 - 0.1 - 0.1 - 0.1 },
      compare: { zoom: 0.7 },
      same: true,
    },
    { name: 'a fractional width of the same pixel count', with: { width: 900.2 }, same: true },
    { name: 'another zoom', with: { zoom: 1.1 }, same: false },
    { name: 'another workspace width (resize, wide view)', with: { width: 1200 }, same: false },
    { name: 'another pixel ratio', with: { ratio: 2 }, same: false },
    { name: 'another document', with: { document: 2 }, same: false },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const a = drawingSettings({ ...base, ...(c.compare ?? {}) });
      const b = drawingSettings({ ...base, ...c.with });
      assert.equal(a === b, c.same);
      assert.equal(pageCacheKey(a, 3) === pageCacheKey(b, 3), c.same);
    });
  }

  test('pages of one document under the same settings have keys of their own, and so have their turns', () => {
    const settings = drawingSettings(base);
    const keys = [0, 1, 10, 11, 101].flatMap((index) =>
      [0, 90, 180, 270].map((rotation) => pageCacheKey(settings, index, rotation)),
    );
    assert.equal(new Set(keys).size, keys.length);
    assert.deepEqual(keys.filter((_, i) => i % 4 === 1).map(pageOfKey), [0, 1, 10, 11, 101]);
  });
});

describe('where a drawing stands after the pages are arranged anew', () => {
  const settings = drawingSettings(base);
  const order = [
    { page: 2, rotation: 0 },
    { page: 0, rotation: 0 },
    { page: 1, rotation: 90 },
    { page: 0, rotation: 0 },
    { page: 3, rotation: 0 },
  ];
  // `current`: the page on show, nearest to which a page that stands twice is placed.
  const cases = [
    { name: 'a moved page is found at its new place', page: 2, current: 0, at: 0 },
    { name: 'a duplicated page: the place nearest the page on show (before)', page: 0, current: 0, at: 1 },
    { name: 'a duplicated page: the place nearest the page on show (after)', page: 0, current: 4, at: 3 },
    { name: 'a turned page under its turn', page: 1, rotation: 90, current: 0, at: 2 },
    { name: 'a turned page is not its unturned drawing', page: 1, rotation: 0, current: 2, at: null },
    { name: 'a removed page stands nowhere', page: 4, current: 4, at: null },
  ];
  for (const c of cases) {
    test(c.name, () => {
      assert.equal(positionInOrder(pageCacheKey(settings, c.page, c.rotation ?? 0), order, c.current), c.at);
    });
  }

  test('a reorder keeps every drawing; past the limit the farthest from the new places goes', () => {
    const released = [];
    let positions = { 0: 0, 1: 1, 2: 2 };
    const cache = createPageCache({
      limit: 3,
      release: (value) => released.push(value),
      positionOf: (key) => positions[pageOfKey(key)] ?? null,
    });
    for (const page of [0, 1, 2]) cache.put(pageCacheKey(settings, page), `page ${page}`, 1);
    // Page 0 moved to the end of a long list, page 2 to the front, page 5 in after page 1 (on show).
    positions = { 0: 900, 1: 1, 2: 0, 5: 2 };
    cache.dropUnshown();
    assert.equal(cache.size, 3, 'no drawing of a page still shown is let go');
    cache.put(pageCacheKey(settings, 5), 'page 5', 1);
    assert.deepEqual(released, ['page 0']);
  });

  test('the drawings of pages no longer shown (removed, turned) are let go', () => {
    const released = [];
    let shown = [
      { page: 0, rotation: 0 },
      { page: 1, rotation: 0 },
      { page: 2, rotation: 0 },
    ];
    const cache = createPageCache({
      release: (value) => released.push(value),
      positionOf: (key) => positionInOrder(key, shown, 0),
    });
    for (const page of [0, 1, 2]) cache.put(pageCacheKey(settings, page), `page ${page}`, 0);
    shown = [
      { page: 0, rotation: 0 },
      { page: 2, rotation: 90 },
    ];
    cache.dropUnshown();
    assert.deepEqual(cache.keys(), [pageCacheKey(settings, 0)]);
    assert.deepEqual(released.sort(), ['page 1', 'page 2']);
  });
});

test('the neighbours are drawn ahead next first, within the document', () => {
  const cases = [
    { current: 4, count: 10, wanted: [5, 3] },
    { current: 0, count: 10, wanted: [1] },
    { current: 9, count: 10, wanted: [8] },
    { current: 0, count: 1, wanted: [] },
    { current: 0, count: 2, wanted: [1] },
  ];
  for (const c of cases) assert.deepEqual(neighboursToPrefetch(c.current, c.count), c.wanted, JSON.stringify(c));
});

describe('the cache', () => {
  const settings = drawingSettings(base);
  const zoomed = drawingSettings({ ...base, zoom: 1.1 });
  const key = (index, under = settings) => pageCacheKey(under, index);

  function tracked(limit) {
    const released = [];
    const cache = createPageCache({ limit, release: (value) => released.push(value) });
    return { cache, released };
  }

  // Each case puts the pages in order, with the page on show given; `kept` lists what remains.
  const bounds = [
    {
      name: 'reading on: the page farthest behind goes',
      puts: [
        [3, 4],
        [5, 4],
        [4, 5],
        [6, 5],
      ],
      kept: [4, 5, 6],
    },
    {
      name: 'reading back: the page farthest ahead goes',
      puts: [
        [5, 4],
        [3, 4],
        [4, 3],
        [2, 3],
      ],
      kept: [2, 3, 4],
    },
    {
      name: 'a jump leaves only the pages near it',
      puts: [
        [1, 0],
        [2, 1],
        [3, 2],
        [41, 40],
      ],
      kept: [2, 3, 41],
    },
    {
      name: 'of two as far, the older goes',
      puts: [
        [3, 4],
        [6, 4],
        [5, 4],
        [2, 4],
      ],
      kept: [2, 3, 5],
    },
    {
      name: 'of two as far, the older goes, with less room',
      puts: [
        [3, 4],
        [5, 4],
      ],
      kept: [5],
      limit: 1,
    },
  ];
  for (const c of bounds) {
    test(`keeps at most its limit: ${c.name}`, () => {
      const { cache, released } = tracked(c.limit ?? PAGE_CACHE_LIMIT);
      for (const [page, current] of c.puts) cache.put(key(page), `page ${page}`, current);
      assert.deepEqual(
        cache
          .keys()
          .map(pageOfKey)
          .sort((a, b) => a - b),
        c.kept,
      );
      assert.equal(released.length, c.puts.length - c.kept.length, 'each drawing let go is released');
    });
  }

  test("a drawing taken out is the caller's: neither kept nor released", () => {
    const { cache, released } = tracked(3);
    cache.put(key(1), 'page 1');
    assert.equal(cache.take(key(1)), 'page 1');
    assert.equal(cache.take(key(1)), undefined);
    assert.equal(cache.size, 0);
    cache.clear();
    assert.deepEqual(released, []);
  });

  test('a drawing put under a key already kept replaces it and the old one is released', () => {
    const { cache, released } = tracked(3);
    cache.put(key(1), 'old');
    cache.put(key(1), 'new');
    assert.equal(cache.get(key(1)), 'new');
    assert.deepEqual(released, ['old']);
  });

  // Each case fills the cache under `settings`, then does one thing; `kept` lists what remains.
  const invalidations = [
    {
      name: 'a drawing under another zoom drops the others at once',
      act: (c) => c.put(key(2, zoomed), 'zoomed 2'),
      kept: [key(2, zoomed)],
    },
    { name: 'retaining the settings on show keeps everything', act: (c) => c.retain(settings), kept: [key(0), key(1)] },
    {
      name: 'retaining other settings (zoom, resize, wide view) drops everything',
      act: (c) => c.retain(zoomed),
      kept: [],
    },
    { name: 'an opening clears it', act: (c) => c.clear(), kept: [] },
    { name: 'retaining nothing clears it', act: (c) => c.retain(null), kept: [] },
  ];
  for (const c of invalidations) {
    test(c.name, () => {
      const { cache, released } = tracked(3);
      cache.put(key(0), 'page 0');
      cache.put(key(1), 'page 1');
      c.act(cache);
      assert.deepEqual(cache.keys().sort(), [...c.kept].sort());
      const gone = ['page 0', 'page 1'].filter((value) => !c.kept.some((k) => cache.get(k) === value));
      assert.deepEqual(released.sort(), gone.sort(), 'every drawing let go is released, once');
    });
  }

  test('a cache without room keeps nothing and releases what it is given', () => {
    const { cache, released } = tracked(0);
    cache.put(key(0), 'page 0');
    assert.equal(cache.size, 0);
    assert.deepEqual(released, ['page 0']);
  });
});
