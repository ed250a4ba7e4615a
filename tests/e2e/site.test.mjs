// The promotional site in Chromium, served by a plain web server: the pages' head and frame, the
// stylesheet's coverage and breakpoints, the language redirect and the visit counter against a
// loopback stand-in of the view-counter service.
import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';
import { after, afterEach, before, describe, test } from 'node:test';
import { counter, publicOrigin, webFonts } from '../../web/site/config.js';
import { By } from 'selenium-webdriver';
import { inPage, serveWebOutput, setViewport, waitFor } from './harness.mjs';
import { counterPath, startCounterService, startSiteChromium, storageKey } from './site-support.mjs';

const pages = [
  {
    path: '/en/',
    lang: 'en',
    title: 'FolvoPDF — Local desktop PDF editor',
    current: 'Product',
    other: '/es/',
    description: 'Edit, organise, and sign PDF documents with an open, local desktop application.',
  },
  {
    path: '/en/features/',
    lang: 'en',
    title: 'Features — FolvoPDF',
    current: 'Features',
    other: '/es/features/',
    description: 'Explore the planned features for the local FolvoPDF desktop editor.',
  },
  {
    path: '/en/downloads/',
    lang: 'en',
    title: 'Downloads — FolvoPDF',
    current: 'Downloads',
    other: '/es/downloads/',
    description: 'Build status for FolvoPDF on Windows, Linux, and macOS.',
  },
  {
    path: '/en/terms/',
    lang: 'en',
    title: 'Terms and conditions — FolvoPDF',
    current: null,
    other: '/es/terms/',
    description: 'Terms of use, privacy, and project status for FolvoPDF.',
  },
  {
    path: '/es/',
    lang: 'es',
    title: 'FolvoPDF — Editor PDF local para escritorio',
    current: 'Producto',
    other: '/en/',
    description: 'Edita, organiza y firma documentos PDF desde una aplicación de escritorio local y abierta.',
  },
  {
    path: '/es/features/',
    lang: 'es',
    title: 'Funciones — FolvoPDF',
    current: 'Funciones',
    other: '/en/features/',
    description: 'Conoce las funciones planeadas para el editor PDF local FolvoPDF.',
  },
  {
    path: '/es/downloads/',
    lang: 'es',
    title: 'Descargas — FolvoPDF',
    current: 'Descargas',
    other: '/en/downloads/',
    description: 'Estado de las compilaciones de FolvoPDF para Windows, Linux y macOS.',
  },
  {
    path: '/es/terms/',
    lang: 'es',
    title: 'Términos y condiciones — FolvoPDF',
    current: null,
    other: '/en/terms/',
    description: 'Condiciones de uso, privacidad y estado del proyecto FolvoPDF.',
  },
];

const frameTexts = {
  en: {
    skip: 'Skip to content',
    nav: 'Primary navigation',
    links: ['Product', 'Features', 'ES', 'Downloads'],
    label: 'Yesterday',
    unit: 'visits',
    footerLinks: 'Footer links',
    terms: 'Terms and conditions',
    creator: ['See more projects', 'Donate'],
  },
  es: {
    skip: 'Saltar al contenido',
    nav: 'Navegación principal',
    links: ['Producto', 'Funciones', 'EN', 'Descargas'],
    label: 'Ayer',
    unit: 'visitas',
    footerLinks: 'Enlaces del pie',
    terms: 'Términos y condiciones',
    creator: ['Ver más proyectos', 'Donar'],
  },
};

