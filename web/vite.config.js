// Front-end build: every page of the asset set in one multi-page build.
// Hashed files land in one shared folder at the root of the output ("assets/"),
// the site pages land at the root ("/", "/en/", "/es/", ...) and the editor at "/editor/".
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';
import { compile } from 'tailwindcss';
import { defineConfig } from 'vite';
import { UNICODE_FONT_FILES } from './editor/core/font-names.js';
import { SIGNATURE_FONT_FILE } from './editor/core/typed-signature.js';
import { siteFrame, sitePages } from './site/build.js';

const webRoot = import.meta.dirname;
const outDir = process.env.FOLVO_WEB_OUT || resolve(webRoot, '../build/web');

const pages = {
  editor: 'editor/index.html',
  ...sitePages,
};

// Files copied byte for byte under a fixed name (not hashed).
const fixedFiles = [
  ['favicon.svg', 'favicon.svg'],
  ['site/.htaccess', '.htaccess'],
];

// The favicon keeps its fixed key "/favicon.svg", so links to it are left as written.
function keepFixedLinks() {
  return {
    name: 'folvo-keep-fixed-links',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => html.replace(/<link([^>]*\shref="\/favicon\.svg[^"]*")/g, '<link vite-ignore$1'),
    },
  };
}

// Vite puts the entry script into the head; the pages load it as the body's last element.
function entryScriptAtBodyEnd() {
  return {
    name: 'folvo-entry-script-at-body-end',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const entry = /[ \t]*<script type="module" crossorigin src="[^"]+"><\/script>\n?/.exec(html);
        if (!entry) return html;
        const script = entry[0].trim();
        const rest = html.slice(0, entry.index) + html.slice(entry.index + entry[0].length);
        return rest.replace(/(\s*)<\/body>/, `\n    ${script}$1</body>`);
      },
    },
  };
}

// Data files that the PDF engine fetches at run time, served under fixed keys in /pdfjs/:
// character maps, standard-font data, colour profiles and the JavaScript builds of its image
// decoders (the page policy admits no WebAssembly).
const pdfEngineRoot = resolve(webRoot, '../node_modules/pdfjs-dist');
const pdfEngineData = [
  ['cmaps', (name) => name.endsWith('.bcmap') || name === 'LICENSE'],
  ['standard_fonts', () => true],
  ['iccs', () => true],
  ['wasm', (name) => name.endsWith('_nowasm_fallback.js') || name.startsWith('LICENSE')],
];

function pdfEngineDataFiles() {
  return {
    name: 'folvo-pdf-engine-data',
    generateBundle() {
      for (const [folder, wanted] of pdfEngineData) {
        for (const name of readdirSync(resolve(pdfEngineRoot, folder)).filter(wanted).sort()) {
          this.emitFile({
            type: 'asset',
            fileName: `pdfjs/${folder}/${name}`,
            source: readFileSync(resolve(pdfEngineRoot, folder, name)),
          });
        }
      }
    },
  };
}

// The Unicode faces the writer embeds for text outside Windows-1252 (DejaVu, from Debian's
// fonts-dejavu-core, which scripts/setup.sh installs), with their licence (web/fonts/, a copy of
// the package's copyright file), served under fixed keys in /fonts/.
const dejavuRoot = process.env.FOLVO_DEJAVU_DIR || '/usr/share/fonts/truetype/dejavu';
const dejavuLicence = resolve(webRoot, 'fonts/DejaVu-LICENSE.txt');
// The handwriting face of typed signatures (Dancing Script, SIL Open Font License, from Debian's
// fonts-dancingscript), with its licence, beside them.
const signatureFontRoot = process.env.FOLVO_SIGNATURE_FONT_DIR || '/usr/share/fonts/opentype/dancingscript';
const signatureLicence = resolve(webRoot, 'fonts/DancingScript-LICENSE.txt');

function unicodeFontFiles() {
  return {
    name: 'folvo-unicode-fonts',
    generateBundle() {
      for (const file of UNICODE_FONT_FILES) {
        this.emitFile({ type: 'asset', fileName: `fonts/${file}`, source: readFileSync(resolve(dejavuRoot, file)) });
      }
      this.emitFile({ type: 'asset', fileName: 'fonts/DejaVu-LICENSE.txt', source: readFileSync(dejavuLicence) });
      this.emitFile({
        type: 'asset',
        fileName: `fonts/${SIGNATURE_FONT_FILE}`,
        source: readFileSync(resolve(signatureFontRoot, SIGNATURE_FONT_FILE)),
      });
      this.emitFile({
        type: 'asset',
        fileName: 'fonts/DancingScript-LICENSE.txt',
        source: readFileSync(signatureLicence),
      });
    },
  };
}

