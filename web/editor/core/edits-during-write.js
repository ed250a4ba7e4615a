// Edits that the user makes while a copy or a page operation is being written (in a worker, which
// can take seconds on a large file): a write is done again when the edits changed under it, and the
// edits made after the last write took them are carried over onto its result.

// Runs `write()`, and again while `state()` (a text) changed during the run, `tries` runs at most.
// `state()` gives null once the write no longer applies (another document is on show): no run
// follows then. Gives the last run's result with the state it was started with.
export async function writeUntilUnchanged(write, state, tries = 4) {
  for (let run = 1; ; run += 1) {
    const before = state();
    const result = await write();
    const after = state();
    if (run >= tries || after === null || after === before) return { result, state: before };
  }
}

// The edits of `latest` that the write did not paint in (`baked`: the edits it took), to put over
// its result. An edit of a deleted page (`deletedIndex`) goes with its page, and the edits of the
// pages after it move up one page. An edit that was painted in is not carried, even if changed
// after the write took it (the change would show beside the painted one).
export function editsMadeDuring(latest, baked, deletedIndex = null) {
  const painted = new Set(baked.map((edit) => edit.id));
  const carried = [];
  for (const edit of latest) {
    if (painted.has(edit.id)) continue;
    if (deletedIndex === null || edit.page < deletedIndex) carried.push(edit);
    else if (edit.page > deletedIndex) carried.push({ ...edit, page: edit.page - 1 });
  }
  return carried;
}
