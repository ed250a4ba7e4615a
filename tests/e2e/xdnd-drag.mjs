// A real XDND drag and drop from another program, under Xvfb: a small GTK program
// (tests/tools/drag_source.cpp) offers what a file manager or a browser would, and xdotool presses,
// moves and releases the pointer.
import { execFile, spawn } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { buildDir, waitFor } from './harness.mjs';

export const run = promisify(execFile);

// The drag source, started for one drag. Its output lines tell how far the drag has come.
function startSource(kind, payload) {
  const child = spawn(join(buildDir, 'tests', 'drag-source'), [kind, payload], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = [];
  let rest = '';
  child.stdout.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop();
    lines.push(...parts);
  });
  const exited = new Promise((done) => child.once('exit', done));
  return {
    lines,
    has: (prefix) => lines.find((line) => line.startsWith(prefix)),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

const pointer = (...args) => run('xdotool', args);

// Drags what the source offers onto the point (x, y) of the screen and lets go there. The pointer
// is let go only once the window under it has taken the drag (its XDND status), and the drag is
// over once the source says how it ended.
export async function dragOnto(kind, payload, [x, y]) {
  const source = startSource(kind, payload);
  try {
    const ready = await waitFor(() => source.has('ready'), { what: 'the drag source window', timeoutMs: 20000 });
    const [sx, sy] = ready.split(' ').slice(1).map(Number);
    await pointer('mousemove', String(sx), String(sy));
    await pointer('mousedown', '1');
    // Past the toolkit's drag threshold: the drag begins.
    let step = 0;
    await waitFor(
      async () => {
        if (source.has('begun')) return true;
        step += 1;
        await pointer('mousemove', String(sx + 10 * step), String(sy + 10 * step));
        return false;
      },
      { what: 'the drag to begin', stepMs: 100 },
    );
    // Over the window, moving a little until it answers that it takes the drop.
    step = 0;
    await waitFor(
      async () => {
        if (source.has('accepted')) return true;
        step += 1;
        await pointer('mousemove', String(x + (step % 2)), String(y));
        return false;
      },
      { what: 'the window to take the drag', stepMs: 100, timeoutMs: 20000 },
    );
    await pointer('mouseup', '1');
    return await waitFor(() => source.has('ended'), { what: 'the drag to end', timeoutMs: 20000 });
  } finally {
    await source.stop();
  }
}