// Stylesheets that import from the tailwindcss package (the site's base reset) are compiled by
// Tailwind before Vite bundles them; nothing else is generated, as no utilities are imported.
function tailwindImports() {
  const require = createRequire(import.meta.url);
  return {
    name: 'folvo-tailwind-imports',
    enforce: 'pre',
    async transform(code, id) {
      if (!id.endsWith('.css') || !code.includes('"tailwindcss/')) return null;
      const compiler = await compile(code, {
        base: dirname(id),
        loadStylesheet: async (request, base) => {
          const path = request.startsWith('.') ? resolve(base, request) : require.resolve(request);
          this.addWatchFile(path);
          return { path, base: dirname(path), content: readFileSync(path, 'utf8') };
        },
      });
      return { code: compiler.build([]), map: null };
    },
  };
}

// The writer's worker is a chunk of the page's own build, not a build of its own, so the writer
// (pdf-lib) it shares with the page's thread is shipped and loaded once. `import workerUrl from
// 'folvo-worker:./writer-worker.js'` gives the URL of that module's chunk, to start as a module
// worker; in the development server, the module's own address.
function workerChunks() {
  const prefix = 'folvo-worker:';
  let serving = false;
  return {
    name: 'folvo-worker-chunks',
    configResolved(config) {
      serving = config.command === 'serve';
    },
    async resolveId(source, importer) {
      if (!source.startsWith(prefix)) return null;
      const resolved = await this.resolve(source.slice(prefix.length), importer, { skipSelf: true });
      return resolved && `\0${prefix}${resolved.id}`;
    },
    load(id) {
      if (!id.startsWith(`\0${prefix}`)) return null;
      const module = id.slice(prefix.length + 1);
      if (serving) return `export default new URL(${JSON.stringify(`/@fs${module}`)}, import.meta.url).href;`;
      const name = module.replace(/^.*\//, '').replace(/\.js$/, '');
      const reference = this.emitFile({ type: 'chunk', id: module, name });
      return `export default new URL(import.meta.ROLLUP_FILE_URL_${reference}, import.meta.url).href;`;
    },
  };
}

function sitePagesAtRoot() {
  return {
    name: 'folvo-site-pages-at-root',
    enforce: 'post',
    generateBundle(_options, bundle) {
      for (const [key, item] of Object.entries(bundle)) {
        if (item.type === 'asset' && item.fileName.startsWith('site/') && item.fileName.endsWith('.html')) {
          delete bundle[key];
          this.emitFile({ type: 'asset', fileName: item.fileName.slice('site/'.length), source: item.source });
        }
      }
      for (const [source, fileName] of fixedFiles) {
        this.emitFile({ type: 'asset', fileName, source: readFileSync(resolve(webRoot, source)) });
      }
    },
  };
}

export default defineConfig({
  root: webRoot,
  base: '/',
  publicDir: false,
  logLevel: 'warn',
  plugins: [
    siteFrame(),
    tailwindImports(),
    keepFixedLinks(),
    entryScriptAtBodyEnd(),
    sitePagesAtRoot(),
    pdfEngineDataFiles(),
    unicodeFontFiles(),
    workerChunks(),
  ],
  build: {
    outDir,
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    // No preloading of what a dynamic import needs: the helper that does it looks the page's
    // document up, and chunks the writer's worker imports (fonts, redaction) have none, so a
    // dynamic import there that needed a shared chunk failed in the worker ("Can't find variable:
    // document"). The app protocol serves every chunk from memory: preloading gains nothing.
    modulePreload: false,
    reportCompressedSize: false,
    rollupOptions: {
      input: Object.fromEntries(Object.entries(pages).map(([name, path]) => [name, resolve(webRoot, path)])),
      output: {
        entryFileNames: 'assets/[name].[hash].js',
        chunkFileNames: 'assets/[name].[hash].js',
        assetFileNames: 'assets/[name].[hash][extname]',
      },
    },
  },
});
