// Inline icons of the site pages, drawn on a 24-unit grid. Outline icons follow the text colour
// through `currentColor`; the platform icons are filled.

const outline = (paths) =>
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" ' +
  `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${paths}</svg>`;
const filled = (paths) => `<svg viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">${paths}</svg>`;

export const icons = {
  pen: outline(
    '<path d="M15.5 3.5 19 7l-9 9-4.5 1 1-4.5z"/><path d="m13.5 5.5 3.5 3.5"/>' +
      '<path d="M4.5 20.5q1.75-1.6 3.5 0t3.5 0 3.5 0 3.5 0"/>',
  ),
  file: outline('<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/>'),
  pointer: outline('<path d="m5 3 14 7-6 2-2 6z"/>'),
  textCursor: outline('<path d="M5 6V4h14v2"/><path d="M12 4v16"/><path d="M9 20h6"/>'),
  image: outline(
    '<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="9" cy="10" r="1.8"/>' + '<path d="m21 16-5-5-9 9"/>',
  ),
  sign: outline(
    '<path d="M3 17c2.5-3 4-7 2.5-7S3 16 6 17s4.5-5 6-4-1 4 1 4 3-2 4-2 2 1 4 1"/>' + '<path d="M3 21h18"/>',
  ),
  localAxis: outline('<path d="M12 3v18"/><path d="m8 8-4 4 4 4"/><path d="m16 8 4 4-4 4"/>'),
  code: outline('<path d="m8 7-5 5 5 5"/><path d="m16 7 5 5-5 5"/><path d="m14 4-4 16"/>'),
  offline: outline(
    '<path d="M2 8.8a15 15 0 0 1 20 0"/><path d="M5 12.5a10 10 0 0 1 14 0"/>' +
      '<path d="M8.5 16a5 5 0 0 1 7 0"/><path d="M12 19.5h.01"/><path d="m3 3 18 18"/>',
  ),
  folder: outline(
    '<path d="M3 19V6a1.5 1.5 0 0 1 1.5-1.5h4.3l2 2.5h8.7A1.5 1.5 0 0 1 21 8.5v10.5' +
      'a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 19z"/>',
  ),
  pencil: outline('<path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z"/><path d="m15 5 3 3"/>'),
  pencilLine: outline(
    '<path d="M15 4.5a2.1 2.1 0 0 1 3 3L8 17.5l-4 1 1-4z"/><path d="M13.5 6l3 3"/>' + '<path d="M12 21h9"/>',
  ),
  exportDown: outline('<path d="M12 3v12"/><path d="m7 10 5 5 5-5"/><path d="M4 20h16"/>'),
  pageFrame: outline(
    '<path d="M3 8V4a1 1 0 0 1 1-1h4"/><path d="M16 3h4a1 1 0 0 1 1 1v4"/>' +
      '<path d="M21 16v4a1 1 0 0 1-1 1h-4"/><path d="M8 21H4a1 1 0 0 1-1-1v-4"/>' +
      '<rect x="8" y="7" width="8" height="10" rx="1"/>',
  ),
  signature: outline('<path d="M3 15c2-5 4-9 5-8s-3 11-1 11 4-7 6-7-1 5 1 5 2-2 3-3 2 1 3 1"/>'),
  pageLines: outline(
    '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/>' +
      '<path d="M14 3v5h5"/><path d="M9 12h6"/><path d="M9 15h6"/><path d="M9 18h4"/>',
  ),
  padlock: outline(
    '<rect x="4.5" y="10.5" width="15" height="10.5" rx="2"/><path d="M8 10.5V7a4 4 0 0 1 8 0v3.5"/>' +
      '<path d="M12 14.5v2.5"/>',
  ),
  barChart: outline('<path d="M4 20h16"/><path d="M7 16v-5"/><path d="M12 16V6"/><path d="M17 16v-8"/>'),
  linux: filled(
    '<circle cx="12" cy="6.5" r="3.5"/><path d="M12 11c-3.9 0-6.5 3.6-6.5 7.6 0 1.5 1 2.4 2.4 2.4h8.2' +
      'c1.4 0 2.4-.9 2.4-2.4 0-4-2.6-7.6-6.5-7.6z"/>',
  ),
  windows: filled(
    '<path d="M3 5.2 10.4 4v7.4H3z"/><path d="M11.6 3.8 21 2.5v8.9h-9.4z"/>' +
      '<path d="M3 12.6h7.4V20L3 18.8z"/><path d="M11.6 12.6H21v8.9l-9.4-1.3z"/>',
  ),
  apple: filled(
    '<path d="M16.4 12.6c0-2.5 2-3.6 2.1-3.7-1.2-1.7-3-1.9-3.6-1.9-1.5-.2-3 .9-3.8.9-.8 0-2-.9-3.3-.8' +
      '-1.7 0-3.2 1-4.1 2.5-1.8 3-.5 7.5 1.2 10 .8 1.2 1.8 2.6 3.1 2.5 1.3 0 1.7-.8 3.2-.8s1.9.8 3.2.8' +
      'c1.3 0 2.2-1.2 3-2.4.9-1.4 1.3-2.7 1.3-2.8 0 0-2.6-1-2.6-4.1zM14 5.3c.7-.8 1.1-1.9 1-3-1 0-2.1.7-2.8 1.5' +
      '-.6.7-1.2 1.8-1 2.9 1.1.1 2.1-.6 2.8-1.4z"/>',
  ),
};
