// Protected files: the password question's states, the refusal text per cause, and the writer on
// files encrypted by qpdf, checked with qpdf itself.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib';
import {
  ALL_PERMISSIONS,
  INCORRECT_PASSWORD,
  NEED_PASSWORD,
  passwordDialogState,
  permissionsFromEngine,
  protectionEffects,
  protectionProblems,
  writerSecurity,
} from '../../web/editor/core/protection.js';
import { addFailureText, saveFailureText } from '../../web/editor/core/texts.js';
import { blankFailureText } from '../../web/editor/core/page-texts.js';
import { writeDocument } from '../../web/editor/output/flatten.js';

const work = mkdtempSync(join(tmpdir(), 'folvo-protect-'));
after(() => rmSync(work, { recursive: true, force: true }));

// A two-page file with known text on each page.
const plain = await PDFDocument.create().then(async (pdf) => {
  const font = pdf.embedStandardFont(StandardFonts.Helvetica);
  for (const word of ['Primera', 'Segunda']) pdf.addPage([300, 300]).drawText(word, { x: 40, y: 150, font, size: 20 });
  return pdf.save();
});
const plainPath = join(work, 'plain.pdf');
writeFileSync(plainPath, plain);

function qpdfEncrypt(name, user, owner, args) {
  const path = join(work, `${name}.pdf`);
  execFileSync('qpdf', ['--allow-weak-crypto', '--encrypt', user, owner, ...args, '--', plainPath, path]);
  return readFileSync(path);
}

// qpdf's account of a file's encryption, opened with `password`, as { key: value } lines.
function showEncryption(bytes, password) {
  const path = join(work, 'shown.pdf');
  writeFileSync(path, bytes);
  const run = spawnSync('qpdf', [`--password=${password}`, '--show-encryption', path], { encoding: 'utf8' });
  const lines = `${run.stdout}${run.stderr}`.split('\n');
  return {
    text: lines.join('\n'),
    value: (key) =>
      lines
        .find((line) => line.startsWith(`${key}:`) || line.startsWith(`${key} =`))
        ?.split(/[:=]\s*/)
        .slice(1)
        .join(':')
        .trim(),
  };
}

function pageText(bytes, password) {
  const path = join(work, 'text.pdf');
  writeFileSync(path, bytes);
  return execFileSync('pdftotext', ['-upw', password, path, '-'], { encoding: 'utf8' });
}

describe('the password question', () => {
  test('asks first, and says so when the password was wrong', () => {
    for (const [reason, state, title, says] of [
      [NEED_PASSWORD, 'ask', 'PDF protegido', /«factura\.pdf» está protegido con contraseña/],
      [INCORRECT_PASSWORD, 'wrong', 'Contraseña incorrecta', /no es correcta/],
      [undefined, 'ask', 'PDF protegido', /Escríbela para abrirlo/],
    ]) {
      const shown = passwordDialogState(reason, 'factura.pdf');
      assert.equal(shown.state, state);
      assert.equal(shown.title, title);
      assert.match(shown.message, says);
    }
    assert.match(passwordDialogState(NEED_PASSWORD, null).message, /^Este PDF/);
  });
});

describe('refusals name their cause', () => {
  test('each cause of a failed save has its own text, and only characters blame characters', () => {
    const causes = ['characters', 'structure', 'password', 'wrong-password', 'encryption', 'permission'];
    const texts = causes.map(saveFailureText);
    assert.equal(new Set(texts).size, causes.length);
    for (const [cause, pattern] of [
      ['password', /hace falta su contraseña/],
      ['wrong-password', /contraseña .* no es correcta/],
      ['encryption', /cifrado de una forma que el editor no sabe descifrar/],
      ['permission', /no concede el permiso/],
    ]) {
      assert.match(saveFailureText(cause), pattern, cause);
      assert.doesNotMatch(saveFailureText(cause), /caracteres/, cause);
      assert.doesNotMatch(blankFailureText(cause), /caracteres/, cause);
    }
    assert.equal(saveFailureText('protected'), 'No se pudo exportar la copia.');
  });

  test("adding another PDF blames that file or the open one, as the writer's part says", () => {
    assert.equal(
      addFailureText('password', 'other'),
      'No se pudo añadir ese PDF. Ese PDF está protegido y hace falta su contraseña.',
    );
    assert.equal(
      addFailureText('structure', 'other'),
      'No se pudo añadir ese PDF. La estructura de ese PDF no se puede leer.',
    );
    assert.match(addFailureText('password', 'document'), /^No se pudo añadir ese PDF\. Este PDF está protegido/);
    assert.equal(addFailureText(undefined, undefined), 'No se pudo añadir ese PDF.');
    assert.equal(addFailureText('__proto__', 'other'), 'No se pudo añadir ese PDF.');
  });
});

