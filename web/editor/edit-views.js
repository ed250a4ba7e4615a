// The views that follow the edit list: the overlay, the controls (change counter, undo) and the
// inspector, which shows the selected text edit.
import { drawAnnotations } from './annotations.js';
import { onEditsChanged, selectedEdit } from './edits.js';
import { refreshControls } from './feedback.js';
import { fillInspector } from './inspector.js';

const SELECTING = new Set(['add', 'select', 'redo']);

export function bindEditViews() {
  onEditsChanged((change) => {
    drawAnnotations();
    refreshControls();
    // Only a new selection refills the inspector: refilling it while the user types in it would
    // move the caret.
    const selected = selectedEdit();
    if (SELECTING.has(change.type) && selected && (selected.kind === 'replacement' || selected.kind === 'text')) {
      fillInspector(selected);
    }
  });
}
