// Protection of a document: what the password question says, which permissions a file grants,
// what the writer is asked to encrypt with, and the plain words shown before a protected export.
// Pure code: no engine, no page.

// The engine's reasons for asking (PDF.js PasswordResponses).
export const NEED_PASSWORD = 1;
export const INCORRECT_PASSWORD = 2;

// The password question's texts per state: "ask" the first time, "wrong" after a refused try.
export function passwordDialogState(reason, name) {
  const file = name ? `«${name}»` : 'Este PDF';
  if (reason === INCORRECT_PASSWORD) {
    return {
      state: 'wrong',
      title: 'Contraseña incorrecta',
      message: `La contraseña no es correcta. ${file} sigue protegido: vuelve a escribirla.`,
    };
  }
  return {
    state: 'ask',
    title: 'PDF protegido',
    message: `${file} está protegido con contraseña. Escríbela para abrirlo.`,
  };
}

// The engine's permission flags (PDF.js PermissionFlag), as the file's /P grants them.
const FLAG = {
  print: 0x04,
  modify: 0x08,
  copy: 0x10,
  annotate: 0x20,
  forms: 0x100,
  assemble: 0x400,
  printHigh: 0x800,
};

// The four permissions the editor sets and keeps: print, copy text, change, fill forms.
export const ALL_PERMISSIONS = Object.freeze({ print: true, copy: true, change: true, forms: true });

// The permissions an encrypted file grants, from the engine's list of granted flags (a list or a
// Set; null for a file that is not encrypted, which grants everything).
export function permissionsFromEngine(flags) {
  if (!flags) return { ...ALL_PERMISSIONS };
  const granted = new Set(flags);
  return {
    print: granted.has(FLAG.print),
    copy: granted.has(FLAG.copy),
    change: granted.has(FLAG.modify),
    forms: granted.has(FLAG.forms),
  };
}

// A fresh owner password, for a kept protection whose owner password the editor never learnt
// (the file was opened with the password to open it, or with none).
export function randomOwnerPassword() {
  const bytes = crypto.getRandomValues(new Uint8Array(18));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// The writer's encryption settings (AES-256) for a protection { userPassword, ownerPassword,
// permissions }. Reading for accessibility stays granted whatever is chosen; "change" covers
// the contents, the annotations and the assembly of pages.
export function writerSecurity({ userPassword = '', ownerPassword = '', permissions = ALL_PERMISSIONS }) {
  const { print, copy, change, forms } = permissions;
  return {
    userPassword,
    ownerPassword: ownerPassword || userPassword,
    algorithm: 'AES-256',
    permissions: {
      printing: print ? 'highResolution' : false,
      copying: copy,
      contentAccessibility: true,
      modifying: change,
      annotating: change,
      documentAssembly: change,
      fillingForms: forms || change,
    },
  };
}

// What a protection choice is: the problems with it, or none. An owner password alone is
// allowed (anyone opens the file, readers honour the permissions).
export function protectionProblems({ userPassword, ownerPassword, ownerRepeat, userRepeat }) {
  const problems = [];
  if (!userPassword && !ownerPassword) problems.push('Escribe al menos una contraseña.');
  if (userPassword !== (userRepeat ?? userPassword)) problems.push('Las contraseñas para abrir no coinciden.');
  if (ownerPassword !== (ownerRepeat ?? ownerPassword)) problems.push('Las contraseñas de propietario no coinciden.');
  if (userPassword && ownerPassword && userPassword === ownerPassword)
    problems.push('La contraseña de propietario debe ser distinta de la de abrir.');
  return problems;
}

const PERMISSION_NAMES = {
  print: 'imprimir',
  copy: 'copiar el texto',
  change: 'hacer cambios',
  forms: 'rellenar formularios',
};

// The effects of a protection, in plain words, as shown before the export. `ownerUnknown`: the
// owner password is a fresh one nobody knows (a kept protection, see document/protection-state.js).
export function protectionEffects({
  userPassword,
  ownerPassword,
  permissions = ALL_PERMISSIONS,
  ownerUnknown = false,
}) {
  const lines = [];
  lines.push(
    userPassword
      ? 'Para abrir la copia hará falta la contraseña para abrir. Sin ella nadie puede leer el contenido: está cifrado con AES-256.'
      : 'Cualquiera podrá abrir y leer la copia sin contraseña.',
  );
  const denied = Object.keys(PERMISSION_NAMES).filter((key) => !permissions[key]);
  if (denied.length) {
    lines.push(
      `Los lectores de PDF no dejarán ${denied.map((key) => PERMISSION_NAMES[key]).join(', ')} a quien abra la copia sin la contraseña de propietario.`,
    );
    lines.push(
      'Los permisos los respetan los programas de lectura, pero el cifrado no los garantiza: un programa que los ignore puede imprimir, copiar o cambiar la copia.',
    );
  } else {
    lines.push('Quien abra la copia podrá imprimir, copiar el texto, hacer cambios y rellenar formularios.');
  }
  if (ownerUnknown) {
    lines.push(
      'La contraseña de propietario del original no se conoce: la copia lleva una nueva que nadie sabe. Para elegirla, usa «Proteger con contraseña…».',
    );
  } else {
    lines.push(
      ownerPassword
        ? 'La contraseña de propietario da acceso completo y permite quitar la protección.'
        : 'Sin contraseña de propietario, la contraseña para abrir da acceso completo.',
    );
  }
  lines.push('Las contraseñas no se guardan en ningún sitio: si las olvidas, no se pueden recuperar.');
  return lines;
}
