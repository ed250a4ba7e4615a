// The editor screen (markup and stylesheet) in both real engines: the shell's web view
// (automation build, WebKitGTK) and Debian's Chromium opening the same built assets from a plain
// HTTP server. Structure and initial state, the layout at each width, long names, keyboard focus
// and the top-layer pieces (overflow menu, dialogs).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { inPage, setViewport, startEngine, waitFor } from './harness.mjs';

const engines = [
  // The main window cannot get narrower than this; smaller viewports are shown in a frame.
  { name: 'the shell web view', minWindowWidth: 760, start: () => startEngine('shell') },
  { name: 'Chromium with the assets on a web server', minWindowWidth: 0, start: () => startEngine('chromium') },
];

// Design tokens as both engines report them in computed styles.
const color = {
  primary: 'oklch(0.45 0.16 250)',
  muted: 'oklch(0.43 0.05 250)',
  focus: 'oklch(0.61 0.18 235)',
  danger: 'oklch(0.52 0.2 28)',
  ink: 'oklch(0.19 0.035 255)',
  white: 'rgb(255, 255, 255)',
  none: 'rgba(0, 0, 0, 0)',
};

// The fifty-one elements the page script looks up, with their element and initial text (null where
// it is no single string: containers, fields, the menu items, whose texts are checked below).
const requiredElements = [
  ['editorGrid', 'MAIN', null],
  ['openButton', 'BUTTON', 'Abrir PDF'],
  ['appendButton', 'BUTTON', null],
  ['deletePageButton', 'BUTTON', null],
  ['wideViewButton', 'BUTTON', null],
  ['fullscreenButton', 'BUTTON', null],
  ['nightReadingButton', 'BUTTON', null],
  ['libraryButton', 'BUTTON', null],
  ['historyButton', 'BUTTON', null],
  ['appMenu', 'DIV', null],
  ['libraryDialog', 'DIALOG', null],
  ['historyDialog', 'DIALOG', null],
  ['localDocumentList', 'DIV', ''],
  ['revisionList', 'DIV', ''],
  ['storageEstimate', 'SPAN', 'Calculando almacenamiento…'],
  ['historyDocumentName', 'SMALL', 'Documento actual'],
  ['emptyOpenButton', 'BUTTON', 'Seleccionar un PDF'],
  ['saveButton', 'BUTTON', 'Guardar copia'],
  ['fileInput', 'INPUT', null],
  ['appendFileInput', 'INPUT', null],
  ['fileName', 'STRONG', 'Sin documento'],
  ['documentMeta', 'SPAN', 'Abre un PDF para comenzar'],
  ['pageList', 'DIV', ''],
  ['pageCount', 'SPAN', '0'],
  ['pageTotal', 'SPAN', '0'],
  ['pageInput', 'INPUT', null],
  ['previousPage', 'BUTTON', '\u2039'],
  ['nextPage', 'BUTTON', '\u203a'],
  ['zoomOut', 'BUTTON', '\u2212'],
  ['zoomIn', 'BUTTON', '+'],
  ['zoomValue', 'OUTPUT', '100%'],
  ['undoButton', 'BUTTON', ''],
  ['workspace', 'DIV', null],
  ['emptyEditor', 'DIV', null],
  ['documentView', 'DIV', null],
  ['canvasStage', 'DIV', null],
  ['pdfCanvas', 'CANVAS', ''],
  ['pdfTextLayer', 'DIV', ''],
  ['annotationLayer', 'DIV', ''],
  ['renderState', 'DIV', 'Renderizando página…'],
  ['statusText', 'SPAN', 'Listo'],
  ['annotationText', 'TEXTAREA', 'Texto nuevo'],
  ['fontSize', 'INPUT', null],
  ['fontSizeValue', 'OUTPUT', '18 pt'],
  ['inkColor', 'SELECT', null],
  ['toolTitle', 'STRONG', 'Seleccionar'],
  ['toolHelp', 'P', 'Selecciona una anotación para revisarla o eliminarla con la tecla Supr.'],
  ['detailFile', 'STRONG', '—'],
  ['detailPage', 'STRONG', '—'],
  ['changeCount', 'STRONG', '0'],
  ['toast', 'DIV', ''],
];

// Initial state, as selectors (tool buttons and close buttons have no id).
const initialState = {
  enabled: [
    '#openButton',
    '#menuButton',
    '#emptyOpenButton',
    '[data-tool="select"]',
    '[data-tool="text"]',
    '[data-tool="highlight"]',
    '[data-tool="draw"]',
    '#annotationText',
    '#fontSize',
    '#inkColor',
    '#libraryButton',
    '#wideViewButton',
    '#fullscreenButton',
    '#nightReadingButton',
    '[data-close-dialog="libraryDialog"]',
    '[data-close-dialog="historyDialog"]',
  ],
  disabled: [
    '#saveButton',
    '#undoButton',
    '#previousPage',
    '#pageInput',
    '#nextPage',
    '#zoomOut',
    '#zoomIn',
    '#zoomWidth',
    '#zoomPage',
    '#appendButton',
    '#deletePageButton',
    '#historyButton',
    '#printButton',
  ],
  hidden: ['#documentView', '#renderState', '#toast', '#fileInput', '#appendFileInput'],
  shown: ['#emptyEditor', '#workspace', '.app-bar', '#editorGrid'],
};

