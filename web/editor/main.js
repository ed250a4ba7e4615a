// The editor page script: start-up.
import { undoLastChange } from './edit-commands.js';
import { bindEditViews } from './edit-views.js';
import { elements, lookUpElements } from './elements.js';
import { bindInspector } from './inspector.js';
import { bindKeyboard } from './keyboard.js';
import { refreshControls } from './feedback.js';
import { bindLibrary, restoreFromUrl, showHistory, showLibrary } from './library/snapshots.js';
import { bindNavigation, bindResize } from './navigation.js';
import { bindDropOnWorkspace, bindFileInput, chooseAndOpenDocument } from './opening.js';
import { bindAppendFileInput, chooseAndAppendDocument, deleteCurrentPage } from './pages.js';
import { prepareEngineWorker } from './pdf-engine.js';
import { saveEditedCopy } from './save.js';
import { session } from './session.js';
import { bindStage, setTool } from './tools.js';
import { bindDialogClosing, bindFullscreenLabel, toggleFullscreen, toggleWideView } from './view.js';

// Handlers start their operation and do not wait for it; each operation reports its own failures.
function run(operation) {
  return () => {
    Promise.resolve().then(operation).catch((error) => console.error(error));
  };
}

function start() {
  prepareEngineWorker();
  lookUpElements();
  bindEditViews();

  elements.open.addEventListener('click', run(chooseAndOpenDocument));
  elements.append.addEventListener('click', run(chooseAndAppendDocument));
  elements.deletePage.addEventListener('click', run(deleteCurrentPage));
  elements.wideView.addEventListener('click', run(toggleWideView));
  elements.fullscreen.addEventListener('click', run(toggleFullscreen));
  elements.library.addEventListener('click', run(showLibrary));
  elements.history.addEventListener('click', run(showHistory));
  elements.emptyOpen.addEventListener('click', run(chooseAndOpenDocument));
  elements.save.addEventListener('click', run(saveEditedCopy));
  bindFileInput();
  bindAppendFileInput();
  bindFullscreenLabel();
  bindDialogClosing();
  for (const button of document.querySelectorAll('button[data-tool]')) {
    const tool = button.dataset.tool;
    button.addEventListener('click', () => setTool(tool));
  }
  bindStage();
  elements.undo.addEventListener('click', undoLastChange);
  bindInspector();
  bindKeyboard();
  bindNavigation();
  bindDropOnWorkspace();
  bindResize();

  bindLibrary();

  refreshControls();
  elements.stage.dataset.tool = session.activeTool;
  run(restoreFromUrl)();
}

start();
