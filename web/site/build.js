// The site's part of the front-end build: its page inputs and the step that fills each content
// page with the common head and frame.
import { relative, resolve } from 'node:path';
import { languages, pageNames, pageOfFile, renderPage } from './frame.js';

const siteRoot = import.meta.dirname;

// Build inputs, named like "enFeatures", relative to the web folder.
export const sitePages = {
  root: 'site/index.html',
  ...Object.fromEntries(languages.flatMap((language) => pageNames.map((page) => [
    language + (page === 'home' ? 'Home' : page[0].toUpperCase() + page.slice(1)),
    `site/${language}/${page === 'home' ? '' : `${page}/`}index.html`,
  ]))),
};

export function siteFrame() {
  return {
    name: 'folvo-site-frame',
    transformIndexHtml: {
      order: 'pre',
      handler(html, context) {
        const where = pageOfFile(relative(siteRoot, resolve(context.filename)).split('\\').join('/'));
        return where ? renderPage(html, where.language, where.page) : html;
      },
    },
  };
}
