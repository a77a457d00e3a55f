// TypeScript intelligence in the editor from Deno's own language server (`deno lsp`, run by the
// host): completions, hover with types and docs, signature help, and the type checker's
// diagnostics as underlines with a tooltip, counted in the lower right corner.
//
// Nothing happens until the user first changes the text: then the page asks the host where the
// document lives and connects CodeMirror's LSP client through the host bridge, which starts the
// server. Every request is asynchronous and sending only queues a message in the host, so a
// slow or dead server never holds up typing; the editor's own completions stay as they were.
// When the host reports that the server died and runs again, the client initializes it anew
// and opens the document again; when the host gives up on it, the LSP features leave the editor.
//
// The client itself (CodeMirror's LSP client and what it brings) is loaded with the first edit,
// from languageSession.ts, so it costs the page's start nothing.
import { Compartment, EditorView, ViewPlugin, type Extension, type ViewUpdate } from '@uiw/react-codemirror';
import type { Transport } from '@codemirror/lsp-client';
import { once } from '../../../../lib/deferredModule';
import { bridgeLanguageServerHost, type LanguageServerHost } from './languageServerHost';
import { problemsSummary } from '../problemsSummary';

/**
 * The page's end of the pipe to the server. Sending never throws and never waits: the host
 * queues the message and answers at once, and a failed send only means the server is not
 * there, which the client finds out by its requests timing out.
 */
export class HostTransport implements Transport {
  private handlers: ((message: string) => void)[] = [];

  constructor(private readonly host: LanguageServerHost) {}

  send(message: string) {
    this.host.send(message).catch(() => {});
  }

  subscribe(handler: (message: string) => void) {
    this.handlers = [...this.handlers, handler];
  }

  unsubscribe(handler: (message: string) => void) {
    this.handlers = this.handlers.filter((h) => h !== handler);
  }

  /** A message from the server, to every subscriber. */
  deliver(message: string) {
    for (const handler of this.handlers) {
      try {
        handler(message);
      } catch (error) {
        console.warn('Mavlin: a language server message could not be handled', error);
      }
    }
  }
}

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

/** The client's module, loaded once, on the first focus or edit. */
const loadSession = once(() => import('./languageSession'));

/** The LSP client's editor extensions go here once the session is connected. */
const serverSlot = new Compartment();

/** The extension for a given host; `languageServer` is the one for the real host. */
export function languageServerFor(host: LanguageServerHost): Extension {
  const starter = ViewPlugin.fromClass(
    class {
      private session: { end(): void } | null = null;
      private started = false;
      private destroyed = false;

      constructor(private readonly view: EditorView) {}

      update(update: ViewUpdate) {
        // The client's code is fetched as soon as the user is about to type, so that the first
        // edit finds it loaded.
        if (update.focusChanged && update.view.hasFocus) void loadSession().catch(() => {});
        if (this.started || !update.docChanged) return;
        this.started = true;
        // Not inside the update: starting dispatches to the view later.
        void loadSession()
          .then(({ LanguageSession }) => {
            if (this.destroyed) return;
            const session = new LanguageSession(this.view, host, serverSlot);
            this.session = session;
            return session.start();
          })
          .catch((error) => console.info('Mavlin: no language server:', error));
      }

      destroy() {
        this.destroyed = true;
        this.session?.end();
      }
    },
  );
  return [serverSlot.of([]), starter, problemsSummary];
}

export const languageServer: Extension = languageServerFor(bridgeLanguageServerHost);
