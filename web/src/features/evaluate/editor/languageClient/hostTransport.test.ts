import { describe, expect, it, vi } from 'vitest';
import { HostTransport } from './hostTransport';
import type { LanguageServerHost } from './languageServerHost';

function fakeHost(send: LanguageServerHost['send']): LanguageServerHost {
  return {
    document: async () => ({ rootUri: 'file:///scratch/', documentUri: 'file:///scratch/editor-1.ts' }),
    send,
    onMessage: async () => () => {},
    onState: async () => () => {},
  };
}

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