const toolButtons = [
  { tool: 'select', title: 'Seleccionar (V)', label: 'Seleccionar', pressed: 'true', active: true },
  { tool: 'text', title: 'Editar o añadir texto (T)', label: 'Editar texto', pressed: 'false', active: false },
  { tool: 'highlight', title: 'Resaltar (H)', label: 'Resaltar', pressed: 'false', active: false },
  { tool: 'draw', title: 'Dibujar (D)', label: 'Dibujar', pressed: 'false', active: false },
  {
    tool: 'redact',
    title: 'Redactar: marcar zonas que se eliminan al guardar (R)',
    // An icon only, named by its aria-label: the toolbar keeps its width.
    label: null,
    pressed: 'false',
    active: false,
  },
  {
    tool: 'field',
    title: 'Crear un campo de formulario (C)',
    // An icon only, named by its aria-label: the toolbar keeps its width.
    label: null,
    pressed: 'false',
    active: false,
  },
];

// The overflow menu's children in order; separators are null.
const menuItems = [
  { id: 'printButton', title: 'Imprimir…', subtitle: 'El documento con tus cambios (Ctrl+P)', disabled: true },
  {
    id: 'saveFlattenedButton',
    title: 'Guardar con campos aplanados…',
    subtitle: 'Los valores del formulario pasan a formar parte de la página',
    disabled: true,
  },
  {
    id: 'saveAnnotationsButton',
    title: 'Guardar marcas como anotaciones editables…',
    subtitle: 'Resaltados, trazos y texto nuevo que otros lectores pueden cambiar o borrar',
    disabled: true,
  },
  { id: 'appendButton', title: 'Añadir otro PDF', subtitle: 'Agregar sus páginas al final', disabled: true },
  {
    id: 'protectButton',
    title: 'Proteger con contraseña…',
    subtitle: 'Contraseñas y permisos de la copia',
    disabled: true,
  },
  {
    id: 'signatureButton',
    title: 'Firma visual…',
    subtitle: 'Dibújala, escríbela o elige una imagen; no es una firma digital',
    disabled: true,
  },
  {
    id: 'deletePageButton',
    title: 'Eliminar página actual',
    subtitle: 'Quitar esta hoja del documento',
    disabled: true,
  },
  null,
  // The page list's operations, a group of their own (text only, no icons).
  ...[
    ['menuRotateLeft', 'Girar a la izquierda', 'Las páginas elegidas, 90°'],
    ['menuRotateRight', 'Girar a la derecha', 'Las páginas elegidas, 90°'],
    ['menuDuplicatePages', 'Duplicar páginas', 'Copias justo después'],
    ['menuInsertBlankBefore', 'Insertar página en blanco antes', 'Del tamaño de su vecina'],
    ['menuInsertBlankAfter', 'Insertar página en blanco después', 'Del tamaño de su vecina'],
    ['menuInsertPdf', 'Insertar otro PDF aquí', 'Sus páginas tras las elegidas'],
    ['menuExtractPages', 'Extraer páginas', 'Guardarlas como un PDF nuevo'],
    ['menuRemovePages', 'Eliminar páginas', 'Las elegidas en la lista'],
  ].map(([id, title, subtitle]) => ({ id, title, subtitle, disabled: true, icon: 'span', group: true })),
  null,
  { id: 'libraryButton', title: 'Mis PDFs', subtitle: 'Archivos guardados en este dispositivo', disabled: false },
  { id: 'historyButton', title: 'Historial de versiones', subtitle: 'Volver a una revisión anterior', disabled: true },
  null,
  { id: 'wideViewButton', title: 'Vista amplia', subtitle: 'Ocultar los paneles laterales', disabled: false },
  { id: 'fullscreenButton', title: 'Pantalla completa', subtitle: 'Usar todo el espacio disponible', disabled: false },
  {
    id: 'nightReadingButton',
    title: 'Lectura nocturna',
    subtitle: 'Invertir los colores de la página, no sus imágenes',
    disabled: false,
  },
];

const inkColors = [
  ['#17243d', 'Azul tinta'],
  ['#352052', 'Violeta'],
  ['#b42318', 'Rojo'],
  ['#111111', 'Negro'],
];

// Attributes as written in the markup; null means absent, '' a boolean attribute that is present.
const fieldAttributes = [
  ['pageInput', { type: 'number', min: '1', max: null, value: '1', 'aria-label': 'Número de página', disabled: '' }],
  ['fontSize', { type: 'range', min: '8', max: '48', step: '1', value: '18', disabled: null }],
  ['fileInput', { type: 'file', accept: 'application/pdf,.pdf', multiple: null, hidden: '' }],
  ['appendFileInput', { type: 'file', accept: 'application/pdf,.pdf', multiple: null, hidden: '' }],
  ['annotationText', { rows: '3', disabled: null }],
  ['menuButton', { type: 'button', popovertarget: 'appMenu', 'aria-label': 'Abrir menú', title: 'Más opciones' }],
  ['undoButton', { title: 'Deshacer (Ctrl+Z)', 'aria-label': 'Deshacer' }],
  ['appMenu', { popover: '' }],
  ['editorGrid', { 'data-empty': 'true' }],
  ['toast', { role: 'status', 'aria-live': 'polite' }],
  ['statusText', { role: 'status' }],
];

