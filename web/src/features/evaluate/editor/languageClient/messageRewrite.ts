// What the page changes in the messages it sends to Deno's language server on their way.

/**
 * The client announces pull diagnostics (`textDocument.diagnostic`) but handles only pushed
 * ones, and Deno's server, told the client pulls, pushes none. The announcement is taken out of
 * the `initialize` request on its way; every other message passes untouched.
 */
export function withoutPullDiagnostics(message: string): string {
  if (!message.includes('"initialize"')) return message;
  try {
    const request = JSON.parse(message);
    if (request.method !== 'initialize') return message;
    delete request.params?.capabilities?.textDocument?.diagnostic;
    return JSON.stringify(request);
  } catch {
    return message;
  }
}
