// The editor's one command history (see core/command-history.js). Its changes are announced on
// the bus as `historychanged`; an opening of another document clears it (opening.js).
import { createCommandHistory } from '../core/command-history.js';
import { bus } from '../core/event-bus.js';

export const commandHistory = createCommandHistory({
  onChange: (state) => bus.dispatch('historychanged', state),
});