describe('protection choices', () => {
  test('a choice needs a password, matching repeats and two different passwords', () => {
    for (const [choice, count] of [
      [{ userPassword: '', ownerPassword: '' }, 1],
      [{ userPassword: 'a', userRepeat: 'a', ownerPassword: '', ownerRepeat: '' }, 0],
      [{ userPassword: '', ownerPassword: 'b', ownerRepeat: 'b' }, 0],
      [{ userPassword: 'a', userRepeat: 'x', ownerPassword: 'b', ownerRepeat: 'b' }, 1],
      [{ userPassword: 'a', userRepeat: 'a', ownerPassword: 'a', ownerRepeat: 'a' }, 1],
    ]) {
      assert.equal(protectionProblems(choice).length, count, JSON.stringify(choice));
    }
  });

  test('the effects say that readers honour the permissions and the cipher does not enforce them', () => {
    const open = protectionEffects({ userPassword: '', ownerPassword: 'b', permissions: ALL_PERMISSIONS }).join(' ');
    assert.match(open, /Cualquiera podrá abrir/);
    assert.doesNotMatch(open, /no garantiza/);
    const denied = protectionEffects({
      userPassword: 'a',
      ownerPassword: 'b',
      permissions: { print: false, copy: true, change: false, forms: true },
    }).join(' ');
    assert.match(denied, /AES-256/);
    assert.match(denied, /no dejarán imprimir, hacer cambios/);
    assert.match(denied, /el cifrado no los garantiza/);
  });

  test("the engine's granted flags read as the four permissions", () => {
    assert.deepEqual(permissionsFromEngine(null), ALL_PERMISSIONS);
    // qpdf's "print, fill forms and annotations, no copy, no change" and the engine's Set form.
    assert.deepEqual(permissionsFromEngine(new Set([0x04, 0x800, 0x20, 0x100, 0x200])), {
      print: true,
      copy: false,
      change: false,
      forms: true,
    });
  });
});

// The four ciphers qpdf writes, with both passwords, and an owner password alone.
const ENCRYPTIONS = [
  { name: 'rc4-40', user: 'abrir', owner: 'dueño', args: ['40'], R: '2' },
  { name: 'rc4-128', user: 'abrir', owner: 'dueño', args: ['128', '--use-aes=n'], R: '3' },
  { name: 'aes-128', user: 'abrir', owner: 'dueño', args: ['128', '--use-aes=y'], R: '4' },
  { name: 'aes-256', user: 'abrir', owner: 'dueño', args: ['256'], R: '6' },
  { name: 'owner-only', user: '', owner: 'dueño', args: ['256', '--modify=none', '--print=none'], R: '6' },
];

describe('the writer on encrypted files', () => {
  test('opens each cipher with either password, and refuses a missing or wrong one by name', async () => {
    for (const { name, user, owner, args, R } of ENCRYPTIONS) {
      const bytes = qpdfEncrypt(name, user, owner, args);
      assert.equal(showEncryption(bytes, owner).value('R'), R, name);
      const edits = [{ kind: 'text', page: 1, x: 40, y: 60, text: 'Añadido', size: 14, color: '#000000' }];
      for (const password of [user, owner]) {
        const { bytes: copy } = await writeDocument({ bytes, edits, password });
        // No protection asked for: the copy is not encrypted, and holds the old and new text.
        assert.match(showEncryption(copy, '').text, /File is not encrypted/, `${name} ${password}`);
        assert.match(pageText(copy, ''), /Primera[\s\S]*Segunda[\s\S]*Añadido/);
      }
      if (user)
        await assert.rejects(writeDocument({ bytes, edits: [] }), { reason: 'password', part: 'document' }, name);
      await assert.rejects(writeDocument({ bytes, edits: [], password: 'otra' }), { reason: 'wrong-password' }, name);
    }
  });

  test('keeps a protection: AES-256, the same password to open, the chosen permissions', async () => {
    const bytes = qpdfEncrypt('keep', 'abrir', 'dueño', ['128', '--use-aes=y']);
    for (const [permissions, expected] of [
      [
        ALL_PERMISSIONS,
        { 'print high resolution': 'allowed', 'extract for any purpose': 'allowed', 'modify other': 'allowed' },
      ],
      [
        { print: false, copy: false, change: false, forms: true },
        {
          'print high resolution': 'not allowed',
          'print low resolution': 'not allowed',
          'extract for any purpose': 'not allowed',
          'extract for accessibility': 'allowed',
          'modify other': 'not allowed',
          'modify document assembly': 'not allowed',
          'modify forms': 'allowed',
        },
      ],
      [
        { print: true, copy: true, change: false, forms: false },
        { 'print high resolution': 'allowed', 'modify other': 'not allowed', 'modify forms': 'not allowed' },
      ],
    ]) {
      const security = writerSecurity({ userPassword: 'nueva', ownerPassword: 'jefa', permissions });
      const { bytes: copy, count } = await writeDocument({
        operation: 'delete',
        index: 0,
        bytes,
        edits: [],
        password: 'abrir',
        security,
      });
      assert.equal(count, 1);
      const shown = showEncryption(copy, 'nueva');
      assert.equal(shown.value('R'), '6', shown.text);
      assert.match(shown.text, /Supplied password is user password/);
      for (const [key, value] of Object.entries(expected))
        assert.equal(shown.value(key), value, `${key}\n${shown.text}`);
      assert.match(showEncryption(copy, 'jefa').text, /Supplied password is owner password/);
      assert.match(showEncryption(copy, 'abrir').text, /Incorrect password supplied/);
      assert.match(pageText(copy, 'nueva'), /Segunda/);
      assert.doesNotMatch(pageText(copy, 'nueva'), /Primera/);
    }
  });

  test('appends a protected file with its password, and asks for it when the empty one fails', async () => {
    const other = qpdfEncrypt('other', 'otra', 'dueño', ['256']);
    const job = { operation: 'append', bytes: plain, edits: [], other };
    await assert.rejects(writeDocument(job), { reason: 'password', part: 'other' });
    await assert.rejects(writeDocument({ ...job, otherPassword: 'mala' }), { reason: 'wrong-password', part: 'other' });
    const { bytes, count } = await writeDocument({ ...job, otherPassword: 'otra' });
    assert.equal(count, 2);
    assert.equal((pageText(bytes, '').match(/Segunda/g) ?? []).length, 2);
    // An owner password alone: the empty password opens it, nothing is asked.
    const ownerOnly = qpdfEncrypt('other-owner', '', 'dueño', ['256']);
    assert.equal((await writeDocument({ ...job, other: ownerOnly })).count, 2);
  });
});
