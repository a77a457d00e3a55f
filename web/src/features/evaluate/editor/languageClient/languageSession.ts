// One editor's session with Deno's language server: CodeMirror's LSP client connected through
// the host bridge. Loaded with the user's first edit (languageServer.ts), never at start.
import type { Compartment, EditorView } from '@uiw/react-codemirror';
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
import type { UnlistenFn } from '../../../../lib/bridge';
import { HostTransport } from './hostTransport';
import { withoutPullDiagnostics } from './messageRewrite';
import type { LanguageServerHost, LanguageServerState } from './languageServerHost';

/** How long a request may wait for the server; the first completion warms up its type checker. */
const REQUEST_TIMEOUT_MS = 15000;

/** What Deno's server is told at start: on for this file without a deno.json, and no linting of a scratchpad. */
const DENO_OPTIONS = { enable: true, lint: false };

/** LSP severity of a hint: "unused variable" and the like, which the editor does not show. */
const HINT = 4;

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

/** One editor's connection to the server, from the first edit until the editor goes away. */
export class LanguageSession {
  private client: LSPClient | null = null;
  private unlisten: UnlistenFn[] = [];
  private ended = false;

  constructor(
    private readonly view: EditorView,
    private readonly host: LanguageServerHost,
    private readonly serverSlot: Compartment,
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
      this.view.dispatch({ effects: this.serverSlot.reconfigure(this.client.plugin(document.documentUri, 'typescript')) });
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
      this.view.dispatch({ effects: this.serverSlot.reconfigure([]) });
      this.end();
    }
  }

  end() {
    this.ended = true;
    for (const unlisten of this.unlisten.splice(0)) unlisten();
  }
}

