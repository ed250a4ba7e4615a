// Whether the page runs inside the desktop shell, and the shell's bridge modules, loaded only there.
const BRIDGE_GLOBAL = '__FOLVO_BRIDGE__';

export function isDesktopShell() {
  return Object.prototype.hasOwnProperty.call(window, BRIDGE_GLOBAL);
}

export async function loadBridge() {
  const [dialog, file] = await Promise.all([
    import(/* @vite-ignore */ '../bridge/dialog.js'),
    import(/* @vite-ignore */ '../bridge/file.js'),
  ]);
  return { open: dialog.open, save: dialog.save, readFile: file.readFile, writeFile: file.writeFile };
}
