// The command history: every change the user makes is a command { label, run, undo }, kept so that
// undo takes back the latest one whatever it was, and redo brings it back.
//
// - `run` and `undo` may be asynchronous; while one of them is under way, undo and redo do
//   nothing (a second key press never overlaps the first).
// - A command with a `mergeKey` that follows one with the same key (typing into one field)
//   merges into it: one step, undone to the state before the first.
// - The stack keeps at most `limit` commands and, for commands that hold document bytes, at
//   most `weightLimit` of their `weight` (bytes); the oldest go first.
// - A new command makes what was undone unreachable.
// `onChange({ canUndo, canRedo, label })` runs after every change of the stacks.

export const HISTORY_LIMIT = 200;
export const HISTORY_WEIGHT_LIMIT = 512 * 1024 * 1024;

export function createCommandHistory({ limit = HISTORY_LIMIT, weightLimit = HISTORY_WEIGHT_LIMIT, onChange } = {}) {
  let done = [];
  let undone = [];
  let running = false;

  const weightOf = (list) => list.reduce((sum, command) => sum + (command.weight ?? 0), 0);

  function changed(label) {
    onChange?.({ canUndo: done.length > 0, canRedo: undone.length > 0, label });
  }

  function trim() {
    while (done.length > limit || (done.length > 1 && weightOf(done) + weightOf(undone) > weightLimit)) done.shift();
    while (undone.length > 0 && weightOf(done) + weightOf(undone) > weightLimit) undone.shift();
  }

  // Records a command whose change has been made already.
  function push(command) {
    undone = [];
    const last = done[done.length - 1];
    if (command.mergeKey !== undefined && last?.mergeKey === command.mergeKey && last.merge) {
      done[done.length - 1] = last.merge(command);
    } else {
      done.push(command);
    }
    trim();
    changed(command.label);
  }

  async function step(from, to, direction) {
    if (running || from.length === 0) return null;
    const command = from.pop();
    running = true;
    try {
      await (direction === 'undo' ? command.undo() : command.run());
      to.push(command);
      return command;
    } catch (error) {
      // A step that failed leaves the change where it was: the command is dropped rather than
      // undone or redone twice.
      console.error(error);
      return null;
    } finally {
      running = false;
      trim();
      changed(command.label);
    }
  }

  return {
    // Makes the change and records it once it is made (at once when `run` is synchronous).
    // Gives whatever `run` gave; a change that fails is not recorded.
    execute(command) {
      const result = command.run();
      if (typeof result?.then !== 'function') {
        push(command);
        return result;
      }
      return result.then((value) => {
        push(command);
        return value;
      });
    },
    push,
    // Takes back the record of the latest command when it has `mergeKey` (a field whose typing
    // was dropped and put back as it was): no step is left of it. Gives whether it did.
    withdraw(mergeKey) {
      const last = done[done.length - 1];
      if (mergeKey === undefined || last?.mergeKey !== mergeKey) return false;
      done.pop();
      changed(last.label);
      return true;
    },
    // The latest command takes no more merges (the field it came from lost the focus).
    seal() {
      const last = done[done.length - 1];
      if (last) last.merge = undefined;
    },
    // Each gives the command undone or redone, or null when there was none (or one is under way).
    undo: () => step(done, undone, 'undo'),
    redo: () => step(undone, done, 'redo'),
    clear() {
      if (done.length === 0 && undone.length === 0) return;
      done = [];
      undone = [];
      changed();
    },
    canUndo: () => done.length > 0 && !running,
    canRedo: () => undone.length > 0 && !running,
    get running() {
      return running;
    },
    counts: () => ({ undo: done.length, redo: undone.length }),
  };
}
