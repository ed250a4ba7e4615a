// Keys typed on the page that are not in the edit list yet (the field over the page keeps them
// until it ends). Whoever writes the edits out (a save, a snapshot, leaving the page) flushes them
// first; the typing commands say how.
let flush = null;

export function setPendingTyping(callback) {
  flush = callback;
}

// Puts whatever was typed into the edit list now.
export function flushPendingTyping() {
  try {
    flush?.();
  } catch (error) {
    console.error(error);
  }
}