// Icons: where, stroke width (null: filled) and whether the icon itself is hidden from
// assistive technology (null: its container is).
const icons = [
  ['.app-mark', '1.8', null],
  ['#openButton', '1.8', 'true'],
  ['#saveButton', '1.8', 'true'],
  ['#menuButton', null, 'true'],
  ...toolButtons.map(({ tool }) => [`[data-tool="${tool}"]`, '1.8', 'true']),
  ['#undoButton', '1.8', 'absent'],
  ['.empty-symbol', '1.6', null],
  ['#appendButton', '1.8', 'absent'],
  ['#deletePageButton', '1.7', 'absent'],
  ['#libraryButton', '1.8', 'absent'],
  ['#historyButton', '1.8', 'absent'],
  ['#wideViewButton', '1.8', 'absent'],
  ['#fullscreenButton', '1.8', 'absent'],
  ['#printButton', '1.8', 'absent'],
  ['#nightReadingButton', '1.8', 'absent'],
];

const rem = 16;

// The layout at each width. Columns are the editor grid's tracks in px ('*' = what is left);
// `shown` lists what is rendered. Boundaries are tested on both sides: every condition is "at most".
const allShown = {
  sidebar: true,
  inspector: true,
  zoomControls: true,
  toolLabels: true,
  brandWord: true,
  fileIdentity: true,
  appBarIcons: true,
};
const layouts = [
  { width: 1280, columns: [10.5 * rem, '*', 15.5 * rem], shown: allShown },
  { width: 1121, columns: [10.5 * rem, '*', 15.5 * rem], shown: allShown },
  { width: 1120, columns: [9 * rem, '*', 13.5 * rem], shown: { ...allShown, toolLabels: false } },
  { width: 865, columns: [9 * rem, '*', 13.5 * rem], shown: { ...allShown, toolLabels: false } },
  {
    width: 864,
    columns: [8 * rem, '*'],
    shown: { ...allShown, toolLabels: false, inspector: false, brandWord: false },
  },
  {
    width: 641,
    columns: [8 * rem, '*'],
    shown: { ...allShown, toolLabels: false, inspector: false, brandWord: false },
  },
  {
    width: 640,
    columns: ['*'],
    shown: {
      sidebar: false,
      inspector: false,
      zoomControls: false,
      toolLabels: false,
      brandWord: false,
      fileIdentity: false,
      appBarIcons: false,
    },
  },
  // Below 20rem the page keeps 20rem and clips the rest, still without scrollbars. The app bar
  // may grow there (its buttons' labels wrap); the grid below it keeps its height and is cut.
  {
    width: 280,
    columns: ['*'],
    pageWidth: 20 * rem,
    appBarGrows: true,
    shown: {
      sidebar: false,
      inspector: false,
      zoomControls: false,
      toolLabels: false,
      brandWord: false,
      fileIdentity: false,
      appBarIcons: false,
    },
  },
];

// Reads the layout of the page in the current browsing context.
function measureLayout() {
  const rendered = (selector) => {
    const element = document.querySelector(selector);
    return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
  };
  const root = document.documentElement;
  const grid = document.getElementById('editorGrid');
  const toolbar = document.querySelector('.editor-toolbar');
  const input = document.getElementById('pageInput').getBoundingClientRect();
  const total = document.getElementById('pageTotal').getBoundingClientRect();
  const trigger = document.getElementById('menuButton').getBoundingClientRect();
  return {
    columns: getComputedStyle(grid)
      .gridTemplateColumns.split(' ')
      .map((track) => parseFloat(track)),
    shown: {
      sidebar: rendered('.page-sidebar'),
      inspector: rendered('.inspector'),
      zoomControls: rendered('.zoom-controls'),
      toolLabels: [...document.querySelectorAll('.tool-button span')].every((span) => span.getClientRects().length > 0),
      brandWord: rendered('.app-brand > span:not(.app-mark)'),
      fileIdentity: rendered('.file-identity'),
      appBarIcons: rendered('#openButton svg') && rendered('#saveButton svg'),
    },
    workbenchWidth: document.querySelector('.workbench').getBoundingClientRect().width,
    // Nothing in the toolbar is squeezed or wrapped, and what does not fit can be scrolled to.
    toolbar: {
      reachable: toolbar.scrollWidth <= toolbar.clientWidth || getComputedStyle(toolbar).overflowX === 'auto',
      uncut: [...toolbar.querySelectorAll('button')].every((button) => button.scrollWidth <= button.clientWidth),
      readoutOneLine: total.top < input.bottom && total.bottom > input.top && total.left > input.right,
    },
    menuTrigger: [trigger.width, trigger.height].map((n) => Math.round(n * 10) / 10),
    pageWidth: root.getBoundingClientRect().width,
    appBarHeight: document.querySelector('.app-bar').getBoundingClientRect().height,
    gridHeight: grid.getBoundingClientRect().height,
    overflow: [getComputedStyle(root).overflow, getComputedStyle(document.body).overflow],
    scrollbars: [innerWidth - root.clientWidth, innerHeight - root.clientHeight],
    contentOverflows: [root.scrollWidth > root.clientWidth, root.scrollHeight > root.clientHeight],
  };
}

