// The real app on a display of its own, with a data folder of its own, painted and ready for a
// person to use. With a test context `t`, everything is taken down after the test; without
// one (a benchmark), call close(). `discardOutput`: the app's standard output goes to /dev/null,
// as when a desktop launcher starts it, instead of to a pipe this process reads.
import { rmSync } from 'node:fs';

import { freshDataHome, readLog, startApp, startDisplay, waitFor } from './display.mjs';
import { person } from './person.mjs';

// Where the sidebar is in the 800 x 600 window at the screen's corner (no window manager).
const SIDEBAR = [60, 300];

export async function launchApp(executable, artifactsDir, t = null, { discardOutput = false } = {}) {
  const screen = await startDisplay();
  const dataHome = freshDataHome();
  const app = startApp(executable, { display: screen.display, dataHome, discardOutput });
  const user = person(screen.display, artifactsDir);
  const close = async () => {
    if (app.child.exitCode === null && app.child.signalCode === null) {
      user.screenshot('last');
      app.child.kill('SIGKILL');
      await app.exited;
    }
    await screen.stop();
    rmSync(dataHome, { recursive: true, force: true });
  };
  t?.after(close);
  await user.waitForWindow('Mavlin');
  await waitFor(() => user.pixel(...SIDEBAR) === '#171717', { timeoutMs: 60000, what: 'the page to paint' });
  const log = () => readLog(dataHome);
  const logHas = (text, what) => waitFor(() => log().includes(text), { timeoutMs: 30000, what });
  return { screen, app, user, dataHome, log, logHas, close };
}
