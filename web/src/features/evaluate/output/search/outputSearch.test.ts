import { describe, expect, it } from 'vitest';
import { OutputStore } from '../store/outputStore';
import { findMatches, keepMatch, markSpans, matchCountText, stepMatch, type Match } from './outputSearch';

const lines = (...texts: string[]) => ({ count: texts.length, textOf: (i: number) => texts[i] });
const m = (line: number, from: number, to: number): Match => ({ line, from, to });

describe('findMatches', () => {
  it.each<[string, string[], string, Match[]]>([
    ['nothing for an empty query', ['abc'], '', []],
    ['every line, in order', ['error one', 'ok', 'an error'], 'error', [m(0, 0, 5), m(2, 3, 8)]],
    ['ignoring case', ['Error', 'ERROR', 'error'], 'eRRor', [m(0, 0, 5), m(1, 0, 5), m(2, 0, 5)]],
    ['several in a line, none overlapping', ['aaaa'], 'aa', [m(0, 0, 2), m(0, 2, 4)]],
    ['never across lines', ['ab', 'cd'], 'bc', []],
    ['characters that are not ASCII', ['größe 😀 x', 'GRÖSSE'], 'ö', [m(0, 2, 3), m(1, 2, 3)]],
    ['where lower-casing changes the length, as written', ['İstanbul'], 'İst', [m(0, 0, 3)]],
  ])('%s', (_, texts, query, matches) => {
    expect(findMatches(lines(...texts), query)).toEqual(matches);
  });

  it('searches every kept line of a store, not only those drawn, as shown', () => {
    const store = new OutputStore({ maxLines: 50_001 }, 64);
    for (let i = 0; i < 60_000; i++) store.append(`line ${i}${i % 10_000 === 0 ? ' \u001b[31mneedle\u001b[0m' : ''}\n`);
    store.append('50%\rneedle\n'); // a carriage return: the line shows "needle"
    store.publish();
    const found = findMatches({ count: store.lineCount, textOf: (i) => store.lineText(i) }, 'needle');
    // Lines 0 to 9,999 were dropped; 10,000 to 50,000 have needles, and so has the last line.
    expect(found.map((match) => store.lineText(match.line).slice(0, 11))).toEqual([
      'line 10000 ',
      'line 20000 ',
      'line 30000 ',
      'line 40000 ',
      'line 50000 ',
      'needle',
    ]);
    expect(store.dropped).toBe(10_000);
    expect(found[0]).toEqual({ line: 0, from: 11, to: 17 });
  });
});

describe('stepping through matches', () => {
  it.each([
    [-1, 3, true, 0],
    [-1, 3, false, 2],
    [0, 3, true, 1],
    [2, 3, true, 0],
    [0, 3, false, 2],
    [0, 0, true, -1],
  ])('from %i of %i, forward %s: %i', (current, count, forward, next) => {
    expect(stepMatch(current, count, forward)).toBe(next);
  });

  it('says where it is as "n of m"', () => {
    expect(matchCountText(2, 12)).toBe('3 of 12');
    expect(matchCountText(-1, 0)).toBe('0 of 0');
  });

  it('keeps to the same match when the matches are found again', () => {
    const matches = [m(0, 0, 2), m(3, 1, 3), m(3, 5, 7), m(9, 0, 2)];
    expect(keepMatch(m(3, 5, 7), 0, matches)).toBe(2);
    // Two lines left the top meanwhile: the match at line 5 is now at line 3.
    expect(keepMatch(m(5, 5, 7), 2, matches)).toBe(2);
    expect(keepMatch(m(4, 0, 2), 0, matches)).toBe(3); // gone: the next one
    expect(keepMatch(m(20, 0, 2), 0, matches)).toBe(3); // nothing after it: the last
    expect(keepMatch(null, 0, matches)).toBe(0);
    expect(keepMatch(m(1, 0, 1), 0, [])).toBe(-1);
  });
});

describe('markSpans', () => {
  it('cuts spans where the marks begin and end, keeping each piece its style', () => {
    const spans = [
      { text: 'red', style: 'r' },
      { text: ' and plain', style: '' },
    ];
    const marks = [
      { from: 1, to: 5, current: false },
      { from: 8, to: 13, current: true },
    ];
    expect(markSpans(spans, marks)).toEqual([
      { text: 'r', style: 'r', mark: 0 },
      { text: 'ed', style: 'r', mark: 1 },
      { text: ' a', style: '', mark: 1 },
      { text: 'nd ', style: '', mark: 0 },
      { text: 'plain', style: '', mark: 2 },
    ]);
  });

  it('leaves a line without marks in one piece a span', () => {
    expect(markSpans([{ text: 'abc', style: 1 }], [])).toEqual([{ text: 'abc', style: 1, mark: 0 }]);
  });
});
