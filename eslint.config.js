// ESLint for the project's JavaScript: the recommended rules, the globals of each place the code
// runs, and nothing that Prettier decides (eslint-config-prettier).
import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import globals from 'globals';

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
