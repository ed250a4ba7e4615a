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
// its result, on the pages they are on there. `change`: what the operation did to the pages:
// `{ deleted }` (an edit of the deleted page goes with it, the edits of the pages after it move
// up one page) or `{ inserted, count }` (`count` pages put in before position `inserted`: the
// edits from there on move down by as many); none, the pages stay where they were. An edit that
// was painted in is not carried, even if changed after the write took it (the change would show
// beside the painted one).
export function editsMadeDuring(latest, baked, change = null) {
  const painted = new Set(baked.map((edit) => edit.id));
  const carried = [];
  for (const edit of latest) {
    if (painted.has(edit.id)) continue;
    const page = pageAfter(edit.page, change);
    if (page === null) continue;
    carried.push(page === edit.page ? edit : { ...edit, page });
  }
  return carried;
}

// Where page `page` is after `change` (null: it is gone).
function pageAfter(page, change) {
  if (change?.deleted !== undefined && change.deleted !== null) {
    if (page === change.deleted) return null;
    return page > change.deleted ? page - 1 : page;
  }
  if (change?.inserted !== undefined && change.inserted !== null) {
    return page >= change.inserted ? page + change.count : page;
  }
  return page;
}
