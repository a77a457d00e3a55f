// The output panel in the real app under Xvfb, used as a person would: its top edge dragged with
// the pointer through xdotool, its Copy button read back from the clipboard, and the run's end,
// the output's search bar and the editor's search panel kept as screenshots in
// $MAVLIN_ARTIFACTS (build/test-artifacts/panel by default).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';
import { test } from 'node:test';

import { waitFor } from './support/display.mjs';
import { launchApp } from './support/session.mjs';

const executable = process.env.MAVLIN_APP;
const artifacts = resolve(process.env.MAVLIN_ARTIFACTS ?? 'test-artifacts/panel');

// The 800 x 600 window sits at the screen's corner (no window manager); the main area begins
// right of the 170 px sidebar.
const WINDOW_HEIGHT = 600;
const EDITOR = [450, 150];
// Right of the output box (which keeps 16 px from the panel's edges) and of the editor's text:
// only the main area's background, the panel's top border and the panel's background are here.
const PROBE_X = 792;
const MAIN_BACKGROUND = '#0a0a0a';

// Where the panel's top edge is: the first pixel from y = 80 down (below the script's three
// lines and the active line's highlight) that is no longer the main area's background. Null
// while the panel is closed.
function panelTop(user) {
  const column = user.column(PROBE_X, 0, WINDOW_HEIGHT);
  for (let y = 80; y < WINDOW_HEIGHT; y++) if (column[y] !== MAIN_BACKGROUND) return y;
  return null;
}

const clipboard = (display) => {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 5000, maxBuffer: 64 << 20 });
  } catch {
    return '';
  }
};

