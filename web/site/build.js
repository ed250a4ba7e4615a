// The site's part of the front-end build: its page inputs and the step that fills each content
// page with the common head and frame.
import { relative, resolve } from 'node:path';
import { counter } from './config.js';
import { languages, pageNames, pageOfFile, renderPage } from './frame.js';

const siteRoot = import.meta.dirname;

// Build inputs, named like "enFeatures", relative to the web folder.
export const sitePages = {
  root: 'site/index.html',
  ...Object.fromEntries(
    languages.flatMap((language) =>
      pageNames.map((page) => [
        language + (page === 'home' ? 'Home' : page[0].toUpperCase() + page.slice(1)),
        `site/${language}/${page === 'home' ? '' : `${page}/`}index.html`,
      ]),
    ),
  ),
};

// The project descriptor "/view", published for outside readers of the visit counter.
export const descriptor = `${JSON.stringify({ project: counter.project, views_url: counter.endpoint }, null, 2)}\n`;

export function siteFrame() {
  return {
    name: 'folvo-site-frame',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'view', source: descriptor });
    },
    transformIndexHtml: {
      order: 'pre',
      handler(html, context) {
        const where = pageOfFile(relative(siteRoot, resolve(context.filename)).split('\\').join('/'));
        return where ? renderPage(html, where.language, where.page) : html;
      },
    },
  };
}
