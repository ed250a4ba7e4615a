// The "Índice" panel: the document's outline as a tree beside the page list, shown only for a
// document that has one. It is one tab stop; the arrow keys move through the entries shown,
// Right and Left open and close an entry (or go to its first child and to its parent), Home and
// End go to the first and last, Enter and a click go to the entry's destination. The entry of the
// page on show is marked (aria-current) once the entries' pages are known, read in the background.
// The panel says in `data-outline` whether the document on show has an outline ("shown", "none").
import { bus } from '../core/event-bus.js';
import { buildOutlineTree, entryForPage, resolveDestination } from '../core/outline.js';
import { session, shownEntry } from '../document/session.js';
import { goToDestination } from './destinations.js';
import { followNamedAction } from './link-layer.js';
import { elements } from './elements.js';

let panel = null;
let tree = null;
let loadRun = 0;
// [{ node, parent, item, page }] in the tree's order.
let entries = [];
const entryOfItem = new WeakMap();

function makePanel() {
  panel = document.createElement('section');
  panel.className = 'outline-panel';
  panel.id = 'outlinePanel';
  panel.hidden = true;
  panel.dataset.outline = 'none';
  const header = document.createElement('header');
  const title = document.createElement('strong');
  title.textContent = 'Índice';
  header.append(title);
  tree = document.createElement('div');
  tree.className = 'outline-tree';
  tree.id = 'outlineTree';
  tree.setAttribute('role', 'tree');
  tree.setAttribute('aria-label', 'Índice');
  panel.append(header, tree);
  elements.pageList.after(panel);
  tree.addEventListener('keydown', onKeyDown);
}

function isOpen(entry) {
  return entry.item.getAttribute('aria-expanded') === 'true';
}

function setOpen(entry, open) {
  if (entry.node.children.length === 0) return;
  entry.item.setAttribute('aria-expanded', String(open));
  entry.item.querySelector(':scope > [role="group"]').hidden = !open;
  // The mark of the page on show moves to what is shown of it.
  followPage();
}

// An entry is shown when every entry above it is open.
function isShown(entry) {
  for (let up = entry.parentEntry; up; up = up.parentEntry) if (!isOpen(up)) return false;
  return true;
}

function shownEntries() {
  return entries.filter(isShown);
}

function focusEntry(entry) {
  for (const other of entries) other.row.tabIndex = -1;
  entry.row.tabIndex = 0;
  entry.row.focus();
}

function activate(entry) {
  const { node } = entry;
  if (node.url) {
    bus.dispatch('weblinkrequested', { url: node.url });
    return;
  }
  if (node.action) followNamedAction(node.action);
  else if (node.dest !== null) goToDestination(node.dest).catch((error) => console.warn('Entry not followed', error));
}

function onKeyDown(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const entry = entryOfItem.get(event.target.closest('[role="treeitem"]'));
  if (!entry) return;
  const shown = shownEntries();
  const at = shown.indexOf(entry);
  let next = null;
  switch (event.key) {
    case 'ArrowDown':
      next = shown[Math.min(shown.length - 1, at + 1)];
      break;
    case 'ArrowUp':
      next = shown[Math.max(0, at - 1)];
      break;
    case 'Home':
      next = shown[0];
      break;
    case 'End':
      next = shown[shown.length - 1];
      break;
    case 'ArrowRight':
      if (entry.node.children.length === 0) break;
      if (!isOpen(entry)) setOpen(entry, true);
      else next = shown[at + 1];
      break;
    case 'ArrowLeft':
      if (entry.node.children.length > 0 && isOpen(entry)) setOpen(entry, false);
      else next = entry.parentEntry;
      break;
    case 'Enter':
    case ' ':
      activate(entry);
      break;
    default:
      return;
  }
  // Every key above is the tree's: none reaches the page's own keys (page turns, tools).
  event.preventDefault();
  if (next) focusEntry(next);
}

function makeItem(node, parentEntry) {
  const item = document.createElement('div');
  item.setAttribute('role', 'treeitem');
  item.setAttribute('aria-level', String(node.depth + 1));
  item.dataset.entry = String(node.id);
  const row = document.createElement('div');
  row.className = 'outline-row';
  row.tabIndex = -1;
  row.style.setProperty('--outline-depth', String(node.depth));
  const twisty = document.createElement('span');
  twisty.className = 'outline-twisty';
  twisty.setAttribute('aria-hidden', 'true');
  const label = document.createElement('span');
  label.className = 'outline-title';
  label.textContent = node.title;
  row.append(twisty, label);
  item.append(row);
  const entry = { node, parent: parentEntry?.node ?? null, parentEntry, item, row, page: null };
  entryOfItem.set(item, entry);
  entries.push(entry);
  if (node.children.length > 0) {
    const group = document.createElement('div');
    group.setAttribute('role', 'group');
    for (const child of node.children) group.append(makeItem(child, entry));
    item.append(group);
    item.setAttribute('aria-expanded', String(node.open));
    group.hidden = !node.open;
  }
  row.addEventListener('click', (event) => {
    focusEntry(entry);
    if (event.target === twisty && node.children.length > 0) {
      setOpen(entry, !isOpen(entry));
      return;
    }
    activate(entry);
  });
  return item;
}

function clearPanel() {
  loadRun += 1;
  entries = [];
  if (!panel) return;
  tree.replaceChildren();
  panel.hidden = true;
  panel.dataset.outline = 'none';
}

// The entry of the page on show, marked; when it is inside a closed entry, the nearest shown
// entry above it is marked instead.
function followPage() {
  for (const entry of entries) entry.row.removeAttribute('aria-current');
  // Entries name pages of the loaded document; the page on show may be one the user moved.
  const node = entryForPage(entries, shownEntry(session.currentPage)?.page ?? session.currentPage);
  let entry = node ? entries.find((candidate) => candidate.node === node) : null;
  while (entry && !isShown(entry)) entry = entry.parentEntry;
  if (!entry) return;
  entry.row.setAttribute('aria-current', 'true');
  if (!tree.contains(document.activeElement)) entry.row.scrollIntoView({ block: 'nearest' });
}

// The entries' pages, one destination at a time, so that a long outline never holds up the page.
async function readPages(run, pdfDocument) {
  for (const entry of entries) {
    if (run !== loadRun) return;
    if (entry.node.dest === null) continue;
    const target = await resolveDestination(entry.node.dest, pdfDocument, pdfDocument.numPages).catch(() => null);
    if (run !== loadRun) return;
    entry.page = target ? target.page : null;
  }
  followPage();
}

async function loadOutline() {
  clearPanel();
  const run = loadRun;
  const pdfDocument = session.pdfDocument;
  if (!pdfDocument) return;
  let outline = null;
  try {
    outline = await pdfDocument.getOutline();
  } catch (error) {
    console.warn('Outline not read', error);
  }
  if (run !== loadRun || session.pdfDocument !== pdfDocument) return;
  const { nodes } = buildOutlineTree(outline ?? []);
  if (nodes.length === 0) return;
  for (const node of nodes) tree.append(makeItem(node, null));
  entries[0].row.tabIndex = 0;
  panel.hidden = false;
  panel.dataset.outline = 'shown';
  await readPages(run, pdfDocument);
}

export function bindOutlinePanel() {
  makePanel();
  bus.on('documentopened', () => {
    loadOutline().catch((error) => console.warn('Outline not shown', error));
  });
  bus.on('documentclosed', clearPanel);
  const follow = () => {
    if (entries.length > 0) followPage();
  };
  bus.on('pageorderchanged', follow);
  bus.on('pagechanging', follow);
}
