// The host's side of the editor's language server, as the page reaches it: the document's
// place, the server's messages ("lsp-message", one JSON-RPC message's text each), what becomes
// of the server ("lsp-state"), and sending it a message (lsp_send, which only queues it in the
// host and answers at once).
import { invoke, listen, type UnlistenFn } from '../../../../lib/bridge';

export interface LanguageServerDocument {
  /** The app's scratch folder, where runs start. */
  rootUri: string;
  /** The editor's text as a file in that folder, named for this running app. */
  documentUri: string;
}

/** "restarted": the server died and runs again, uninitialized; "stopped": it stays off. */
export type LanguageServerState = { state: 'restarted' } | { state: 'stopped'; message: string };

export interface LanguageServerHost {
  document(): Promise<LanguageServerDocument>;
  send(message: string): Promise<unknown>;
  onMessage(handler: (message: string) => void): Promise<UnlistenFn>;
  onState(handler: (state: LanguageServerState) => void): Promise<UnlistenFn>;
}

export const bridgeLanguageServerHost: LanguageServerHost = {
  document: () => invoke<LanguageServerDocument>('lsp_document'),
  send: (message) => invoke<null>('lsp_send', { message }),
  onMessage: (handler) =>
    listen<unknown>('lsp-message', ({ payload }) => {
      if (typeof payload === 'string') handler(payload);
    }),
  onState: (handler) => listen<LanguageServerState>('lsp-state', ({ payload }) => handler(payload)),
};
