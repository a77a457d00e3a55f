import { describe, expect, it } from 'vitest';
import { CompactLines } from './compactLines';
import { clipLine, DRAWN_COLUMNS } from './longLines';
import { PLAIN, type Line } from '../terminal/line';

const RED = Object.freeze({ color: 'rgb(187, 0, 0)' });
const BOLD = Object.freeze({ fontWeight: 'bold' });

function random(seed: number) {
  let x = seed;
  return () => (x = (x * 1103515245 + 12345) % 2147483648) / 2147483648;
}

describe('compact line storage', () => {
  it('gives back what was pushed through pushes, pops and shifts across block edges', () => {
    for (let seed = 1; seed <= 200; seed++) {
      const next = random(seed);
      // Every third store also ends a block at 6,000 code units of text.
      const lines = new CompactLines(1 + (seed % 5), seed % 3 === 0 ? 6000 : undefined);
      const model: Line[] = [];
      for (let op = 0; op < 80; op++) {
        const r = next();
        if (r < 0.6) {
          const shape = next();
          // Now and then an empty line, a lone surrogate, or one longer than a block's first room.
          const text = shape < 0.1 ? '' : shape < 0.15 ? `\ud800${op}\udfff` : shape < 0.18 ? `${op}`.repeat(5000) : `w${op}`;
          const kind = next();
          const line: Line =
            kind < 0.3 ? text : kind < 0.6 ? [{ text, style: RED }] : [{ text, style: RED }, { text: 'é x', style: PLAIN }, { text: '!', style: BOLD }];
          lines.push(line);
          model.push(line);
        } else if (r < 0.8 && model.length) {
          expect(lines.pop()).toBe(lengthOf(model.pop()!));
        } else if (model.length) {
          expect(lines.shift()).toBe(lengthOf(model.shift()!));
        }
        expect(lines.length).toBe(model.length);
        for (let i = 0; i < model.length; i++) expect(lines.get(i), `seed ${seed}, step ${op}, line ${i}`).toEqual(model[i]);
        // What the lines cost: their text and line feeds, and 64 a span for lines of several.
        const spans = (line: Line) => (typeof line !== 'string' && line.length > 1 ? 64 * line.length : 0);
        expect(lines.cost, `seed ${seed}, step ${op}`).toBe(model.reduce((n, line) => n + lengthOf(line) + 1 + spans(line), 0));
      }
    }
  }, 30_000);

  it('lets the text of very long lines go with them, not only when a thousand have gone', () => {
    const lines = new CompactLines(1024, 1 << 20);
    const blocks = () => (lines as unknown as { blocks: unknown[] }).blocks.length;
    let most = 0;
    for (let i = 0; i < 2000; i++) {
      lines.push(`${i} ${'x'.repeat(100_000)}`);
      if (lines.length > 10) lines.shift();
      most = Math.max(most, blocks());
    }
    // Ten lines of 100,000 code units span at most two blocks of a million, and one being begun.
    expect(most).toBeLessThanOrEqual(3);
    expect(lines.get(9)).toBe(`1999 ${'x'.repeat(100_000)}`);
    // 200 MB of text written: seconds on a loaded machine.
  }, 30_000);

  it('answers the same value for a line read twice, so rows in view are not drawn again', () => {
    const lines = new CompactLines(4);
    for (let i = 0; i < 10; i++) lines.push([{ text: `line ${i}`, style: RED }]);
    expect(lines.get(1)).toBe(lines.get(1));
    expect(lines.get(9)).toBe(lines.get(9));
  });

  it('keeps what the rows in view draw however few lines a block holds', () => {
    // Lines so long that a block takes two: the sixty rows a render reads span thirty blocks.
    const lines = new CompactLines(1024, 6000);
    for (let i = 0; i < 200; i++) lines.push([{ text: `${i} `, style: RED }, { text: 'x'.repeat(3000), style: PLAIN }]);
    const render = () => Array.from({ length: 60 }, (_, i) => lines.drawn(130 + i));
    const first = render();
    render();
    const again = render();
    again.forEach((drawn, i) => expect(drawn).toBe(first[i]));
  });

  it('draws the head of a very long line as the whole line would be drawn', () => {
    const cut = DRAWN_COLUMNS;
    const cases: [string, Line][] = [
      ['one plain byte a character', 'x'.repeat(cut + 5000)],
      ['spans, cut inside the second, a third past the head', [
        { text: 'a'.repeat(cut - 10), style: RED },
        { text: 'b'.repeat(5000), style: BOLD },
        { text: 'c'.repeat(5000), style: RED },
      ]],
      // The head would end between the halves of a pair: it takes the pair whole.
      ['a surrogate pair across the end of the head', `${'x'.repeat(cut)}👻${'y'.repeat(10)}`],
      ['surrogate pairs after the head count as one character each', `${'x'.repeat(cut + 3)}${'👻'.repeat(1000)}`],
      ['wide characters', '日'.repeat(cut)],
      ['tabs', '\tx'.repeat(cut)],
      ['exactly the limit', 'z'.repeat(cut)],
    ];
    for (const [what, line] of cases) {
      const lines = new CompactLines();
      lines.push('before');
      lines.push(line);
      expect(lines.drawn(1), what).toEqual(clipLine(line));
      expect(lines.get(1), what).toEqual(line);
      expect(lines.text(1), what).toBe(typeof line === 'string' ? line : line.map((span) => span.text).join(''));
    }
  });
});

const lengthOf = (line: Line) => (typeof line === 'string' ? line.length : line.reduce((n, s) => n + s.text.length, 0));