// What a page shows of its head and frame, read from the live document.
function readFrame() {
  const describe = (node) => {
    if (node.tagName === 'META') {
      return node.getAttribute('charset')
        ? `meta charset=${node.getAttribute('charset')}`
        : `meta ${node.name}=${node.content}`;
    }
    if (node.tagName === 'LINK') {
      return `link ${node.rel}${node.crossOrigin !== null ? ' crossorigin' : ''} ${node.getAttribute('href')}`;
    }
    return node.tagName.toLowerCase();
  };
  const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;
  const scripts = [...document.scripts];
  return {
    lang: document.documentElement.lang,
    title: document.title,
    head: [...document.head.children].map(describe),
    iconType: document.querySelector('link[rel=icon]')?.type,
    bodyOrder: [...document.body.children].map((node) => node.className || node.tagName.toLowerCase()),
    skip: [text('.skip-link'), document.querySelector('.skip-link')?.getAttribute('href')],
    brand: [
      document.querySelector('.brand')?.getAttribute('href'),
      document.querySelector('.brand')?.getAttribute('aria-label'),
      text('.brand'),
      text('.brand em'),
    ],
    navLabel: document.querySelector('.main-nav')?.getAttribute('aria-label'),
    nav: [...document.querySelectorAll('.main-nav a')].map((a) => ({
      text: a.textContent.trim(),
      href: a.getAttribute('href'),
      current: a.getAttribute('aria-current'),
      className: a.className,
      lang: a.getAttribute('lang'),
    })),
    stat: {
      live: document.querySelector('.daily-stat')?.getAttribute('aria-live'),
      label: text('.daily-stat span'),
      count: text('[data-yesterday-count]'),
      countTag: document.querySelector('[data-yesterday-count]')?.tagName,
      unit: text('.daily-stat small'),
      date: text('time[data-yesterday-date]'),
    },
    footerLinksLabel: document.querySelector('.footer-links')?.getAttribute('aria-label'),
    footerLinks: [...document.querySelectorAll('.footer-links a')].map((a) => a.textContent.trim()),
    creatorLinks: [...document.querySelectorAll('.creator-actions a')].map((a) =>
      a.textContent.replace('↗', '').trim(),
    ),
    photo: (() => {
      const image = document.querySelector('.creator img');
      return (
        image && [
          image.getAttribute('loading'),
          image.getAttribute('decoding'),
          image.getAttribute('width'),
          image.getAttribute('height'),
          image.alt !== '',
        ]
      );
    })(),
    outward: [...document.querySelectorAll('a')]
      .filter((a) => new URL(a.href).origin !== location.origin)
      .map((a) => `${a.target} ${a.rel}`),
    internal: [...document.querySelectorAll('a')]
      .filter((a) => new URL(a.href).origin === location.origin && !a.classList.contains('language'))
      .map((a) => a.getAttribute('href')),
    lastScript: scripts.length === 1 && document.body.lastElementChild === scripts[0] ? scripts[0].text : null,
  };
}

