import { describe, expect, it } from 'vitest';
import { describeRunEnd, formatDuration, parseHostRunEnd, runEnd, type RunEnd } from './runEnd';

describe('formatDuration', () => {
  it.each([
    [0, '0 ms'],
    [1, '1 ms'],
    [120, '120 ms'],
    [999, '999 ms'],
    [999.9, '999 ms'],
    [1000, '1.0 s'],
    [1049, '1.0 s'],
    [4250, '4.2 s'],
    [9999, '9.9 s'],
    [10_000, '10 s'],
    [59_999, '59 s'],
    [60_000, '1 min'],
    [125_000, '2 min 5 s'],
    [3_599_999, '59 min 59 s'],
    [3_600_000, '1 h'],
    [3_900_000, '1 h 5 min'],
    [90_061_000, '25 h 1 min'],
    [-5, '0 ms'],
  ])('%d ms is "%s"', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('the end of a run', () => {
  const exited = { code: 3, ms: 120, signal: null };
  const signalled = { code: 137, ms: 40, signal: 9 };

  it.each<[string, boolean, Parameters<typeof runEnd>[1], number | undefined, RunEnd, string]>([
    ['an exit with its duration', false, exited, 3, { kind: 'exit', code: 3, ms: 120 }, 'exit 3 · 120 ms'],
    ['a stop the page asked for', true, signalled, 137, { kind: 'stopped' }, 'stopped'],
    // On Windows a stop is an exit code of 1, no signal: the page's own request decides.
    ['a stop that the host reports as an exit', true, { code: 1, ms: 5, signal: null }, 1, { kind: 'stopped' }, 'stopped'],
    ['a signal from outside', false, signalled, 137, { kind: 'killed' }, 'killed'],
    ['exit(137), which is no signal', false, { code: 137, ms: 2100, signal: null }, 137, { kind: 'exit', code: 137, ms: 2100 }, 'exit 137 · 2.1 s'],
    ['a host that sends no eval-ended', false, null, 0, { kind: 'exit', code: 0, ms: null }, 'exit 0'],
    ['no code at all', false, null, undefined, { kind: 'exit', code: -1, ms: null }, 'exit -1'],
  ])('%s', (_, stopRequested, ended, goneCode, end, text) => {
    expect(runEnd(stopRequested, ended, goneCode)).toEqual(end);
    expect(describeRunEnd(end)).toBe(text);
  });

  it('reads eval-ended payloads and nothing else', () => {
    expect(parseHostRunEnd({ code: 0, ms: 7, signal: null })).toEqual({ code: 0, ms: 7, signal: null });
    expect(parseHostRunEnd({ code: 143, ms: 7, signal: 15 })).toEqual({ code: 143, ms: 7, signal: 15 });
    for (const bad of [null, 3, 'x', {}, { code: 0, ms: '7', signal: null }, { code: 0, ms: 7 }, { code: 0, ms: 7, signal: 'TERM' }]) {
      expect(parseHostRunEnd(bad)).toBeNull();
    }
  });
});
