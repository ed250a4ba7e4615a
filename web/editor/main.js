// The editor page script: start-up.
import { undoLastChange } from './edit-commands.js';
import { bindEditViews } from './edit-views.js';
import { elements, lookUpElements } from './elements.js';
import { bindInspector } from './inspector.js';
import { bindKeyboard } from './keyboard.js';
import { bindMenu } from './menu.js';
import { refreshControls } from './feedback.js';
import { bindLibrary, restoreFromUrl, setDocParam, showHistory, showLibrary } from './library/snapshots.js';
import { bindNavigation, bindResize } from './navigation.js';
import {
  bindDropOnWorkspace,
  bindFileInput,
  chooseAndOpenDocument,
  openStartupFile,
  takeStartupFile,
} from './opening.js';
import { bindAppendFileInput, chooseAndAppendDocument, deleteCurrentPage } from './pages.js';
import { prepareEngineWorker } from './pdf-engine.js';
import { saveEditedCopy } from './save.js';
import { session } from './session.js';
import { bindTextTargetFocus } from './text-targets.js';
import { bindStage, setTool } from './tools.js';
import { bindDialogClosing, bindFullscreenLabel, toggleFullscreen, toggleWideView } from './view.js';

// Handlers start their operation and do not wait for it; each operation reports its own failures.
function run(operation) {
  return () => {
    Promise.resolve()
      .then(operation)
      .catch((error) => console.error(error));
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
  bindMenu();
  bindTextTargetFocus();
  bindNavigation();
  bindDropOnWorkspace();
  bindResize();

  bindLibrary();

  refreshControls();
  elements.stage.dataset.tool = session.activeTool;
  // A file named on the command line wins over the stored document that the address names.
  const startupPath = takeStartupFile();
  if (startupPath) {
    setDocParam(null);
    run(() => openStartupFile(startupPath))();
  }
  run(restoreFromUrl)();
}

start();
