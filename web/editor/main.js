// Entry of the editor bundle. The page script is filled in as the editor grows;
// for now the bundle only marks the page as started so the shell can be checked end to end.
document.documentElement.dataset.editor = 'started';
