// The editor page script: start-up. Wires the layers together: the views, the chrome and the
// library follow the document's announcements on the bus; the commands answer the user.
import { bus } from './core/event-bus.js';
import { prepareEngineWorker } from './document/pdf-engine.js';
import { session } from './document/session.js';
import { bindAutosave, hasUnwrittenSnapshots } from './library/autosave.js';
import { bindActionButtons } from './commands/actions.js';
import { hasClipboard, inspectorHandlers } from './commands/edit.js';
import { bindFind } from './commands/find.js';
import { bindHighlightSelection } from './commands/highlight-selection.js';
import { bindKeyboard } from './commands/keyboard.js';
import { bindOpening, openStartupFile, takeStartupFile } from './commands/open.js';
import { bindPageOrder } from './commands/page-order.js';
import { bindAppendFileInput } from './commands/pages.js';
import { bindLibrary, restoreFromUrl, setDocParam } from './commands/restore.js';
import { bindWebLinks } from './commands/links.js';
import { bindStage } from './commands/tools.js';
import { bindTyping } from './commands/typing.js';
import { bindPlacing } from './commands/placing.js';
import { bindControls } from './ui/controls.js';
import { bindDialogClosing } from './ui/dialogs.js';
import { bindFrame } from './ui/frame.js';
import { bindInspector } from './ui/inspector.js';
import { bindMenu } from './ui/menu.js';
import { bindPageState } from './ui/page-state.js';
import { bindPasswordDialog } from './ui/password-dialog.js';
import { bindStatusLine } from './ui/status.js';
import { bindFullscreenLabel, bindNightReadingLabel } from './ui/window-modes.js';
import { bindWindowTitle } from './ui/window-title.js';
import { elements, lookUpElements } from './view/elements.js';
import { bindLinkLayer } from './view/link-layer.js';
import { bindFormLayer } from './view/form-layer.js';
import { bindFormFilling } from './commands/form-fill.js';
import { bindFindHighlights } from './view/find-highlights.js';
import { bindNavigation } from './view/navigation.js';
import { bindOutlinePanel } from './view/outline-panel.js';
import { bindOverlay } from './view/overlay.js';
import { bindPageList } from './view/page-list.js';
import { bindRender } from './view/render.js';
import { bindTextSelection } from './view/text-selection.js';
import { bindTextTargets } from './view/text-targets.js';

// The page's start-up work: a file named on the command line wins over the stored document that
// the address names.
async function startUp() {
  const startupPath = takeStartupFile();
  if (startupPath) setDocParam(null);
  const opened = startupPath ? openStartupFile(startupPath) : null;
  await Promise.all([opened, restoreFromUrl({ offerLast: !startupPath })]);
}

function start() {
  prepareEngineWorker();
  lookUpElements();

  // What follows the document, in the order it is redrawn at an opening: the frame and the page
  // list first, then the layers over the page, then the page itself.
  bindAutosave();
  bindFrame();
  bindPageList();
  bindOutlinePanel();
  bindWindowTitle();
  bindTextTargets();
  bindOverlay();
  bindLinkLayer();
  bindFormLayer();
  bindTextSelection();
  bindFindHighlights();
  bindRender();
  bindStatusLine();
  bindControls({ hasClipboard });
  bindPageState({ hasUnwrittenSnapshots });

  // What the user does.
  bindActionButtons();
  bindOpening();
  bindAppendFileInput();
  bindPageOrder();
  bindFullscreenLabel();
  bindNightReadingLabel();
  bindDialogClosing();
  bindPasswordDialog();
  bindStage();
  bindFormFilling();
  bindTyping();
  bindPlacing();
  bindInspector(inspectorHandlers);
  bindKeyboard();
  bindMenu();
  bindNavigation();
  bindWebLinks();
  bindFind();
  bindHighlightSelection();

  elements.stage.dataset.tool = session.activeTool;
  let started;
  const startup = new Promise((resolve) => {
    started = resolve;
  });
  bindLibrary(startup);
  startUp()
    .catch((error) => console.error(error))
    .finally(() => {
      started();
      bus.dispatch('startupended');
    });
}

start();
