// Build of the bare comparison page for bench/edit-ops.mjs only; it never enters the program's
// assets. It is served by the bench build of the program (bench/bridge_bench_assets.h) under
// folvopdf://app/bench/bare-edit/, as the editor is, and by a plain web server for Chromium.
import { resolve } from 'node:path';
import { defineConfig } from 'vite';

export default defineConfig({
  root: import.meta.dirname,
  base: '/bench/bare-edit/',
  publicDir: false,
  logLevel: 'warn',
  build: {
    outDir: process.env.FOLVO_BARE_OUT || resolve(import.meta.dirname, '../../build/bench/pages/bare-edit'),
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
});
