// The common head and frame of the eight content pages (header, footer, visit counter), filled
// into each page's markup at build time, so that all pages share them word for word.
import { counter, maker, publicOrigin, webFonts } from './config.js';
import { icons } from './icons.js';

export const languages = ['en', 'es'];
export const pageNames = ['home', 'features', 'downloads', 'terms'];

const slugs = { home: '', features: 'features/', downloads: 'downloads/', terms: 'terms/' };

export const pagePath = (language, page) => `/${language}/${slugs[page]}`;

const heads = {
  en: {
    home: [
      'FolvoPDF — Local desktop PDF editor',
      'Edit, organise, and sign PDF documents with an open, local desktop application.',
    ],
    features: ['Features — FolvoPDF', 'Explore the planned features for the local FolvoPDF desktop editor.'],
    downloads: ['Downloads — FolvoPDF', 'Build status for FolvoPDF on Windows, Linux, and macOS.'],
    terms: ['Terms and conditions — FolvoPDF', 'Terms of use, privacy, and project status for FolvoPDF.'],
  },
  es: {
    home: [
      'FolvoPDF — Editor PDF local para escritorio',
      'Edita, organiza y firma documentos PDF desde una aplicación de escritorio local y abierta.',
    ],
    features: ['Funciones — FolvoPDF', 'Conoce las funciones planeadas para el editor PDF local FolvoPDF.'],
    downloads: ['Descargas — FolvoPDF', 'Estado de las compilaciones de FolvoPDF para Windows, Linux y macOS.'],
    terms: ['Términos y condiciones — FolvoPDF', 'Condiciones de uso, privacidad y estado del proyecto FolvoPDF.'],
  },
};

const words = {
  en: {
    skip: 'Skip to content',
    navigation: 'Primary navigation',
    home: 'Product',
    features: 'Features',
    switchLabel: 'ES',
    downloads: 'Downloads',
    photo: `Profile photo of ${maker.name}`,
    byline: `Made by ${maker.name}`,
    bio: 'Independent developer of free, local and practical tools that respect your files.',
    projects: 'See more projects',
    donate: 'Donate',
    yesterday: 'Yesterday',
    visits: 'visits',
    notice: '© 2026 FolvoPDF. Independent project.',
    footerLinks: 'Footer links',
    terms: 'Terms and conditions',
    website: 'Website',
  },
  es: {
    skip: 'Saltar al contenido',
    navigation: 'Navegación principal',
    home: 'Producto',
    features: 'Funciones',
    switchLabel: 'EN',
    downloads: 'Descargas',
    photo: `Foto de perfil de ${maker.name}`,
    byline: `Hecho por ${maker.name}`,
    bio: 'Desarrollador independiente de herramientas libres, locales y prácticas que respetan tus archivos.',
    projects: 'Ver más proyectos',
    donate: 'Donar',
    yesterday: 'Ayer',
    visits: 'visitas',
    notice: '© 2026 FolvoPDF. Proyecto independiente.',
    footerLinks: 'Enlaces del pie',
    terms: 'Términos y condiciones',
    website: 'Sitio web',
  },
};

const escapeHtml = (text) =>
  String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

const outward = (href, text) =>
  `<a href="${escapeHtml(href)}" target="_blank" rel="noopener noreferrer">` + `${text}</a>`;

// The visit counter: the same text on every page (one policy hash admits it everywhere); it
// takes the locale from the document's language.
export const counterScript = `
      (() => {
        const key = ${JSON.stringify(counter.storageKey)};
        const today = new Date().toISOString().slice(0, 10);
        let counted = null;
        try { counted = localStorage.getItem(key); } catch {}
        const increment = counted !== today;
        fetch(${JSON.stringify(counter.endpoint)} + (increment ? '?increment=1' : ''), {
          headers: { Accept: 'application/json' },
        })
          .then((response) => (response.ok ? response.json() : null))
          .then((data) => {
            if (increment) {
              try { localStorage.setItem(key, today); } catch {}
            }
            const day = data && data.previous_day;
            if (!day || typeof day.views !== 'number' || !Number.isFinite(day.views)) return;
            const locale = document.documentElement.lang;
            const count = new Intl.NumberFormat(locale).format(day.views);
            for (const element of document.querySelectorAll('[data-yesterday-count]')) element.textContent = count;
            const noon = new Date(day.date + 'T12:00:00');
            if (!/^\\d{4}-\\d{2}-\\d{2}$/.test(day.date) || Number.isNaN(noon.getTime())) return;
            const date = noon.toLocaleDateString(locale, { day: 'numeric', month: 'short' });
            for (const element of document.querySelectorAll('[data-yesterday-date]')) {
              element.textContent = date;
              element.setAttribute('datetime', day.date);
            }
          })
          .catch(() => {});
      })();
    `;

