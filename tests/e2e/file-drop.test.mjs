// Files dragged onto the window from another program, in the real shell under Xvfb: a small GTK
// program offers them as a file manager does ("text/uri-list"), or a web link or text as a
// browser does, and xdotool presses, moves and releases the pointer: a real XDND drag and drop.
// A dropped PDF opens as one picked in the dialog and joins the library; exactly that file joins
// the file scope; anything else gives the opening's usual texts or does nothing.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { writeFixtures } from './fixtures.mjs';
import { appOrigin, inPage, makeProfile, startShell, waitFor, waitForEditorReady } from './harness.mjs';
import { dragOnto, run } from './xdnd-drag.mjs';
import {
  FAILED,
  REFUSED,
  SHOWN,
  afterOpening,
  readState,
  recordTexts,
  recordedTexts,
  storedDocumentNames,
} from './editor-page.mjs';

const OPEN_FAILED = 'No se pudo abrir el PDF. El archivo puede estar dañado o protegido.';
const NOT_A_PDF = 'Selecciona un archivo PDF válido.';

const fixtures = await writeFixtures();
const folder = mkdtempSync(join(tmpdir(), 'folvo-drop-'));
after(() => {
  rmSync(fixtures.folder, { recursive: true, force: true });
  rmSync(folder, { recursive: true, force: true });
});

const uri = (path) => pathToFileURL(path).href;

const readThroughBridge = (driver, path) =>
  inPage(
    driver,
    (p) =>
      window.__FOLVO_BRIDGE__.invoke('fs.read_file', { path: p }).then(
        (bytes) => bytes.byteLength,
        (error) => String(error),
      ),
    path,
  );

describe('a file dropped on the window from another program', () => {
  let profile;
  let shell;
  let centre;

  before(async () => {
    profile = makeProfile();
    shell = await startShell(profile);
    await shell.driver.get(`${appOrigin}/editor/`);
    await waitForEditorReady(shell.driver);
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^FolvoPDF — Editor local$']);
    const { stdout: geometry } = await run('xwininfo', ['-id', stdout.trim().split('\n')[0]]);
    const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(geometry)[1]);
    centre = [
      field('Absolute upper-left X') + Math.round(field('Width') / 2),
      field('Absolute upper-left Y') + Math.round(field('Height') / 2),
    ];
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
  });

  test('a PDF opens as one picked in the dialog, and only it joins the file scope', async () => {
    const dropped = join(folder, 'informe de mayo #2.pdf');
    const second = join(folder, 'segundo.pdf');
    const neighbour = join(folder, 'vecino.pdf');
    writeFileSync(dropped, readFileSync(fixtures.threePages));
    writeFileSync(second, readFileSync(fixtures.fivePages));
    writeFileSync(neighbour, readFileSync(fixtures.fivePages));

    // Of several files the first opens, as on the command line.
    const { outcome, state } = await afterOpening(shell.driver, async () => {
      assert.equal(await dragOnto('uris', `${uri(dropped)}\r\n${uri(second)}\r\n`, centre), 'ended OK');
    });
    assert.equal(outcome, SHOWN);
    assert.deepEqual(
      { fileName: state.fileName, pages: state.pages },
      { fileName: 'informe de mayo #2.pdf', pages: 3 },
    );
    await waitFor(async () => (await readState(shell.driver)).doc, { what: 'the stored document in the address' });
    assert.deepEqual(await storedDocumentNames(shell.driver), ['informe de mayo #2.pdf']);

    assert.equal(await readThroughBridge(shell.driver, dropped), statSync(dropped).size);
    for (const other of [second, neighbour, folder]) {
      assert.equal(await readThroughBridge(shell.driver, other), `forbidden path: ${other}`);
    }
  });

  test('a file that is not a PDF, damaged or missing gives the opening failure texts', async () => {
    const damaged = join(folder, 'roto.pdf');
    writeFileSync(damaged, 'esto no es un PDF\n');
    const cases = [
      { label: 'a PDF under another name', path: fixtures.notPdfName, outcome: REFUSED, toast: NOT_A_PDF },
      { label: 'damaged', path: damaged, outcome: FAILED, toast: OPEN_FAILED },
      { label: 'missing', path: join(folder, 'no-existe.pdf'), outcome: FAILED, toast: OPEN_FAILED },
    ];
    for (const c of cases) {
      const before = await readState(shell.driver);
      await recordTexts(shell.driver);
      const { outcome } = await afterOpening(shell.driver, () => dragOnto('uris', `${uri(c.path)}\r\n`, centre), {
        what: c.label,
      });
      assert.equal(outcome, c.outcome, c.label);
      assert.deepEqual((await recordedTexts(shell.driver)).toasts, [c.toast], c.label);
      // The document on show stays.
      assert.equal((await readState(shell.driver)).fileName, before.fileName, c.label);
    }
  });

  test('a web link or text opens nothing and admits nothing', async () => {
    const later = join(folder, 'despues.pdf');
    writeFileSync(later, readFileSync(fixtures.fivePages));
    const before = await readState(shell.driver);
    await dragOnto('uris', 'https://example.com/informe.pdf\r\n', centre);
    await dragOnto('text', uri(later), centre);
    await dragOnto('text', 'hola, mundo', centre);
    // A drop is over for the shell once the source has heard that it was taken.
    assert.equal(await readThroughBridge(shell.driver, later), `forbidden path: ${later}`);
    // Drops are taken in order: once a PDF dropped after them has opened, they are done, and
    // none of them started an opening.
    const { outcome, state } = await afterOpening(shell.driver, () => dragOnto('uris', `${uri(later)}\r\n`, centre));
    assert.equal(outcome, SHOWN);
    assert.equal(state.opening, before.opening + 1);
    assert.equal(state.fileName, 'despues.pdf');
  });
});
