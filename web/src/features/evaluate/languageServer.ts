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
import { Compartment, EditorView, ViewPlugin, type Extension, type ViewUpdate } from '@uiw/react-codemirror';
import { setDiagnostics } from '@codemirror/lint';
import {
  LSPClient,
  hoverTooltips,
  serverCompletion,
  serverDiagnostics,
  signatureHelp,
  type LSPClientExtension,
  type Transport,
} from '@codemirror/lsp-client';
import type { UnlistenFn } from '../../lib/bridge';
import { bridgeLanguageServerHost, type LanguageServerHost, type LanguageServerState } from './languageServerHost';
import { problemsSummary } from './problemsSummary';

/** How long a request may wait for the server; the first completion warms up its type checker. */
const REQUEST_TIMEOUT_MS = 15000;

/** What Deno's server is told at start: on for this file without a deno.json, and no linting of a scratchpad. */
const DENO_OPTIONS = { enable: true, lint: false };

/** LSP severity of a hint: "unused variable" and the like, which the editor does not show. */
const HINT = 4;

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

/** The transport to Deno's server. */
class DenoTransport extends HostTransport {
  send(message: string) {
    super.send(withoutPullDiagnostics(message));
  }
}

/** The client's diagnostics, without hints. */
function diagnosticsWithoutHints(): LSPClientExtension {
  const shown = serverDiagnostics();
  const publish = shown.notificationHandlers!['textDocument/publishDiagnostics'];
  return {
    ...shown,
    notificationHandlers: {
      'textDocument/publishDiagnostics': (client, params) =>
        publish(client, {
          ...params,
          diagnostics: (params.diagnostics ?? []).filter((d: { severity?: number }) => d.severity !== HINT),
        }),
    },
  };
}

/** The LSP client's editor extensions go here once the session is connected. */
const serverSlot = new Compartment();

/** One editor's connection to the server, from the first edit until the editor goes away. */
class LanguageSession {
  private client: LSPClient | null = null;
  private unlisten: UnlistenFn[] = [];
  private ended = false;

  constructor(
    private readonly view: EditorView,
    private readonly host: LanguageServerHost,
  ) {}

  async start() {
    try {
      const document = await this.host.document();
      const transport = new DenoTransport(this.host);
      this.unlisten.push(await this.host.onMessage((message) => transport.deliver(message)));
      this.unlisten.push(await this.host.onState((state) => this.changed(state, transport)));
      if (this.ended) return this.end();
      this.client = new LSPClient({
        rootUri: document.rootUri,
        initializationOptions: DENO_OPTIONS,
        timeout: REQUEST_TIMEOUT_MS,
        extensions: [serverCompletion(), hoverTooltips(), signatureHelp(), diagnosticsWithoutHints()],
      });
      this.client.connect(transport);
      this.view.dispatch({ effects: serverSlot.reconfigure(this.client.plugin(document.documentUri, 'typescript')) });
    } catch (error) {
      // No server for this page (a host without one, or one that has given up): the editor
      // goes on as it is.
      console.info('Mavlin: no language server:', error);
      this.end();
    }
  }

  private changed(state: LanguageServerState, transport: Transport) {
    if (!this.client || this.ended) return;
    if (state.state === 'restarted') {
      this.client.disconnect();
      this.client.connect(transport);
    } else if (state.state === 'stopped') {
      console.warn(`Mavlin: ${state.message}`);
      this.client.disconnect();
      this.view.dispatch(setDiagnostics(this.view.state, []));
      this.view.dispatch({ effects: serverSlot.reconfigure([]) });
      this.end();
    }
  }

  end() {
    this.ended = true;
    for (const unlisten of this.unlisten.splice(0)) unlisten();
  }
}

/** The extension for a given host; `languageServer` is the one for the real host. */
export function languageServerFor(host: LanguageServerHost): Extension {
  const starter = ViewPlugin.fromClass(
    class {
      private session: LanguageSession | null = null;

      constructor(private readonly view: EditorView) {}

      update(update: ViewUpdate) {
        if (this.session || !update.docChanged) return;
        this.session = new LanguageSession(this.view, host);
        // Not inside the update: starting dispatches to the view later.
        queueMicrotask(() => void this.session?.start());
      }

      destroy() {
        this.session?.end();
      }
    },
  );
  return [serverSlot.of([]), starter, problemsSummary];
}

export const languageServer: Extension = languageServerFor(bridgeLanguageServerHost);
