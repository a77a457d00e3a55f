import { describe, expect, it, vi } from 'vitest';
import { HostTransport, withoutPullDiagnostics } from './languageServer';
import type { LanguageServerHost } from './languageServerHost';
import { problemsText } from '../problemsSummary';

function fakeHost(send: LanguageServerHost['send']): LanguageServerHost {
  return {
    document: async () => ({ rootUri: 'file:///scratch/', documentUri: 'file:///scratch/editor-1.ts' }),
    send,
    onMessage: async () => () => {},
    onState: async () => () => {},
  };
}

describe('problemsText', () => {
  it.each([
    [0, ''],
    [-1, ''],
    [1, '1 problem'],
    [2, '2 problems'],
    [1234, '1,234 problems'],
  ])('%i -> "%s"', (count, text) => {
    expect(problemsText(count)).toBe(text);
  });
});

describe('HostTransport', () => {
  it('hands messages to the host as they are and never throws when the host refuses them', async () => {
    const refusals: Promise<unknown>[] = [];
    const send = vi.fn((_message: string) => {
      const refused = Promise.reject('The language server is off');
      refusals.push(refused.catch(() => {}));
      return refused;
    });
    const transport = new HostTransport(fakeHost(send));
    expect(() => transport.send('{"jsonrpc":"2.0","method":"initialized","params":{}}')).not.toThrow();
    expect(send).toHaveBeenCalledWith('{"jsonrpc":"2.0","method":"initialized","params":{}}');
    await Promise.all(refusals);
  });

  it('delivers each message to every subscriber, even after one of them fails', () => {
    const transport = new HostTransport(fakeHost(async () => null));
    const seen: string[] = [];
    const failing = () => {
      throw new Error('bad message');
    };
    const keeping = (message: string) => seen.push(message);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    transport.subscribe(failing);
    transport.subscribe(keeping);
    transport.deliver('{"id":1}');
    transport.unsubscribe(keeping);
    transport.deliver('{"id":2}');
    expect(seen).toEqual(['{"id":1}']);
    expect(warn).toHaveBeenCalledTimes(2);
    warn.mockRestore();
  });
});

describe('withoutPullDiagnostics', () => {
  it('takes the pull-diagnostics announcement out of initialize and keeps the rest', () => {
    const initialize = JSON.stringify({
      jsonrpc: '2.0',
      id: 1,
      method: 'initialize',
      params: { capabilities: { textDocument: { diagnostic: {}, hover: { contentFormat: ['markdown'] } } } },
    });
    expect(JSON.parse(withoutPullDiagnostics(initialize))).toEqual({
      jsonrpc: '2.0',
      id: 1,
      method: 'initialize',
      params: { capabilities: { textDocument: { hover: { contentFormat: ['markdown'] } } } },
    });
  });

  it.each([
    '{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"contentChanges":[{"text":"\\"initialize\\""}]}}',
    '{"jsonrpc":"2.0","id":2,"method":"textDocument/completion","params":{}}',
    'not json "initialize"',
  ])('passes %s untouched', (message) => {
    expect(withoutPullDiagnostics(message)).toBe(message);
  });
});
