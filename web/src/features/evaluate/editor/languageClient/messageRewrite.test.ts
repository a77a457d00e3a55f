import { describe, expect, it } from 'vitest';
import { withoutPullDiagnostics } from './messageRewrite';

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
