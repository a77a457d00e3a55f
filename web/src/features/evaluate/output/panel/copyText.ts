// Putting text on the system clipboard from a button: the asynchronous clipboard API, and where
// the web view refuses it (an origin it does not count as secure, no user activation it
// recognises), the copy command with the text handed to its copy event.
//
// Threads: the page's main thread.

/** Resolves once the text is on the clipboard; rejects with the reason it could not be put there. */
export async function copyText(text: string): Promise<void> {
  let reason: unknown = 'the clipboard is not available';
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch (error) {
      reason = error;
    }
  }
  if (copyThroughCommand(text)) return;
  throw reason instanceof Error ? reason.message : String(reason);
}

/** Runs the copy command with `text` as what it copies; answers whether the web view did it. */
function copyThroughCommand(text: string): boolean {
  let copied = false;
  const onCopy = (event: ClipboardEvent) => {
    event.clipboardData?.setData('text/plain', text);
    event.preventDefault();
    copied = event.clipboardData !== null;
  };
  document.addEventListener('copy', onCopy, { capture: true });
  try {
    return document.execCommand('copy') && copied;
  } catch {
    return false;
  } finally {
    document.removeEventListener('copy', onCopy, { capture: true });
  }
}
