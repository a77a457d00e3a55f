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
// This file is the editor's extension that starts it all. The client itself (CodeMirror's LSP
// client and what it brings) is loaded with the first edit, from languageSession.ts, so it costs
// the page's start nothing; the session speaks to the host through hostTransport.ts and
// languageServerHost.ts.
import { Compartment, EditorView, ViewPlugin, type Extension, type ViewUpdate } from '@uiw/react-codemirror';
import { once } from '../../../../lib/deferredModule';
import { bridgeLanguageServerHost, type LanguageServerHost } from './languageServerHost';
import { problemsSummary } from '../problemsSummary';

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
