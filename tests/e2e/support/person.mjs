// Driving a window as a person would: pointer, keyboard and clipboard through xdotool and
// xclip, screenshots through ImageMagick and reading the screen with tesseract, all on the
// test's own X display.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export function person(display, artifactsDir) {
  const env = { ...process.env, DISPLAY: display };
  const run = (command, args, options = {}) => execFileSync(command, args, { env, encoding: 'utf8', ...options });
  mkdirSync(artifactsDir, { recursive: true });

  return {
    async click(x, y) {
      run('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
      await sleep(150);
    },
    // Presses the left button at one point, moves to another in small steps, and lets go there,
    // as a hand dragging a splitter would.
    async drag(fromX, fromY, toX, toY, steps = 10) {
      run('xdotool', ['mousemove', String(fromX), String(fromY), 'mousedown', '1']);
      await sleep(100);
      for (let i = 1; i <= steps; i++) {
        const x = Math.round(fromX + ((toX - fromX) * i) / steps);
        const y = Math.round(fromY + ((toY - fromY) * i) / steps);
        run('xdotool', ['mousemove', String(x), String(y)]);
        await sleep(30);
      }
      run('xdotool', ['mouseup', '1']);
      await sleep(200);
    },
    async type(text) {
      run('xdotool', ['type', '--delay', '15', text]);
      await sleep(150);
    },
    async key(...keys) {
      run('xdotool', ['key', ...keys]);
      await sleep(150);
    },
    // Waits until a visible window with this title exists. Each search is tried afresh: one
    // can fail with BadWindow when a window it is looking at goes away meanwhile (GTK makes and
    // drops windows while it starts). A minute, since a machine busy with other work (a
    // build beside the tests) has taken more than 30 s to show the first window.
    async waitForWindow(title) {
      const deadline = Date.now() + 60000;
      for (;;) {
        try {
          if (run('xdotool', ['search', '--onlyvisible', '--name', title], { stdio: ['ignore', 'pipe', 'ignore'] }).trim()) return;
        } catch (error) {
          if (Date.now() > deadline) throw error;
        }
        if (Date.now() > deadline) throw new Error(`no visible window "${title}" within 60 s`);
        await sleep(100);
      }
    },
    // The colour of one screen pixel as "#rrggbb".
    pixel(x, y) {
      const text = run('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']);
      return (text.match(/#[0-9A-Fa-f]{6}/) ?? ['?'])[0].toLowerCase();
    },
    // The colours of a column of screen pixels from y = top to y = bottom - 1, as "#rrggbb".
    column(x, top, bottom) {
      const text = run('import', ['-window', 'root', '-crop', `1x${bottom - top}+${x}+${top}`, '-depth', '8', 'txt:-']);
      const colours = [];
      for (const line of text.split('\n')) {
        const found = line.match(/^0,(\d+):.*?(#[0-9A-Fa-f]{6})/);
        if (found) colours[Number(found[1])] = found[2].toLowerCase();
      }
      return colours;
    },
    screenshot(name) {
      const file = join(artifactsDir, `${name}.png`);
      run('import', ['-window', 'root', file]);
      return file;
    },
    // Reads the text in a region of the screen with OCR (light text on a dark page).
    readScreen(x, y, width, height) {
      const shot = join(artifactsDir, '.ocr.png');
      run('import', ['-window', 'root', shot]);
      run('convert', [shot, '-crop', `${width}x${height}+${x}+${y}`, '-colorspace', 'Gray', '-negate', '-resize', '400%',
        '-threshold', '60%', shot]);
      return run('tesseract', [shot, '-', '--psm', '3'], { stdio: ['ignore', 'pipe', 'ignore'] });
    },
    // Selects everything on the page and copies it, as Ctrl+A, Ctrl+C would; answers the text.
    async copyAll() {
      run('xdotool', ['key', 'ctrl+a']);
      await sleep(150);
      run('xdotool', ['key', 'ctrl+c']);
      await sleep(300);
      try {
        return run('xclip', ['-o', '-selection', 'clipboard'], { timeout: 5000 });
      } catch {
        return '';
      }
    },
  };
}

export function isAlive(pid) {
  try {
    const stat = execFileSync('cat', [`/proc/${pid}/stat`], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    return !/^\d+ \(.*\) Z/.test(stat);  // a zombie has ended
  } catch {
    return false;
  }
}

// The children of a process as [pid, comm, first argument] rows, read with ps. None when it has
// none, or has itself ended meanwhile (ps then exits with 1: a run's supervisor ends once its
// run does, between one look and the next).
function childRows(parentPid) {
  let out;
  try {
    out = execFileSync('ps', ['-o', 'pid=,comm=,args=', '--ppid', String(parentPid)], { encoding: 'utf8' }).trim();
  } catch (error) {
    if (error.status === 1) return [];
    throw error;
  }
  return out ? out.split('\n').map((line) => line.trim().split(/\s+/)).map(([pid, comm, , first]) => [Number(pid), comm, first]) : [];
}

// The Deno processes of the runs of an app: each runs under its run's supervisor ("mavlin-run"),
// the app's child. The editor's language server (`deno lsp`) is a Deno child of the app, but not
// a run.
export function denoChildren(parentPid) {
  return childRows(parentPid)
    .filter(([, comm]) => comm === 'mavlin-run')
    .flatMap(([supervisor]) => childRows(supervisor))
    .filter(([, comm, first]) => comm === 'deno' && first !== 'lsp')
    .map(([pid]) => pid);
}

// Clicks the Stop button until `pid` has ended, as a person whose first click landed before the
// panel had painted would click again. Answers whether it ended within `timeoutMs`.
export async function stopAndWait(user, stopButton, pid, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    await user.click(...stopButton);
    for (let waited = 0; waited < 3000 && Date.now() < deadline; waited += 100) {
      if (!isAlive(pid)) return true;
      await sleep(100);
    }
  }
  return !isAlive(pid);
}