test('drag the output panel taller, copy the whole output, search it', async (t) => {
  assert.ok(executable, 'set MAVLIN_APP to the mavlin executable');
  const { screen, user, log, logHas } = await launchApp(executable, artifacts, t);

  // A run with more lines than the box shows, which ends by itself with exit code 3.
  await user.click(...EDITOR);
  // Three short lines: a line wider than the editor would add a scroll bar above the panel.
  await user.type('for (let i = 0; i < 300; i++)');
  await user.key('Return');
  await user.type('console.log("ro" + "w " + i);');
  await user.key('Return');
  await user.type('Deno.exit(3);');
  await user.key('ctrl+Return');
  await logHas('DENO OUT: row 299', 'the run (started with Ctrl+Enter)');

  // The panel opens at 250 px: its top border is 250 px above the window's bottom.
  await waitFor(() => panelTop(user) === WINDOW_HEIGHT - 250, { timeoutMs: 10000, what: 'the panel at 250 px' });
  user.screenshot('1-default-height');

  // Drag its top edge (the splitter under the border) 120 px up.
  const top = panelTop(user);
  await user.drag(480, top + 3, 480, top + 3 - 120);
  await waitFor(() => panelTop(user) === WINDOW_HEIGHT - 370, {
    timeoutMs: 10000,
    what: `the panel at 370 px (its top at ${panelTop(user)})`,
  });
  user.screenshot('2-dragged-to-370');

  // Dragged down past the editor's last four lines' worth: it stops short of taking them.
  await user.drag(480, WINDOW_HEIGHT - 370 + 3, 480, 60);
  await waitFor(() => panelTop(user) === 98, { timeoutMs: 10000, what: `the panel's top at 98 px (at ${panelTop(user)})` });
  await user.drag(480, 98 + 3, 480, WINDOW_HEIGHT - 330 + 3);
  await waitFor(() => panelTop(user) === WINDOW_HEIGHT - 330, { timeoutMs: 10000, what: 'the panel at 330 px' });

  // Copy takes every line, not only those drawn.
  // The Copy button, left of Clear and Collapse: 32 px buttons 16 px from the right edge, below
  // the border and the 8 px above the 36 px header row.
  await user.click(800 - 16 - 36 - 8 - 32 - 4 - 16, WINDOW_HEIGHT - 330 + 1 + 8 + 18);
  await waitFor(() => clipboard(screen.display).startsWith('row 0\n'), { timeoutMs: 10000, what: 'the copied output' });
  const copied = clipboard(screen.display);
  assert.equal(copied, Array.from({ length: 300 }, (_, i) => `row ${i}`).join('\n'));

  // So do Ctrl+A and Ctrl+C in the box (the clipboard is given something else first).
  // xclip stays behind to serve the selection: it must not hold our pipes open.
  execFileSync('xclip', ['-selection', 'clipboard'], {
    env: { ...process.env, DISPLAY: screen.display },
    input: 'other',
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  await waitFor(() => clipboard(screen.display) === 'other', { timeoutMs: 5000, what: 'the clipboard to be reset' });
  await user.click(480, WINDOW_HEIGHT - 100);
  assert.equal(await user.copyAll(), copied, 'Ctrl+A, Ctrl+C in the output copy every line');

  // Search the output: Ctrl+F in the box, a query, Enter to the next match.
  await user.key('ctrl+f');
  await user.type('row 12');
  await user.key('Return');
  user.screenshot('3-output-search');
  await user.key('Escape');

  // The editor's own search panel, in the dark theme.
  await user.click(...EDITOR);
  await user.key('ctrl+f');
  user.screenshot('4-editor-search');
  await user.key('Escape');

  // The size lasts: a new run opens the panel at the size it was given.
  await user.click(...EDITOR);
  await user.key('ctrl+r');
  await waitFor(() => log().split('DENO OUT: row 299').length === 3, { what: 'the second run' });
  await waitFor(() => panelTop(user) === WINDOW_HEIGHT - 330, { timeoutMs: 10000, what: 'the panel still at 330 px' });
  user.screenshot('5-second-run');
});

// The web view draws nothing of a text run millions of characters long, and stalls for a second
// laying it out: a line that long draws its start and a count of what follows, and Copy still
// takes all of it.
test('a line of three million characters shows its start and a count of the rest; Copy takes it whole', async (t) => {
  assert.ok(executable, 'set MAVLIN_APP to the mavlin executable');
  const { screen, user, logHas } = await launchApp(executable, artifacts, t);
  await user.click(...EDITOR);
  await user.type('console.log("\\x1b[32m" + "ab".repeat(1_500_000) + "END\\x1b[0m"); console.log("done")');
  await user.key('ctrl+r');
  await logHas('DENO OUT: done', 'the run');

  // Green text in the output's first row (the box starts 16 px inside the panel, its text 16 px
  // further; rows are 20 px high).
  const firstRow = () =>
    [200, 300, 400, 500].some((x) =>
      user.column(x, WINDOW_HEIGHT - 250 + 45, WINDOW_HEIGHT - 250 + 80).some((colour) => {
        const [r, g, b] = [1, 3, 5].map((at) => parseInt(colour.slice(at, at + 2), 16));
        return g > 110 && r < 90 && b < 90;
      }),
    );
  await waitFor(firstRow, { timeoutMs: 20000, what: 'the long line drawn in green' });
  user.screenshot('6-long-line');

  // The box's scroll bar dragged to its right end: the note after the drawn part.
  await user.drag(200, WINDOW_HEIGHT - 21, 795, WINDOW_HEIGHT - 21, 10);
  await waitFor(() => /more characters/.test(user.readScreen(186, WINDOW_HEIGHT - 250 + 45, 598, 40)), {
    timeoutMs: 10000,
    what: 'the count of the characters not drawn',
  });
  user.screenshot('7-long-line-end');

  await user.click(800 - 16 - 36 - 8 - 32 - 4 - 16, WINDOW_HEIGHT - 250 + 1 + 8 + 18);
  await waitFor(() => clipboard(screen.display).endsWith('\ndone'), { timeoutMs: 10000, what: 'the copied output' });
  assert.equal(clipboard(screen.display), `${'ab'.repeat(1_500_000)}END\ndone`);
});
