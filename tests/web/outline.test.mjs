import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  buildOutlineTree,
  destinationPlacement,
  destinationView,
  entryForPage,
  MAX_OUTLINE_DEPTH,
  MAX_OUTLINE_ENTRIES,
  namedActionPage,
  outlineTitle,
  resolveDestination,
  rotatePagePoint,
  UNTITLED_ENTRY,
  webLinkAddress,
} from '../../web/editor/core/outline.js';

describe('outline tree', () => {
  test('nests entries, keeps their destinations and starts open only what the document opens', () => {
    const { nodes, truncated } = buildOutlineTree([
      {
        title: 'Capítulo 1',
        dest: 'cap1',
        count: 2,
        items: [
          { title: 'Sección 1.1', dest: [{ num: 5, gen: 0 }, { name: 'Fit' }], items: [] },
          { title: 'Sitio', url: 'https://example.org/', dest: null, items: [] },
        ],
      },
      { title: 'Capítulo 2', dest: 'cap2', count: -1, items: [{ title: 'Oculta', dest: 'x', items: [] }] },
    ]);
    assert.equal(truncated, false);
    const shape = (list) => list.map((n) => [n.title, n.depth, n.open, n.url, shape(n.children)]);
    assert.deepEqual(shape(nodes), [
      [
        'Capítulo 1',
        0,
        true,
        null,
        [
          ['Sección 1.1', 1, false, null, []],
          ['Sitio', 1, false, 'https://example.org/', []],
        ],
      ],
      ['Capítulo 2', 0, false, null, [['Oculta', 1, false, null, []]]],
    ]);
    assert.deepEqual(nodes[0].children[0].dest, [{ num: 5, gen: 0 }, { name: 'Fit' }]);
    // Every entry has its own number, in the order the tree shows them.
    assert.deepEqual(
      [nodes[0].id, nodes[0].children[0].id, nodes[0].children[1].id, nodes[1].id, nodes[1].children[0].id],
      [0, 1, 2, 3, 4],
    );
  });

  test('titles are cleaned, and a hostile outline is bounded in size and depth', () => {
    const cases = [
      ['  Uno\n\tdos\u0000tres  ', 'Uno dos tres'],
      ['', UNTITLED_ENTRY],
      [null, UNTITLED_ENTRY],
      ['\u0007\u0008', UNTITLED_ENTRY],
      ['x'.repeat(1000), `${'x'.repeat(299)}…`],
    ];
    for (const [given, shown] of cases) assert.equal(outlineTitle(given), shown, JSON.stringify(given));

    const wide = buildOutlineTree(Array.from({ length: MAX_OUTLINE_ENTRIES + 10 }, (_, i) => ({ title: `${i}` })));
    assert.equal(wide.nodes.length, MAX_OUTLINE_ENTRIES);
    assert.equal(wide.truncated, true);

    let deep = [{ title: 'hoja' }];
    for (let i = 0; i < 200; i += 1) deep = [{ title: `${i}`, items: deep }];
    const tree = buildOutlineTree(deep);
    assert.equal(tree.truncated, true);
    let deepest = tree.nodes[0];
    while (deepest.children.length > 0) deepest = deepest.children[0];
    assert.equal(deepest.depth, MAX_OUTLINE_DEPTH - 1);

    // Entries that are not objects, and item lists that are not lists, are passed over.
    const odd = buildOutlineTree([null, 7, { title: 'bien', items: 'no' }]);
    assert.deepEqual(
      odd.nodes.map((n) => [n.title, n.children.length]),
      [['bien', 0]],
    );
  });

  test('the entry that follows the page is the last one at or before it', () => {
    const n = (title) => ({ title });
    const [a, b, c, d] = ['a', 'b', 'c', 'd'].map(n);
    const entries = [
      { node: a, page: 0 },
      { node: b, page: 4 },
      { node: c, page: null },
      { node: d, page: 4 },
    ];
    const cases = [
      [0, a],
      [3, a],
      [4, d],
      [9, d],
    ];
    for (const [page, node] of cases) assert.equal(entryForPage(entries, page), node, `page ${page}`);
    assert.equal(entryForPage([{ node: a, page: 2 }], 1), null);
  });
});

