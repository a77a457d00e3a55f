// What CodeMirror's LSP client speaks through: messages to the host and back, for every subscriber.
import type { Transport } from '@codemirror/lsp-client';
import type { LanguageServerHost } from './languageServerHost';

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