function head(language, page) {
  const [title, description] = heads[language][page];
  return `<meta charset="UTF-8">
    <meta name="viewport" content="width=device-width">
    <meta name="description" content="${escapeHtml(description)}">
    <meta name="theme-color" content="#3167a7">
    <link rel="canonical" href="${publicOrigin}${pagePath(language, page)}">
    <link rel="icon" type="image/svg+xml" href="/favicon.svg?v=16">
    <link rel="preconnect" href="${webFonts.stylesheetOrigin}">
    <link rel="preconnect" href="${webFonts.fileOrigin}" crossorigin>
    <link rel="stylesheet" href="${escapeHtml(webFonts.stylesheet)}">
    <title>${escapeHtml(title)}</title>
    <link rel="stylesheet" href="/site/site.css">`;
}

function header(language, page) {
  const w = words[language];
  const other = language === 'en' ? 'es' : 'en';
  const current = (name) => (name === page ? ' aria-current="page"' : '');
  return `<a class="skip-link" href="#content">${w.skip}</a>
    <header class="site-header">
      <div class="shell header-inner">
        <a class="brand" href="${pagePath(language, 'home')}" aria-label="FolvoPDF">
          <span class="brand-mark">${icons.pen}</span>
          <span>Folvo<em>PDF</em></span>
        </a>
        <nav class="main-nav" aria-label="${w.navigation}">
          <a href="${pagePath(language, 'home')}"${current('home')}>${w.home}</a>
          <a href="${pagePath(language, 'features')}"${current('features')}>${w.features}</a>
          <a class="language" href="${pagePath(other, page)}" lang="${other}" hreflang="${other}">${w.switchLabel}</a>
          <a class="nav-download" href="${pagePath(language, 'downloads')}"${current('downloads')}>${w.downloads}</a>
        </nav>
      </div>
    </header>`;
}

function footer(language) {
  const w = words[language];
  return `<footer class="site-footer">
      <div class="shell">
        <div class="footer-profile">
          <div class="creator">
            <img src="${escapeHtml(maker.photo)}" width="640" height="640" loading="lazy" decoding="async" alt="${escapeHtml(w.photo)}">
            <div>
              <p class="creator-name">${escapeHtml(w.byline)}</p>
              <p class="creator-bio">${w.bio}</p>
              <p class="creator-actions">
                ${outward(maker.projects, `${w.projects}<span aria-hidden="true">↗</span>`)}
                ${outward(maker.donate, `${w.donate}<span aria-hidden="true">↗</span>`)}
              </p>
            </div>
          </div>
          <p class="daily-stat" aria-live="polite">
            ${icons.barChart}
            <span>${w.yesterday}</span>
            <strong data-yesterday-count>—</strong>
            <small>${w.visits}</small>
            <time data-yesterday-date></time>
          </p>
        </div>
        <div class="footer-bottom">
          <p>${w.notice}</p>
          <nav class="footer-links" aria-label="${w.footerLinks}">
            <a href="${pagePath(language, 'terms')}">${w.terms}</a>
            ${outward(maker.site, w.website)}
            ${outward(maker.chat, escapeHtml(maker.chatService))}
          </nav>
        </div>
      </div>
    </footer>
    <script>${counterScript}</script>`;
}

// Settings the page markup may name as {{name}}.
const settings = {
  chatUrl: maker.chat,
  chatHandle: maker.chatHandle,
  chatService: maker.chatService,
  siteUrl: maker.site,
};

// Fills a content page's markers: <!-- frame:head|header|footer -->, <!-- icon:name --> and
// {{setting}}. An unknown marker fails the build rather than reaching a page.
export function renderPage(html, language, page) {
  const pieces = { head: head(language, page), header: header(language, page), footer: footer(language) };
  return html
    .replace(/<!--\s*frame:([\w-]+)\s*-->/g, (marker, name) => {
      if (!(name in pieces)) throw new Error(`unknown frame piece ${marker}`);
      return pieces[name];
    })
    .replace(/<!--\s*icon:([\w-]+)\s*-->/g, (marker, name) => {
      if (!(name in icons)) throw new Error(`unknown icon ${marker}`);
      return icons[name];
    })
    .replace(/\{\{\s*([\w]+)\s*\}\}/g, (marker, name) => {
      if (!(name in settings)) throw new Error(`unknown setting ${marker}`);
      return escapeHtml(settings[name]);
    });
}

// The language and page of a content page's source file (relative to the site folder), or null.
export function pageOfFile(relativePath) {
  const match = /^(en|es)\/(?:(features|downloads|terms)\/)?index\.html$/.exec(relativePath);
  return match ? { language: match[1], page: match[2] ?? 'home' } : null;
}