describe('site pages in Chromium', () => {
  let server;
  let service;
  let browser;
  let driver;

  before(async () => {
    server = await serveWebOutput();
    service = await startCounterService();
    browser = await startSiteChromium({ counterPort: service.port });
    driver = browser.driver;
  });

  after(async () => {
    await browser?.quit();
    await service?.close();
    await server?.close();
  });

  test('every content page carries the common head and frame in its language', async () => {
    const counterTexts = new Set();
    for (const page of pages) {
      await driver.get(server.url(page.path));
      const frame = await inPage(driver, readFrame);
      const words = frameTexts[page.lang];
      const where = page.path;
      assert.equal(frame.lang, page.lang, where);
      assert.equal(frame.title, page.title, where);
      assert.deepEqual(
        frame.head.slice(0, 9),
        [
          'meta charset=UTF-8',
          'meta viewport=width=device-width',
          `meta description=${page.description}`,
          'meta theme-color=#3167a7',
          `link canonical ${publicOrigin}${page.path}`,
          'link icon /favicon.svg?v=16',
          `link preconnect ${webFonts.stylesheetOrigin}`,
          `link preconnect crossorigin ${webFonts.fileOrigin}`,
          `link stylesheet ${webFonts.stylesheet}`,
        ],
        where,
      );
      assert.equal(frame.head[9], 'title', where);
      assert.match(frame.head[10], /^link stylesheet( crossorigin)? \/assets\/[^/]+\.css$/, where);
      assert.equal(frame.head.length, 11, where);
      assert.equal(frame.iconType, 'image/svg+xml');
      assert.deepEqual(frame.bodyOrder, ['skip-link', 'site-header', 'main', 'site-footer', 'script'], where);
      assert.deepEqual(frame.skip, [words.skip, '#content'], where);
      assert.deepEqual(frame.brand, [`/${page.lang}/`, 'FolvoPDF', 'FolvoPDF', 'PDF'], where);
      assert.equal(frame.navLabel, words.nav, where);
      assert.deepEqual(
        frame.nav.map((link) => link.text),
        words.links,
        where,
      );
      assert.deepEqual(
        frame.nav.map((link) => link.href),
        [`/${page.lang}/`, `/${page.lang}/features/`, page.other, `/${page.lang}/downloads/`],
        where,
      );
      assert.deepEqual(
        frame.nav.map((link) => link.className),
        ['', '', 'language', 'nav-download'],
        where,
      );
      assert.equal(frame.nav[2].lang, page.lang === 'en' ? 'es' : 'en', where);
      assert.deepEqual(
        frame.nav.filter((link) => link.current === 'page').map((link) => link.text),
        page.current ? [page.current] : [],
        where,
      );
      assert.deepEqual(
        frame.stat,
        { live: 'polite', label: words.label, count: '—', countTag: 'STRONG', unit: words.unit, date: '' },
        where,
      );
      assert.equal(frame.footerLinksLabel, words.footerLinks, where);
      assert.equal(frame.footerLinks[0], words.terms, where);
      assert.equal(frame.footerLinks.length, 3, where);
      assert.deepEqual(frame.creatorLinks, words.creator, where);
      assert.deepEqual(frame.photo, ['lazy', 'async', '640', '640', true], where);
      assert.ok(frame.outward.length >= 4, where);
      for (const link of frame.outward) assert.equal(link, '_blank noopener noreferrer', where);
      for (const href of frame.internal) {
        assert.ok(
          href.startsWith(`/${page.lang}/`) ||
            href === '#content' ||
            href === '/editor/' ||
            href.startsWith('/downloads/desktop/latest/'),
          `${where}: ${href}`,
        );
      }
      assert.ok(frame.lastScript, where);
      counterTexts.add(frame.lastScript);
    }
    assert.equal(counterTexts.size, 1, 'all eight pages carry the same counter script');
  });

  test('every class in the markup has a rule and every class with a rule is used', async () => {
    const used = new Set();
    let ruled = null;
    for (const page of pages) {
      await driver.get(server.url(page.path));
      const found = await inPage(driver, () => {
        const classes = [...document.querySelectorAll('[class]')].flatMap((node) => [...node.classList]);
        const selectors = [];
        const walk = (rules) => {
          for (const rule of rules) {
            if (rule instanceof CSSLayerBlockRule) continue; // the base reset styles no classes
            if (rule.selectorText) selectors.push(rule.selectorText);
            if (rule.cssRules) walk(rule.cssRules);
          }
        };
        for (const sheet of document.styleSheets) {
          if (sheet.href && new URL(sheet.href).origin === location.origin) walk(sheet.cssRules);
        }
        return { classes, selectors };
      });
      found.classes.forEach((name) => used.add(name));
      ruled ??= new Set(found.selectors.flatMap((selector) => [...selector.matchAll(/\.([\w-]+)/g)].map((m) => m[1])));
    }
    assert.deepEqual([...used].filter((name) => !ruled.has(name)).sort(), [], 'classes without a rule');
    assert.deepEqual([...ruled].filter((name) => !used.has(name)).sort(), [], 'rules for classes no page uses');
  });

  test('the layout follows the breakpoints', async () => {
    const measure = () => {
      const style = (selector) => getComputedStyle(document.querySelector(selector));
      const shown = (node) => node.getClientRects().length > 0;
      return {
        nav: [...document.querySelectorAll('.main-nav a')]
          .filter(shown)
          .map((a) => a.className || a.textContent.trim()),
        h1: style('h1').fontSize,
        heroColumns: document.querySelector('.hero-grid')
          ? style('.hero-grid').gridTemplateColumns.split(' ').length
          : null,
        previewColumns: document.querySelector('.editor-body')
          ? style('.editor-body').gridTemplateColumns.split(' ').length
          : null,
        previewWidth: document.querySelector('.editor-window')?.getBoundingClientRect().width ?? null,
        panels: [...document.querySelectorAll('.page-panel, .property-panel')].filter(shown).length,
        sideways: document.documentElement.scrollWidth > document.documentElement.clientWidth,
        headerTop: document.querySelector('.site-header').getBoundingClientRect().top,
      };
    };
    const cases = [
      // width, page, expected
      [
        1280,
        '/en/',
        {
          nav: ['Product', 'Features', 'language', 'nav-download'],
          h1: '68px',
          heroColumns: 2,
          previewColumns: 4,
          panels: 2,
        },
      ],
      [800, '/en/', { heroColumns: 1, previewColumns: 4, panels: 2 }],
      // 12vw of the 385px left beside the stable scrollbar gutter.
      [400, '/en/', { nav: ['language', 'nav-download'], h1: '46.2px', heroColumns: 1, previewColumns: 2, panels: 0 }],
      [1280, '/en/features/', { h1: '60px' }],
      [400, '/es/terms/', { nav: ['language', 'nav-download'], h1: '39.2px' }],
    ];
    for (const [width, path, expected] of cases) {
      await setViewport(driver, width, 900);
      await driver.get(server.url(path));
      const seen = await inPage(driver, measure);
      for (const [key, value] of Object.entries(expected))
        assert.deepEqual(seen[key], value, `${path} at ${width}: ${key}`);
      if (width === 800) assert.ok(seen.previewWidth <= 672 && seen.previewWidth > 600, `preview ${seen.previewWidth}`);
      assert.equal(seen.sideways, false, `${path} at ${width} does not scroll sideways`);
    }
    // Below 20rem the page keeps 320px and scrolls sideways; the header stays at the top.
    await setViewport(driver, 300, 600);
    await driver.get(server.url('/en/downloads/'));
    const narrow = await inPage(driver, async () => {
      scrollTo({ top: 500, behavior: 'instant' });
      await new Promise((done) => requestAnimationFrame(done));
      return {
        width: document.documentElement.scrollWidth,
        headerTop: document.querySelector('.site-header').getBoundingClientRect().top,
      };
    });
    assert.deepEqual(narrow, { width: 320, headerTop: 0 });
    await setViewport(driver, 1280, 900);
  });

  test('hovered buttons rise; the call-to-action button keeps its white background', async () => {
    await driver.get(server.url('/en/'));
    const hovered = async (selector) => {
      await driver
        .actions()
        .move({ origin: await driver.findElement(By.css(selector)) })
        .perform();
      await delay(400);
      return inPage(
        driver,
        (css) => {
          const style = getComputedStyle(document.querySelector(css));
          return [style.backgroundColor, style.transform];
        },
        selector,
      );
    };
    const idle = await inPage(
      driver,
      () => getComputedStyle(document.querySelector('.cta-band .button')).backgroundColor,
    );
    assert.deepEqual(await hovered('.cta-band .button'), [idle, 'matrix(1, 0, 0, 1, 0, -2)']);
    assert.equal(idle, 'rgb(255, 255, 255)');
    const [background, transform] = await hovered('.hero-actions .button:not(.secondary)');
    assert.equal(transform, 'matrix(1, 0, 0, 1, 0, -2)');
    assert.equal(
      background,
      await inPage(driver, () => {
        const probe = document.body.appendChild(document.createElement('i'));
        probe.style.backgroundColor = 'var(--dark)';
        const value = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return value;
      }),
    );
  });

  test('reduced motion makes transitions instant and anchor scrolling immediate', async () => {
    await browser.devtools('Emulation.setEmulatedMedia', {
      features: [{ name: 'prefers-reduced-motion', value: 'reduce' }],
    });
    try {
      await driver.get(server.url('/en/'));
      const reduced = await inPage(driver, () => ({
        button: getComputedStyle(document.querySelector('.button')).transitionDuration,
        paper: getComputedStyle(document.querySelector('.paper')).transitionDuration,
        dot: getComputedStyle(document.querySelector('.status-line'), '::before').transitionDuration,
        scroll: getComputedStyle(document.documentElement).scrollBehavior,
      }));
      assert.deepEqual(reduced, { button: '1e-05s', paper: '1e-05s', dot: '1e-05s', scroll: 'auto' });
    } finally {
      await browser.devtools('Emulation.setEmulatedMedia', { features: [] });
    }
    await driver.get(server.url('/en/'));
    assert.equal(
      await inPage(driver, () => getComputedStyle(document.querySelector('.button')).transitionDuration),
      '0.18s, 0.18s',
    );
  });

  test('the headings use the bundled Manrope when the web-font service is unreachable', async () => {
    await driver.get(server.url('/es/'));
    const fonts = await inPage(driver, async () => {
      await document.fonts.ready;
      return [...document.fonts]
        .filter((face) => face.status === 'loaded')
        .map(
          (face) =>
            `${face.family.replace(/"/g, '')} ${face.weight} ${face.unicodeRange.startsWith('U+0-FF') ? 'latin' : 'other'}`,
        )
        .sort();
    });
    assert.ok(fonts.includes('Manrope 700 latin'), fonts.join(', '));
    assert.ok(fonts.includes('JetBrains Mono 500 latin'), fonts.join(', '));
  });

  describe('language redirect of the root page', () => {
    let languageScript = null;
    const preferLanguage = async (language) => {
      if (languageScript) {
        await browser.devtools('Page.removeScriptToEvaluateOnNewDocument', { identifier: languageScript });
      }
      const { identifier } = await browser.devtools('Page.addScriptToEvaluateOnNewDocument', {
        source: `Object.defineProperty(Navigator.prototype, 'language', { get: () => ${JSON.stringify(language)} });`,
      });
      languageScript = identifier;
    };
    afterEach(async () => {
      if (languageScript)
        await browser.devtools('Page.removeScriptToEvaluateOnNewDocument', { identifier: languageScript });
      languageScript = null;
    });

    test('the preferred language picks the home page', async () => {
      const cases = [
        ['es', '/es/'],
        ['es-PE', '/es/'],
        ['ES-mx', '/es/'],
        ['en-US', '/en/'],
        ['fr', '/en/'],
        ['', '/en/'],
        ['pt-ES', '/en/'],
      ];
      for (const [language, target] of cases) {
        await preferLanguage(language);
        await driver.get(server.url('/en/terms/'));
        await driver.get(server.url('/'));
        const url = await waitFor(
          async () => {
            const current = new URL(await driver.getCurrentUrl()).pathname;
            return current !== '/' && current;
          },
          { what: `the redirect for "${language}"` },
        );
        assert.equal(url, target, `preferred language "${language}"`);
        // The root page replaced itself: going back returns to the page before it.
        await driver.navigate().back();
        assert.equal(new URL(await driver.getCurrentUrl()).pathname, '/en/terms/', `history for "${language}"`);
      }
    });

    test('without scripts the refresh directive leads to the English home', async () => {
      await preferLanguage('es');
      await browser.devtools('Emulation.setScriptExecutionDisabled', { value: true });
      try {
        await driver.get(server.url('/'));
        const url = await waitFor(
          async () => {
            const current = new URL(await driver.getCurrentUrl()).pathname;
            return current !== '/' && current;
          },
          { what: 'the refresh directive' },
        );
        assert.equal(url, '/en/');
      } finally {
        await browser.devtools('Emulation.setScriptExecutionDisabled', { value: false });
      }
    });
  });

  describe('visit counter', () => {
    const utcToday = () => new Date().toISOString().slice(0, 10);
    const footer = () =>
      inPage(driver, () => ({
        count: document.querySelector('[data-yesterday-count]').textContent,
        date: document.querySelector('[data-yesterday-date]').textContent,
        datetime: document.querySelector('[data-yesterday-date]').getAttribute('datetime'),
        stored: localStorage.getItem('orvend:views:folvopdf:last-counted-day'),
      }));
    // Opens a page and waits until the counter has had its answer and acted on it.
    const visit = async (path) => {
      const before = service.requests.length;
      await driver.get(server.url(path));
      await waitFor(() => service.requests.length > before, { what: 'the counter request' });
      await delay(300);
      return { request: service.requests.at(-1), ...(await footer()) };
    };
    const forget = async (day = null) => {
      await driver.get(server.url('/favicon.svg'));
      await inPage(
        driver,
        (key, value) => {
          if (value === null) localStorage.removeItem(key);
          else localStorage.setItem(key, value);
        },
        storageKey,
        day,
      );
    };
    const answer = (previousDay) => ({ status: 200, body: JSON.stringify({ total: 99, previous_day: previousDay }) });

    test('counts the first view of a UTC day once and shows yesterday in each locale', async () => {
      await forget();
      service.answer = answer({ views: 1234567, date: '2026-03-04' });
      const first = await visit('/en/');
      assert.deepEqual(first.request, { url: `${counterPath}?increment=1`, accept: 'application/json', method: 'GET' });
      assert.deepEqual(
        { ...first, request: undefined },
        { request: undefined, count: '1,234,567', date: 'Mar 4', datetime: '2026-03-04', stored: utcToday() },
      );

      const second = await visit('/es/downloads/');
      assert.equal(second.request.url, counterPath);
      assert.deepEqual(
        [second.count, second.date, second.datetime, second.stored],
        ['1.234.567', '4 mar', '2026-03-04', utcToday()],
      );

      // A day counted before today counts again.
      await forget('2020-01-01');
      const next = await visit('/en/terms/');
      assert.equal(next.request.url, `${counterPath}?increment=1`);
      assert.equal(next.stored, utcToday());
      assert.equal(counter.storageKey, storageKey);
    });

    test('the day is the UTC date and the shown date is the same calendar day in any time zone', async () => {
      // A zone whose local date differs from the UTC date right now.
      const zone = new Date().getUTCHours() < 10 ? 'Pacific/Pago_Pago' : 'Pacific/Kiritimati';
      await browser.devtools('Emulation.setTimezoneOverride', { timezoneId: zone });
      try {
        await forget();
        service.answer = answer({ views: 7, date: '2026-01-01' });
        const seen = await visit('/en/');
        const localDate = await inPage(driver, () => new Date().toLocaleDateString('sv'));
        assert.notEqual(localDate, utcToday(), `local date in ${zone}`);
        assert.deepEqual(
          [seen.request.url, seen.stored, seen.count, seen.date],
          [`${counterPath}?increment=1`, utcToday(), '7', 'Jan 1'],
        );
      } finally {
        await browser.devtools('Emulation.setTimezoneOverride', { timezoneId: '' });
      }
    });

    test('failures leave the footer as it was and mark the day only once an answer was read', async () => {
      const cases = [
        {
          what: 'failure status',
          answer: { status: 503, body: JSON.stringify({ previous_day: { views: 5, date: '2026-03-04' } }) },
          marked: true,
        },
        { what: 'body that is not JSON', answer: { status: 200, body: '<html>busy</html>' }, marked: false },
        { what: 'dropped connection', answer: { fail: true }, marked: false },
        { what: 'no previous_day', answer: { status: 200, body: '{"views": 5}' }, marked: true },
        { what: 'views that are not a number', answer: answer({ views: '12', date: '2026-03-04' }), marked: true },
        { what: 'JSON null', answer: { status: 200, body: 'null' }, marked: true },
      ];
      for (const c of cases) {
        await forget();
        service.answer = c.answer;
        const seen = await visit('/es/');
        assert.equal(seen.request.url, `${counterPath}?increment=1`, c.what);
        assert.deepEqual([seen.count, seen.date, seen.datetime], ['—', '', null], c.what);
        assert.equal(seen.stored, c.marked ? utcToday() : null, c.what);
      }
      // A count without a readable date shows the count and leaves the date empty.
      await forget();
      service.answer = answer({ views: 3 });
      const seen = await visit('/en/');
      assert.deepEqual([seen.count, seen.date, seen.datetime], ['3', '', null]);
    });
  });
});
