// Whether the page runs inside the desktop shell, and the shell's bridge modules when it does.
// The modules are loaded on demand: an ordinary browser never fetches them. The names come from
// the file the shell is built from; read as text here so that the bundler keeps the bridge
// modules free of the editor bundle.
import commandsText from '../../bridge/commands.json?raw';

const { global } = JSON.parse(commandsText);

// The file type of the open and save dialogs.
export const PDF_FILTER = { name: 'Documento PDF', extensions: ['pdf'] };

export function isDesktopShell() {
  return Object.prototype.hasOwnProperty.call(window, global);
}

// The file named on the program's command line, as the shell hands it over, or null.
export function startupFile() {
  return isDesktopShell() ? (window[global].startupFile ?? null) : null;
}

export async function loadBridge() {
  const [dialog, file, repair, link, print, fonts] = await Promise.all([
    import('../../bridge/dialog.js'),
    import('../../bridge/file.js'),
    import('../../bridge/repair.js'),
    import('../../bridge/link.js'),
    import('../../bridge/print.js'),
    import('../../bridge/fonts.js'),
  ]);
  return {
    open: dialog.open,
    save: dialog.save,
    readFile: file.readFile,
    writeFile: file.writeFile,
    fileVersion: file.fileVersion,
    readFileRange: file.readFileRange,
    repairPdf: repair.repairPdf,
    openLink: link.openLink,
    printPdf: print.printPdf,
    matchFont: fonts.matchFont,
    readFont: fonts.readFont,
  };
}