function expectedLayout(row, height, { wide = false } = {}) {
  const pageWidth = row.pageWidth ?? row.width;
  const tracks = wide ? ['*'] : row.columns;
  const fixed = tracks.filter((track) => track !== '*').reduce((sum, track) => sum + track, 0);
  const columns = tracks.map((track) => (track === '*' ? pageWidth - fixed : track));
  return {
    columns,
    shown: wide ? { ...row.shown, sidebar: false, inspector: false } : row.shown,
    workbenchWidth: columns[tracks.indexOf('*')],
    toolbar: { reachable: true, uncut: true, readoutOneLine: true },
    menuTrigger: [2.55 * rem, 2.55 * rem],
    pageWidth,
    appBarHeight: 4 * rem,
    gridHeight: height - 4 * rem,
    overflow: ['hidden', 'hidden'],
    scrollbars: [0, 0],
    contentOverflows: [pageWidth > row.width, false],
  };
}

for (const engine of engines) {
  describe(`editor screen in ${engine.name}`, () => {
    let session;
    let driver;

    before(async () => {
      session = await engine.start();
      driver = session.driver;
    });

    after(async () => {
      await session?.stop();
    });

    async function load({ width = 1280, height = 820, script = true } = {}) {
      await setViewport(driver, width, height);
      await driver.get(session.url);
      if (!script) await dropPageScript();
    }

    // Replaces the document with its own served markup minus the module script, so what follows
    // sees what the markup and stylesheet do alone, as before (or without) the page script.
    async function dropPageScript() {
      await inPage(driver, async () => {
        const html = await (await fetch(location.href)).text();
        const stripped = html.replace(/<script type="module"[^>]*><\/script>/, '');
        if (stripped === html) throw new Error('the page has no module script to drop');
        setTimeout(() => {
          document.open();
          document.write(stripped);
          document.close();
        });
      });
      await waitFor(
        () =>
          inPage(
            driver,
            () =>
              document.readyState === 'complete' &&
              document.scripts.length === 0 &&
              document.querySelector('.app-bar') !== null &&
              getComputedStyle(document.querySelector('.app-bar')).display === 'grid',
          ),
        { what: 'the page without its script' },
      );
    }

    // Runs `body` with the driver looking at the page at a viewport of width × height.
    async function atViewport(width, height, body) {
      await setViewport(driver, width, height);
      return body();
    }

    describe('structure', () => {
      before(() => load());

      test('the document head and the favicon', async () => {
        const head = await inPage(driver, async () => {
          const meta = (name) => document.querySelector(`meta[name="${name}"]`)?.content ?? null;
          const icon = document.querySelector('link[rel="icon"]');
          const svg = new DOMParser().parseFromString(
            await (await fetch(icon.href)).text(),
            'image/svg+xml',
          ).documentElement;
          const tile = svg.querySelector('rect');
          return {
            lang: document.documentElement.lang,
            charset: document.characterSet,
            viewport: meta('viewport'),
            themeColor: meta('theme-color'),
            description: meta('description'),
            title: document.title,
            icon: [icon.getAttribute('href'), icon.type],
            stylesheets: [...document.styleSheets].map((sheet) =>
              new URL(sheet.href).pathname.replace(/\.[\w-]+\.css$/, '.css'),
            ),
            favicon: {
              viewBox: svg.getAttribute('viewBox'),
              tile: [
                tile.getAttribute('width'),
                tile.getAttribute('height'),
                tile.getAttribute('rx'),
                tile.getAttribute('fill'),
              ],
              strokes: [...svg.querySelectorAll('[stroke]')].map((node) => [
                node.getAttribute('stroke'),
                node.getAttribute('stroke-width'),
              ]),
            },
          };
        });
        assert.deepEqual(head, {
          lang: 'es',
          charset: 'UTF-8',
          viewport: 'width=device-width, initial-scale=1, viewport-fit=cover',
          themeColor: '#17243d',
          description: 'Editor PDF local de FolvoPDF.',
          title: 'FolvoPDF — Editor local',
          icon: ['/favicon.svg', 'image/svg+xml'],
          stylesheets: ['/assets/editor.css'],
          favicon: { viewBox: '0 0 64 64', tile: ['64', '64', '14', '#45245F'], strokes: [['#fff', '5']] },
        });
      });

      test('the served markup has no style attribute and no inline script, and ends with the bundle', async () => {
        const markup = await inPage(driver, async () => {
          const source = new DOMParser().parseFromString(await (await fetch(location.href)).text(), 'text/html');
          const all = [...source.querySelectorAll('*')];
          return {
            styled: all
              .filter((element) => element.hasAttribute('style'))
              .map((element) => element.outerHTML.slice(0, 60)),
            handlers: all.flatMap((element) => element.getAttributeNames().filter((name) => name.startsWith('on'))),
            scriptUrls: all.filter((element) => /^\s*javascript:/i.test(element.getAttribute('href') ?? '')).length,
            styleElements: source.querySelectorAll('style').length,
            scripts: [...source.scripts].map((script) => ({
              type: script.type,
              src: script.getAttribute('src')?.replace(/\.[\w-]+\.js$/, '.js') ?? null,
              text: script.textContent,
              last: script === source.body.lastElementChild,
            })),
          };
        });
        assert.deepEqual(markup, {
          styled: [],
          handlers: [],
          scriptUrls: 0,
          styleElements: 0,
          scripts: [{ type: 'module', src: '/assets/editor.js', text: '', last: true }],
        });
      });

      test('every element the page script requires is there once, as the right element with its initial text', async () => {
        const found = await inPage(
          driver,
          (ids) => {
            const allIds = [...document.querySelectorAll('[id]')].map((element) => element.id);
            return {
              elements: ids.map((id) => {
                const matches = document.querySelectorAll(`#${id}`);
                const element = matches[0];
                return [
                  id,
                  matches.length,
                  element?.tagName ?? null,
                  element
                    ? (element.matches('textarea') ? element.value : element.textContent).replace(/\s+/g, ' ').trim()
                    : null,
                ];
              }),
              duplicateIds: allIds.filter((id, index) => allIds.indexOf(id) !== index),
              untypedButtons: [...document.querySelectorAll('button')].filter(
                (button) => button.getAttribute('type') !== 'button',
              ).length,
            };
          },
          requiredElements.map(([id]) => id),
        );
        assert.equal(requiredElements.length, 51);
        found.elements.forEach(([id, count, tag, text], index) => {
          const [, expectedTag, expectedText] = requiredElements[index];
          assert.equal(count, 1, `#${id} present once`);
          assert.equal(tag, expectedTag, `#${id} element`);
          if (expectedText !== null) assert.equal(text, expectedText, `#${id} text`);
        });
        assert.deepEqual(found.duplicateIds, []);
        assert.equal(found.untypedButtons, 0);
      });

      for (const script of [true, false]) {
        test(`initial enabled, disabled and hidden states ${script ? 'with the page script' : 'from the markup alone'}`, async () => {
          if (!script) await load({ script: false });
          const state = await inPage(
            driver,
            (lists) => {
              const read = (selector) => {
                const element = document.querySelector(selector);
                if (!element) return [selector, 'missing'];
                const rendered = element.getClientRects().length > 0;
                if (element.hidden) return [selector, rendered ? 'hidden attribute but rendered' : 'hidden'];
                // Menu items and close buttons sit in the closed menu and dialogs.
                if (!rendered && !element.closest('[popover], dialog')) return [selector, 'not rendered'];
                if (!element.matches('button, input, select, textarea')) return [selector, 'shown'];
                return [selector, element.matches(':disabled') ? 'disabled' : 'enabled'];
              };
              return {
                states: lists.flatMap(([, selectors]) => selectors).map(read),
                menuOpen: document.getElementById('appMenu').matches(':popover-open'),
                dialogsOpen: [...document.querySelectorAll('dialog')].filter((dialog) => dialog.open).length,
                wideView: document.body.classList.contains('wide-view'),
                wideViewPressed: document.getElementById('wideViewButton').getAttribute('aria-pressed'),
                styled: document.querySelectorAll('[style]').length,
              };
            },
            Object.entries(initialState),
          );
          if (!script) await load();
          const { states, ...rest } = state;
          assert.deepEqual(
            states,
            Object.entries(initialState).flatMap(([kind, selectors]) => selectors.map((selector) => [selector, kind])),
          );
          assert.deepEqual(rest, {
            menuOpen: false,
            dialogsOpen: 0,
            wideView: false,
            wideViewPressed: null,
            styled: 0,
          });
        });
      }

      test('the tool buttons: data-tool, title, label, aria-pressed, and only select active and filled', async () => {
        const buttons = await inPage(driver, () =>
          [...document.querySelectorAll('.tool-group > button')].map((button) => ({
            tool: button.dataset.tool,
            title: button.title,
            label: button.querySelector('span')?.textContent ?? null,
            pressed: button.getAttribute('aria-pressed'),
            active: button.classList.contains('active'),
            classes: [...button.classList].filter((name) => name !== 'active'),
            fill: getComputedStyle(button).backgroundColor,
            ink: getComputedStyle(button).color,
          })),
        );
        assert.deepEqual(
          buttons,
          toolButtons.map((expected) => ({
            ...expected,
            classes: ['tool-button'],
            fill: expected.active ? color.primary : color.none,
            ink: expected.active ? color.white : color.muted,
          })),
        );
      });

      test('the overflow menu: items and separators in order, titles, subtitles and states', async () => {
        const children = await inPage(driver, () =>
          [...document.getElementById('appMenu').children]
            .flatMap((child) => (child.matches('[role="group"]') ? [...child.children] : [child]))
            .map((child) =>
              child.matches('span.menu-separator')
                ? null
                : {
                    id: child.id,
                    title: child.querySelector(':scope > span > strong')?.textContent ?? null,
                    subtitle: child.querySelector(':scope > span > small')?.textContent ?? null,
                    disabled: child.disabled,
                    icon: child.firstElementChild?.tagName.toLowerCase() ?? null,
                    ink: getComputedStyle(child).color,
                    ...(child.parentElement.matches('[role="group"]') ? { group: true } : {}),
                  },
            ),
        );
        const danger = { deletePageButton: color.danger, menuRemovePages: color.danger };
        assert.deepEqual(
          children,
          menuItems.map(
            (item) =>
              item && {
                icon: 'svg',
                ...item,
                ink: danger[item.id] ?? color.ink,
              },
          ),
        );
      });

      test('the colour options, the form fields and the attributes the script and the menu rely on', async () => {
        const read = await inPage(
          driver,
          (fields) => {
            const select = document.getElementById('inkColor');
            return {
              options: [...select.options].map((option) => [option.value, option.textContent]),
              selectedIndex: select.selectedIndex,
              value: select.value,
              themeColor: document.querySelector('meta[name="theme-color"]').content,
              fields: fields.map(([id, attributes]) => [
                id,
                Object.fromEntries(
                  Object.keys(attributes).map((name) => [name, document.getElementById(id).getAttribute(name)]),
                ),
              ]),
            };
          },
          fieldAttributes,
        );
        assert.deepEqual(read, {
          options: inkColors,
          selectedIndex: 0,
          value: '#17243d',
          themeColor: '#17243d',
          fields: fieldAttributes,
        });
      });

      test('icons: 24-unit view box, stroke widths, and hidden from assistive technology where the markup says', async () => {
        const found = await inPage(
          driver,
          (table) =>
            table.map(([selector]) => {
              const svgs = document.querySelectorAll(`${selector} svg`);
              const svg = svgs[0];
              return [
                selector,
                svgs.length,
                svg.getAttribute('viewBox'),
                svg.getAttribute('fill') === 'currentColor' ? null : svg.getAttribute('stroke-width'),
                svg.getAttribute('fill') === 'currentColor' || svg.getAttribute('stroke') === 'currentColor',
                svg.closest('[aria-hidden="true"]') === svg
                  ? 'true'
                  : svg.closest('[aria-hidden="true"]')
                    ? null
                    : 'absent',
              ];
            }),
          icons,
        );
        assert.deepEqual(
          found,
          icons.map(([selector, stroke, hidden]) => [selector, 1, '0 0 24 24', stroke, true, hidden]),
        );
      });
    });

    describe('layout', () => {
      before(() => load());

      test('at 1280 px: a 4rem dark app bar over the columns 10.5rem / flexible / 15.5rem', async () => {
        await setViewport(driver, 1280, 820);
        const read = await inPage(driver, () => {
          const box = (selector) => {
            const rect = document.querySelector(selector).getBoundingClientRect();
            return [rect.left, rect.width, rect.top, rect.height].map((n) => Math.round(n * 10) / 10);
          };
          return {
            rootFont: parseFloat(getComputedStyle(document.documentElement).fontSize),
            appBar: [box('.app-bar'), getComputedStyle(document.querySelector('.app-bar')).backgroundColor],
            columns: getComputedStyle(document.getElementById('editorGrid')).gridTemplateColumns,
            sidebar: box('.page-sidebar'),
            workbench: box('.workbench'),
            inspector: box('.inspector'),
            toolbar: box('.editor-toolbar')[3],
            statusBar: box('.status-bar')[3],
          };
        });
        assert.deepEqual(read, {
          rootFont: 16,
          appBar: [[0, 1280, 0, 64], 'oklch(0.18 0.035 255)'],
          columns: '168px 864px 248px',
          sidebar: [0, 168, 64, 756],
          workbench: [168, 864, 64, 756],
          inspector: [1032, 248, 64, 756],
          toolbar: 56,
          statusBar: 28.8,
        });
      });

      for (const row of layouts) {
        // The shell's window never gets narrower than its minimum, and the editor refuses to be
        // framed, so narrower layouts can only show in a browser.
        const unreachable =
          row.width < engine.minWindowWidth
            ? `the window is never narrower than ${engine.minWindowWidth} px and the editor cannot be framed`
            : false;
        test(
          `at ${row.width} px wide: columns, hidden panels, no page scrolling; wide view shows only the workbench`,
          { skip: unreachable },
          async () => {
            const height = 700;
            const [normal, wide, restored] = await atViewport(row.width, height, async () => {
              const before = await inPage(driver, measureLayout);
              await inPage(driver, () => document.body.classList.add('wide-view'));
              const during = await inPage(driver, measureLayout);
              await inPage(driver, () => document.body.classList.remove('wide-view'));
              return [before, during, await inPage(driver, measureLayout)];
            });
            assert.deepEqual(restored, normal, 'leaving wide view restores the layout');
            for (const measured of row.appBarGrows ? [normal, wide] : []) {
              assert.ok(measured.appBarHeight >= 4 * rem, `app bar ${measured.appBarHeight}px high`);
              measured.appBarHeight = 4 * rem;
              measured.contentOverflows[1] = false;
            }
            assert.deepEqual(normal, expectedLayout(row, height));
            assert.deepEqual(wide, expectedLayout(row, height, { wide: true }));
          },
        );
      }

      test('long names end in an ellipsis on one line without widening their column', async () => {
        await load();
        const longName = `${'informe-trimestral-de-resultados-consolidados-'.repeat(6)}final.pdf`;
        const results = await inPage(
          driver,
          async (name) => {
            // Rows as the library and history dialogs build them.
            const row = (kind) => {
              const article = document.createElement('article');
              article.className = kind;
              article.innerHTML = `<div class="local-document-meta"><strong></strong><span></span></div>${
                kind === 'local-document-row'
                  ? '<div class="local-document-actions"><button type="button">Abrir</button><button type="button" class="delete-local">Borrar</button></div>'
                  : '<button type="button">Restaurar</button>'
              }`;
              article.querySelector('strong').textContent = name;
              article.querySelector('span').textContent = `12 páginas · 4,2 MB · ${name}`;
              return article;
            };
            document.getElementById('localDocumentList').append(row('local-document-row'));
            document.getElementById('revisionList').append(row('revision-row'));
            const cases = [
              ['#fileName', null],
              ['#documentMeta', null],
              ['#detailFile', null],
              ['#localDocumentList .local-document-meta strong', 'libraryDialog'],
              ['#localDocumentList .local-document-meta span', 'libraryDialog'],
              ['#revisionList .local-document-meta strong', 'historyDialog'],
              ['#revisionList .local-document-meta span', 'historyDialog'],
            ];
            const out = [];
            for (const [selector, dialogId] of cases) {
              const dialog = dialogId && document.getElementById(dialogId);
              dialog?.showModal();
              const element = document.querySelector(selector);
              element.textContent = 'corto.pdf';
              const shortHeight = element.getBoundingClientRect().height;
              element.textContent = name;
              const style = getComputedStyle(element);
              const container = (dialog || element.closest('.file-identity, .inspector')).getBoundingClientRect();
              // The text and, in a dialog row, the row's buttons stay inside.
              const pieces = [element, element.closest('article')?.lastElementChild].filter(Boolean);
              out.push([
                selector,
                {
                  ellipsis: [style.textOverflow, style.whiteSpace, style.overflowX],
                  cut: element.scrollWidth > element.clientWidth,
                  oneLine: element.getBoundingClientRect().height === shortHeight,
                  inside: pieces.every((piece) => piece.getBoundingClientRect().right <= container.right + 0.5),
                },
              ]);
              dialog?.close();
            }
            const menu = document.getElementById('menuButton').getBoundingClientRect();
            return {
              cases: out,
              actionsInView: menu.right <= innerWidth,
              columns: getComputedStyle(document.getElementById('editorGrid')).gridTemplateColumns,
            };
          },
          longName,
        );
        for (const [selector, result] of results.cases) {
          assert.deepEqual(
            result,
            { ellipsis: ['ellipsis', 'nowrap', 'hidden'], cut: true, oneLine: true, inside: true },
            selector,
          );
        }
        assert.equal(results.actionsInView, true, 'the app bar actions stay in the window');
        assert.equal(results.columns, '168px 864px 248px');
      });
    });

    describe('keyboard and top layer', () => {
      const outline = ['solid', '3px', '2px', color.focus];
      const focusState = () => {
        const element = document.activeElement;
        const style = getComputedStyle(element);
        const name = element.dataset.tool
          ? `tool:${element.dataset.tool}`
          : element.classList.contains('app-brand')
            ? 'brand'
            : element.id || element.tagName;
        return [
          name,
          element.matches(':focus-visible'),
          [style.outlineStyle, style.outlineWidth, style.outlineOffset, style.outlineColor],
        ];
      };
      const tab = async (keys = Key.TAB) => {
        await driver.actions().sendKeys(keys).perform();
        return inPage(driver, focusState);
      };

      test('Tab reaches every enabled control in page order, each with the 3px focus outline', async () => {
        await load();
        const controls = await inPage(driver, () =>
          [...document.querySelectorAll('a[href], button, input, select, textarea')]
            .filter(
              (element) =>
                !element.disabled && element.getClientRects().length > 0 && !element.closest('[popover], dialog'),
            )
            .map((element) =>
              element.dataset.tool
                ? `tool:${element.dataset.tool}`
                : element.classList.contains('app-brand')
                  ? 'brand'
                  : element.id,
            ),
        );
        assert.deepEqual(controls, [
          'brand',
          'openButton',
          'menuButton',
          'tool:select',
          'tool:text',
          'tool:highlight',
          'tool:draw',
          'tool:redact',
          'tool:field',
          'emptyOpenButton',
          'annotationText',
          'fontSize',
          'inkColor',
          'fontFamily',
          'fontBold',
          'fontItalic',
        ]);
        const visited = [];
        for (let step = 0; step < controls.length; step += 1) visited.push(await tab());
        assert.deepEqual(
          visited,
          controls.map((name) => [name, true, outline]),
        );
      });

      test('the menu opens from its trigger and closes with Escape, a click outside and the trigger, without script', async () => {
        await load({ script: false });
        const menuState = () =>
          inPage(driver, () => {
            const menu = document.getElementById('appMenu');
            const rect = menu.getBoundingClientRect();
            const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
            return {
              open: menu.matches(':popover-open'),
              rendered: menu.getClientRects().length > 0,
              box: menu.matches(':popover-open')
                ? [rect.top, innerWidth - rect.right, rect.width].map((n) => Math.round(n * 10) / 10)
                : null,
              onTop: menu.matches(':popover-open') ? menu.contains(hit) : null,
              disabledOpacity: getComputedStyle(document.getElementById('historyButton')).opacity,
            };
          });
        const closed = { open: false, rendered: false, box: null, onTop: null, disabledOpacity: '0.42' };
        const opened = {
          open: true,
          rendered: true,
          box: [4.35 * rem, 1 * rem, 21 * rem],
          onTop: true,
          disabledOpacity: '0.42',
        };
        const trigger = await driver.findElement({ id: 'menuButton' });

        assert.deepEqual(await menuState(), closed);
        await trigger.click();
        assert.deepEqual(await menuState(), opened);
        await driver.actions().sendKeys(Key.ESCAPE).perform();
        assert.deepEqual(await menuState(), closed);

        await trigger.click();
        assert.deepEqual(await menuState(), opened);
        await driver
          .actions()
          .move({ origin: await driver.findElement({ css: '#emptyEditor h1' }) })
          .click()
          .perform();
        assert.deepEqual(await menuState(), closed);

        await trigger.click();
        await trigger.click();
        assert.deepEqual(await menuState(), closed);
      });

      test('by keyboard the menu opens on its trigger, its enabled items take focus with the outline, Escape returns to the trigger', async () => {
        await load({ script: false });
        await tab();
        await tab();
        assert.equal((await tab())[0], 'menuButton');
        await driver.actions().sendKeys(Key.ENTER).perform();
        assert.equal(await inPage(driver, () => document.getElementById('appMenu').matches(':popover-open')), true);
        const items = [await tab(), await tab(), await tab()];
        assert.deepEqual(
          items,
          ['libraryButton', 'wideViewButton', 'fullscreenButton'].map((id) => [id, true, outline]),
        );
        await driver.actions().sendKeys(Key.ESCAPE).perform();
        assert.deepEqual(
          await inPage(driver, () => [
            document.getElementById('appMenu').matches(':popover-open'),
            document.activeElement.id,
          ]),
          [false, 'menuButton'],
        );
      });

      test('a modal dialog lies above the page and a shown toast, fits the window and takes focus on its close button', async () => {
        await load();
        for (const [width, height] of [
          [1280, 820],
          [760, 560],
        ]) {
          await setViewport(driver, width, height);
          for (const id of ['libraryDialog', 'historyDialog']) {
            const read = await inPage(
              driver,
              (dialogId) => {
                const toast = document.getElementById('toast');
                toast.textContent = 'Aviso';
                toast.hidden = false;
                const dialog = document.getElementById(dialogId);
                dialog.showModal();
                const rect = dialog.getBoundingClientRect();
                const toastRect = toast.getBoundingClientRect();
                const hit = document.elementFromPoint(toastRect.left + 4, toastRect.bottom - 4);
                const list = dialog.querySelector('.local-document-list, .revision-list').getBoundingClientRect();
                const result = {
                  modal: dialog.matches(':modal'),
                  width: rect.width,
                  centred: Math.abs(rect.left + rect.right - innerWidth) < 1,
                  fits: rect.top >= 16 - 0.5 && rect.bottom <= innerHeight - 16 + 0.5,
                  listHeight: list.height,
                  toastCovered: !toast.contains(hit),
                  backdrop: getComputedStyle(dialog, '::backdrop').backgroundColor,
                  focus: [document.activeElement.className, document.activeElement.dataset.closeDialog],
                };
                dialog.close();
                toast.hidden = true;
                toast.textContent = '';
                return result;
              },
              id,
            );
            assert.deepEqual(
              read,
              {
                modal: true,
                width: Math.min(38 * rem, width - 2 * rem),
                centred: true,
                fits: true,
                listHeight: 8 * rem,
                toastCovered: true,
                backdrop: 'rgba(1, 3, 10, 0.55)',
                focus: ['dialog-close', id],
              },
              `${id} at ${width} × ${height}`,
            );
          }
        }
      });
    });
  });
}
