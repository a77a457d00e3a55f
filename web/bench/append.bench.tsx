// Appending to long output: the page's work for one more line, at 1k, 100k and 1M lines, which
// should not grow with the length. Run with `npm run bench` (figures only, nothing asserted).
//
// "line" is what the page does for each "eval-out" event: the run machine's step, the store's
// append and the publish that a frame makes of it. "line + render" adds React rendering the
// view (the rows in view), which the page does once per animation frame, not per line. "256 KiB
// batch" is the largest delivery the host makes in one go, applied and published.
import { bench, describe } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { OutputView } from '../src/features/evaluate/output/view/OutputView';
import { OutputStore } from '../src/features/evaluate/output/store/outputStore';
import { initialRunState, step, type RunState } from '../src/features/evaluate/run/runMachine';

const PID = 4000;

/** A page whose run has printed `lines` lines. */
function runningPage(lines: number) {
  let state: RunState = step(step(initialRunState, { type: 'run' }).state, { type: 'started', pid: PID }).state;
  const store = new OutputStore();
  const chunk = 10_000;
  for (let from = 0; from < lines; from += chunk) {
    store.append(Array.from({ length: Math.min(chunk, lines - from) }, (_, i) => `line ${from + i}\n`).join(''));
  }
  store.publish();
  let n = lines;
  return {
    store,
    line() {
      const next = step(state, { type: 'output', text: `line ${n++} \u001b[32mok\u001b[0m\n`, run: PID });
      state = next.state;
      for (const effect of next.effects) if (effect.type === 'append') store.append(effect.text);
      store.publish();
    },
  };
}

const batch = Array.from({ length: 256 * 1024 / 16 }, (_, i) => `batch line ${String(i).padStart(5, '0')}\n`);

for (const lines of [1_000, 100_000, 1_000_000]) {
  describe(`after ${lines.toLocaleString('en-US')} lines`, () => {
    const options = { time: 1500, warmupTime: 500 };
    let page: ReturnType<typeof runningPage>;
    const setup = () => {
      page ??= runningPage(lines);
    };
    bench('line', () => page.line(), { ...options, setup });
    bench('line + render', () => {
      page.line();
      renderToStaticMarkup(<OutputView store={page.store} />);
    }, { ...options, setup });
    bench('256 KiB batch', () => {
      for (const text of batch) page.store.append(text);
      page.store.publish();
    }, { ...options, setup });
  });
}