describe('destinations', () => {
  const ref = (num) => ({ num, gen: 0 });
  // An engine document of 10 pages whose page n has the reference { num: 100 + n }.
  const engine = {
    named: { intro: [ref(102), { name: 'XYZ' }, 72, 700, 0], ghost: [ref(999), { name: 'Fit' }], broken: 'nope' },
    async getDestination(name) {
      if (name === 'throws') throw new Error('bad');
      return this.named[name] ?? null;
    },
    async getPageIndex(pageRef) {
      if (pageRef.num >= 100 && pageRef.num < 110) return pageRef.num - 100;
      throw new Error('Invalid pageIndex request.');
    },
  };

  test('named and explicit destinations resolve to a page and a view, or to nothing', async () => {
    const cases = [
      ['intro', { page: 2, view: { kind: 'XYZ', left: 72, top: 700, zoom: null, rect: null } }],
      [
        [ref(105), { name: 'FitH' }, 500],
        { page: 5, view: { kind: 'FitH', left: null, top: 500, zoom: null, rect: null } },
      ],
      // A page given by its index, as links to other files and some writers do.
      [[3, { name: 'Fit' }], { page: 3, view: { kind: 'Fit', left: null, top: null, zoom: null, rect: null } }],
      // An unknown kind still goes to the page.
      [[ref(101), { name: 'Nonsense' }], { page: 1, view: null }],
      ['ghost', null],
      ['missing', null],
      ['throws', null],
      ['broken', null],
      ['', null],
      [[ref(999), { name: 'Fit' }], null],
      [[10, { name: 'Fit' }], null],
      [[-1, { name: 'Fit' }], null],
      [[1.5, { name: 'Fit' }], null],
      [[], null],
      [null, null],
      [{}, null],
    ];
    for (const [dest, expected] of cases) {
      assert.deepEqual(await resolveDestination(dest, engine, 10), expected, JSON.stringify(dest));
    }
  });

  test('each kind of view, with missing or bad numbers left as they are', () => {
    const cases = [
      [[0, { name: 'XYZ' }, 10, 20, 1.5], { kind: 'XYZ', left: 10, top: 20, zoom: 1.5, rect: null }],
      [[0, { name: 'XYZ' }, null, null, null], { kind: 'XYZ', left: null, top: null, zoom: null, rect: null }],
      [[0, { name: 'XYZ' }, 'a', Infinity, -2], { kind: 'XYZ', left: null, top: null, zoom: null, rect: null }],
      [[0, { name: 'XYZ' }], { kind: 'XYZ', left: null, top: null, zoom: null, rect: null }],
      [[0, { name: 'FitB' }], { kind: 'FitB', left: null, top: null, zoom: null, rect: null }],
      [[0, { name: 'FitBH' }, 300], { kind: 'FitBH', left: null, top: 300, zoom: null, rect: null }],
      [[0, { name: 'FitV' }, 40], { kind: 'FitV', left: 40, top: null, zoom: null, rect: null }],
      [[0, { name: 'FitBV' }, null], { kind: 'FitBV', left: null, top: null, zoom: null, rect: null }],
      [
        [0, { name: 'FitR' }, 300, 400, 100, 200],
        {
          kind: 'FitR',
          left: 100,
          top: 400,
          zoom: null,
          rect: { left: 100, bottom: 200, right: 300, top: 400 },
        },
      ],
      [[0, { name: 'FitR' }, 1, 2, 3], { kind: 'Fit', left: null, top: null, zoom: null, rect: null }],
      [[0, 'Fit'], { kind: 'Fit', left: null, top: null, zoom: null, rect: null }],
      [[0, { name: 'Unknown' }], null],
      [[0], null],
    ];
    for (const [dest, view] of cases) assert.deepEqual(destinationView(dest), view, JSON.stringify(dest));
  });

  test('a view becomes a place on the page, from its top-left corner, and a zoom', () => {
    // A page whose view box starts away from the origin: x 100…700, y 50…850.
    const box = [100, 50, 700, 850];
    const cases = [
      [null, { x: null, y: 0, zoom: 'keep' }],
      [destinationView([0, { name: 'XYZ' }, 400, 450, 2]), { x: 0.5, y: 0.5, zoom: 'keep' }],
      [destinationView([0, { name: 'XYZ' }, null, 850]), { x: null, y: 0, zoom: 'keep' }],
      // A place beyond the page is kept at its edge.
      [destinationView([0, { name: 'XYZ' }, -500, 5000]), { x: 0, y: 0, zoom: 'keep' }],
      [destinationView([0, { name: 'Fit' }]), { x: null, y: 0, zoom: 'page' }],
      [destinationView([0, { name: 'FitH' }, 250]), { x: null, y: 0.75, zoom: 'width' }],
      [destinationView([0, { name: 'FitBH' }, null]), { x: null, y: 0, zoom: 'width' }],
      [destinationView([0, { name: 'FitV' }, 250]), { x: 0.25, y: 0, zoom: 'page' }],
      [
        destinationView([0, { name: 'FitR' }, 100, 450, 400, 850]),
        { x: 0, y: 0, zoom: { fitRect: { width: 0.5, height: 0.5 } } },
      ],
    ];
    for (const [view, placement] of cases) {
      assert.deepEqual(destinationPlacement(view, box), placement, JSON.stringify(view));
    }
  });

  test('a place on the unrotated page is found on the page as shown', () => {
    const cases = [
      [0, { x: 0.25, y: 0.1 }],
      [90, { x: 0.9, y: 0.25 }],
      [180, { x: 0.75, y: 0.9 }],
      [270, { x: 0.1, y: 0.75 }],
    ];
    for (const [rotation, shown] of cases)
      assert.deepEqual(rotatePagePoint(0.25, 0.1, rotation), shown, `${rotation}°`);
  });
});

describe('named actions', () => {
  test('the page moves of links and entries, within the document; other actions go nowhere', () => {
    const cases = [
      ['NextPage', 3, 4],
      ['PrevPage', 3, 2],
      ['FirstPage', 3, 0],
      ['LastPage', 3, 9],
      ['NextPage', 9, null],
      ['PrevPage', 0, null],
      ['Print', 3, null],
      ['toString', 3, null],
      [null, 3, null],
    ];
    for (const [action, from, to] of cases)
      assert.equal(namedActionPage(action, from, 10), to, `${action} from ${from}`);
  });
});

describe('web links', () => {
  test('only the web and mail are opened; every other scheme is refused', () => {
    const cases = [
      ['https://example.org/a?b=1#c', 'https://example.org/a?b=1#c'],
      ['HTTP://Example.ORG', 'http://example.org/'],
      ['mailto:ana@example.org', 'mailto:ana@example.org'],
      ['http://', null],
      ['file:///etc/passwd', null],
      ['javascript:alert(1)', null],
      ['  javascript:alert(1)', null],
      ['data:text/html,hola', null],
      ['folvopdf://app/editor/', null],
      ['ftp://example.org/', null],
      ['smb://server/share', null],
      ['/relative/path', null],
      ['', null],
      [null, null],
      [`https://example.org/${'a'.repeat(3000)}`, null],
    ];
    for (const [url, address] of cases) assert.equal(webLinkAddress(url), address, String(url));
  });
});
