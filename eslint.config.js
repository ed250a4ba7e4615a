// ESLint for the project's JavaScript: the recommended rules, the globals of each place the code
// runs, and nothing that Prettier decides (eslint-config-prettier).
import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import globals from 'globals';

// The editor's layers, lowest first. A module imports only from its own folder or a lower layer
// (output and library stand side by side and know nothing of each other); main.js wires them all.
const editorLayers = [['core'], ['document'], ['output', 'library'], ['view'], ['ui'], ['commands']];

function layerZones() {
  const zones = [];
  editorLayers.forEach((layer, rank) => {
    for (const folder of layer) {
      const above = editorLayers.slice(rank + 1).flat();
      const beside = layer.filter((other) => other !== folder);
      for (const from of [...above, ...beside, 'main.js']) {
        zones.push({
          target: `./web/editor/${folder}`,
          from: `./web/editor/${from}`,
          message: `The ${folder} layer must not import from ${from}: announce on the bus instead.`,
        });
      }
    }
  });
  return zones;
}

export default [
  {
    ignores: [
      'build/',
      'build-*/',
      'node_modules/',
      // Byte-exact inputs of the asset-table tests.
      'tests/fixtures/',
      // A template: the shell fills in its @…@ names before it is JavaScript.
      'shell/bridge/startup_script.js',
    ],
  },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module' },
  },
  // The editor page, the site and the bridge modules run in the web view or a browser.
  {
    files: ['web/**/*.js'],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    files: ['web/editor/**/*.js'],
    plugins: { 'import-x': importX },
    settings: { 'import-x/resolver-next': [createNodeResolver()] },
    rules: {
      'import-x/no-cycle': 'error',
      'import-x/no-restricted-paths': ['error', { zones: layerZones() }],
    },
  },
  {
    files: ['web/**/*-worker.js'],
    languageOptions: { globals: { ...globals.worker } },
  },
  // Build steps, tests, benchmarks and scripts run in Node; the tests also hand functions to the
  // page, which run there.
  {
    files: ['web/vite.config.js', 'web/site/build.js', 'tests/**', 'bench/**', 'scripts/**', '*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  prettier,
];
