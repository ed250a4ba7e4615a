// The editor's event bus: synchronous, in the order listeners were added. A module that owns some
// state announces its changes here; whatever shows that state subscribes, so the owner never
// imports the views that follow it.
//
// Events and their details:
// - documentreplacing {}: the working bytes are about to change (no wait until they have).
// - documentopened { identity, name, pages, byteLength, keepHistory }: new working bytes, with
//   their engine document, are in the session.
// - documentclosed {}: the editor shows no document any more.
// - openingstarted { generation }, openingended { generation, outcome }: an opening of new
//   working bytes; outcome is "shown", "failed", "refused" or "abandoned".
// - readingprogress { read, size }: a large file still being read after its first page showed.
// - pagechanging { page }: another page is about to be shown.
// - pageorderchanged { pages, from }: the pages were arranged anew over the same loaded document
//   (`from`: each new position's old one, null for a page that was not there).
// - scalechanging { zoom }: the zoom is about to change.
// - pagerendering { page }, pagerendered { page, pages, imageLeftOut }: the page on show.
// - busychanged { busy, text }: a long operation began or ended (they nest; `busy` is overall).
// - editschanged { type, … }: the edit list or its selection changed (see document/edits.js).
// - historychanged { canUndo, canRedo }: the command history changed.
// - notice { status, toast }: a text for the status line and/or a toast, from a layer that
//   cannot show it itself.
// - snapshotwritten { id }, snapshotfailed {}, storedidentitychanged { id }: the local library.
// - saveended { outcome, reason }: saving the edited copy ended; outcome is "saved", "failed" or
//   "cancelled", reason the writer's cause of a failure ("characters", "structure", "password",
//   "wrong-password", "encryption", "permission") when known.
// - passwordrequested { name, reason, answer }: an opening needs the file's password (reason: 1
//   asked, 2 the last one was wrong); `answer(password)` gives it, `answer(null)` gives up.
// - protectionchosen { chosen }: a protection for the next export was set or dropped.
// - startupended {}: the page's start-up work (a file to open, a stored document to reopen) is done.
// - weblinkrequested { url }: the user followed a web link of the document (a link or an outline
//   entry); it is opened only after the user confirms its address.

export function createEventBus() {
  const listeners = new Map();
  return {
    // Gives a function that unsubscribes.
    on(name, listener) {
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(listener);
      return () => this.off(name, listener);
    },
    off(name, listener) {
      const list = listeners.get(name);
      if (!list) return;
      const at = list.indexOf(listener);
      if (at >= 0) list.splice(at, 1);
    },
    // A listener that throws is reported and does not stop the others.
    dispatch(name, detail = {}) {
      const list = listeners.get(name);
      if (!list) return;
      for (const listener of [...list]) {
        try {
          listener(detail);
        } catch (error) {
          console.error(`Listener of ${name} failed`, error);
        }
      }
    },
  };
}

export const bus = createEventBus();
