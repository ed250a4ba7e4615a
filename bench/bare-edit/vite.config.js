// Build of the bare comparison page for bench/edit-ops.mjs only; it never enters the program's
// assets.
import { resolve } from 'node:path';
import { defineConfig } from 'vite';

export default defineConfig({
  root: import.meta.dirname,
  base: '/',
  publicDir: false,
  logLevel: 'warn',
  build: {
    outDir: process.env.FOLVO_BARE_OUT || resolve(import.meta.dirname, '../../build/bench/bare-edit-web'),
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
});
