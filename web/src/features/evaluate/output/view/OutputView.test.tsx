import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { OutputView } from './OutputView';
import { MAX_LINE_SPANS } from '../terminal/escapeSequences';
import { OutputStore, type OutputLimits } from '../store/outputStore';

const VIEW = '<div class="flex h-full flex-col">';
const BOX = '<pre tabindex="0" aria-label="Output" class="bg-neutral-800 p-4 rounded min-h-0 flex-1 overflow-auto text-sm" style="overflow-anchor:none">';

function render(lines: string[], limits: Partial<OutputLimits> = {}) {
  const store = new OutputStore(limits);
  store.append(lines.join(''));
  store.publish();
  const html = renderToStaticMarkup(<OutputView store={store} />);
  const inner = /^<div [^>]*><pre [^>]*><div style="height:(\d+)(?:px)?;width:(\d+)ch"><div style="height:(\d+)(?:px)?"><\/div>(.*)<\/div><\/pre><\/div>$/s.exec(html);
  expect(inner, html).not.toBeNull();
  const rows = [...inner![4].matchAll(/<div class="([^"]*)">(.*?)<\/div>/g)].map((m) => ({ className: m[1], html: m[2] }));
  expect(rows.map((r) => `<div class="${r.className}">${r.html}</div>`).join('')).toBe(inner![4]);
  return { html, height: Number(inner![1]), width: Number(inner![2]), spacer: Number(inner![3]), rows };
}

const numbered = (count: number) => Array.from({ length: count }, (_, i) => `line ${i}\n`);

describe('OutputView', () => {
  it('is the same box as ever, empty at first', () => {
    const { html } = render([]);
    expect(html).toBe(`${VIEW}${BOX}<div style="height:0;width:0ch"><div style="height:0"></div></div></pre></div>`);
  });

  it('draws one row per line, with the spans of its colours', () => {
    const { rows, height } = render(['plain\n', '\u001b[31mred\u001b[0m and not\n', '\n', 'open']);
    expect(height).toBe(4 * 20);
    expect(rows).toEqual([
      { className: 'h-5', html: '<span>plain</span>' },
      { className: 'h-5', html: '<span style="color:rgb(187, 0, 0)">red</span><span> and not</span>' },
      { className: 'h-5', html: '' },
      { className: 'h-5', html: '<span>open</span>' },
    ]);
  });

  it('puts only the rows around the end in the document, under a spacer as high as the rows above', () => {
    const { rows, height, spacer } = render(numbered(10_000));
    expect(height).toBe(10_000 * 20);
    // The box shows 9 rows at most; 10 more on each side at most.
    expect(rows.length).toBeGreaterThanOrEqual(9);
    expect(rows.length).toBeLessThanOrEqual(30);
    expect(spacer).toBe((10_000 - rows.length) * 20);
    expect(rows.at(-1)!.html).toBe('<span>line 9999</span>');
    expect(rows[0].html).toBe(`<span>line ${10_000 - rows.length}</span>`);
  });

  it.each([
    [1, '… 1 earlier line dropped'],
    [12_345, '… 12,345 earlier lines dropped'],
  ])('names the number of lines dropped (%i) above the oldest line kept', (dropped, notice) => {
    const { rows, height } = render(numbered(dropped + 3), { maxLines: 3 });
    expect(height).toBe(4 * 20);
    expect(rows.map((r) => r.html)).toEqual([
      notice,
      ...[3, 2, 1].map((back) => `<span>line ${dropped + 3 - back}</span>`),
    ]);
    expect(rows[0].className).toContain('select-none');
  });

  it('says on a row how many colour changes of its line it does not show', () => {
    const colours = (count: number) => Array.from({ length: count }, (_, i) => `\u001b[38;2;${i % 256};${i >> 8};0m#`).join('');
    const { rows } = render([`${colours(MAX_LINE_SPANS)}\n`, `${colours(MAX_LINE_SPANS + 3)}\n`, `${colours(MAX_LINE_SPANS + 1000)}\n`]);
    const notes = rows.map((row) => /<span class="[^"]*italic[^"]*"[^>]*>([^<]*)<\/span>$/.exec(row.html)?.[1]);
    expect(notes).toEqual([undefined, '3 more colour changes not shown', '1,000 more colour changes not shown']);
    expect(rows.map((row) => row.html.match(/style="color/g)!.length)).toEqual([MAX_LINE_SPANS, MAX_LINE_SPANS, MAX_LINE_SPANS]);
  });

  it('is as wide as the widest line seen', () => {
    expect(render(['a\n', `${'x'.repeat(120)}\n`, 'b\n']).width).toBe(120);
  });
});
