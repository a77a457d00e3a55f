// Looks for a newer version once per page load; when there is one, has it downloaded and
// installed while toasts tell the user how far it got, and then restarts the program into it.
// Renders nothing. Page script thread only.
//
// A restart throws away the code in the editor and stops the page from following a running
// script. So when the Evaluate page holds either at the moment the restart is due, the restart
// waits: the final toast says the update is installed and gets a "Restart now" button, and only
// that button restarts. The new version is installed by then, so the next start runs it anyway.
//
// A failed check (no connection, a bad manifest) and a failed restart show nothing. A failed
// download, verification or installation replaces the toast it reached with "Update failed:"
// and the host's message (the host logs it too), and never leads to a restart. Nothing is
// retried.
import { useEffect, type ReactElement } from 'react';
import toast from 'react-hot-toast';
import { Channel } from '../../lib/bridge';
import {
  checkForUpdate,
  downloadAndInstall,
  restartApp,
  type DownloadProgress,
  type UpdateDescription,
} from './updateCommands';
import { hasWorkInProgress } from '../../lib/workInProgress';

export const READY_TEXT = 'Update downloaded! Restarting to install...';
export const installedText = (version: string) => `Update ${version} installed. Restart to use it.`;
export const failedText = (message: string) => `Update failed: ${message}`;

/** How long the failure stays: long enough to be read by someone who looked away a moment. */
export const FAILED_TOAST_MS = 15_000;

/** Time between the end of the installation and the restart, so the final toast can be read. */
export const RESTART_DELAY_MS = 1000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Nothing is shown for a failed restart: the program simply keeps running. */
function restart() {
  restartApp().catch(() => {});
}

/** The rejection's text: the host rejects with its message string. */
function messageOf(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/** The final toast's text with the button that restarts at once, styled like the toasts. */
function installedWithRestartButton(version: string): ReactElement {
  return (
    <span className="flex flex-row items-center gap-3">
      <span>{installedText(version)}</span>
      <button
        type="button"
        onClick={restart}
        className="shrink-0 cursor-pointer whitespace-nowrap rounded-[5px] border border-[#30363d] bg-neutral-800 px-2 py-1 text-[#f0f0f0] hover:bg-neutral-700 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-sky-500"
      >
        Restart now
      </button>
    </span>
  );
}

/**
 * One update from check to restart. Resolves when there is nothing more to do: no update, a
 * failure, the restart requested, or the "Restart now" button shown.
 */
export async function watchForUpdate(): Promise<void> {
  let update: UpdateDescription | null;
  try {
    update = await checkForUpdate();
  } catch {
    return;
  }
  if (!update) return;

  const updatingToastId = toast.success(`Updating to ${update.version}...`);
  let downloadToastId: string | undefined;
  let readyToastId: string | undefined;
  let receivedBytes = 0;
  let totalBytes = 0;

  const onEvent = new Channel<DownloadProgress>();
  onEvent.onmessage = (progress) => {
    switch (progress.event) {
      case 'Started':
        totalBytes = progress.data.contentLength ?? 0;
        downloadToastId = toast.loading('Downloading update...', { duration: Infinity });
        break;
      case 'Progress': {
        receivedBytes += progress.data.chunkLength;
        // Not limited to 100: a server may send more than it announced.
        const percent = totalBytes !== 0 ? (receivedBytes / totalBytes) * 100 : 0;
        // Without an id this shows a new toast (no Started came); with one it changes that toast.
        downloadToastId = toast.loading(`Downloading update... ${percent.toFixed(2)}%`, {
          id: downloadToastId,
          duration: Infinity,
        });
        break;
      }
      case 'Finished':
        toast.dismiss(updatingToastId);
        // Never without an id: that would dismiss every toast.
        if (downloadToastId !== undefined) toast.dismiss(downloadToastId);
        readyToastId = toast.success(READY_TEXT, { duration: Infinity });
        break;
    }
  };

  try {
    await downloadAndInstall(update.rid, onEvent);
  } catch (reason) {
    // The toast the update had reached (ready, or the download's progress) shows the failure;
    // the first one goes, so that nothing is left saying the update goes on.
    toast.dismiss(updatingToastId);
    const reached = readyToastId ?? downloadToastId;
    toast.error(failedText(messageOf(reason)), { id: reached, duration: FAILED_TOAST_MS });
    return;
  }

  await sleep(RESTART_DELAY_MS);
  if (hasWorkInProgress()) {
    // Decided once: emptying the editor later does not restart on its own.
    toast.success(installedWithRestartButton(update.version), { id: readyToastId, duration: Infinity });
  } else {
    restart();
  }
}

let started = false;

/** Starts the watch unless this page load has one already: StrictMode runs effects twice. */
function watchOnce() {
  if (started) return;
  started = true;
  void watchForUpdate();
}

export function UpdateWatcher() {
  useEffect(watchOnce, []);
  return null;
}
