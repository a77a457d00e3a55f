import { describe, expect, it } from 'vitest';
import { initialRunState, step, type Effect, type RunEvent, type RunState } from './runMachine';

/**
 * Feeds events to the machine, keeps the output its effects make, in their order, and every
 * other effect it asked for.
 */
class Page {
  state: RunState = initialRunState;
  output = '';
  effects: Effect[] = [];

  send(...events: RunEvent[]) {
    for (const event of events) {
      const next = step(this.state, event);
      // A line changes the output only, never the state: the page re-renders nothing for it.
      if (event.type === 'output' && next.effects.length > 0) expect(next.state).toBe(this.state);
      this.state = next.state;
      for (const effect of next.effects) {
        if (effect.type === 'clear') this.output = '';
        else if (effect.type === 'append') this.output += effect.text;
        else this.effects.push(effect);
      }
    }
    return this;
  }

  /** Takes the host commands and error reports asked for since the last call. */
  take(): Effect[] {
    return this.effects.splice(0);
  }

  view() {
    const { pid, isRunning, isOutputOpen, isOutputFresh } = this.state;
    return { output: this.output, pid, isRunning, isOutputOpen, isOutputFresh };
  }
}

const edit = (code: string): RunEvent => ({ type: 'edit', code });
const run: RunEvent = { type: 'run' };
const stop: RunEvent = { type: 'stop' };
const out = (text: string, run?: number): RunEvent => ({ type: 'output', text, run });
const gone = (run?: number): RunEvent => ({ type: 'gone', run });
const started = (pid: number): RunEvent => ({ type: 'started', pid });
const killFailed = (pid: number, error = 'Failed to open process'): RunEvent => ({ type: 'killFailed', pid, error });

/** A page whose run of `code` is going on as process `pid`, with `output` shown. */
function running(pid: number, code = 'old()', output = 'old 1\n') {
  const page = new Page().send(edit(code), run, started(pid), out(output, pid));
  page.take();
  return page;
}

describe('a single run', () => {
  it('runs the editor text, opens the panel with the answer and ends on its eval-gone', () => {
    const page = new Page().send(edit('main()'), run);
    expect(page.take()).toEqual([{ type: 'eval', code: 'main()' }]);
    expect(page.view()).toMatchObject({ isOutputOpen: false, isRunning: true, pid: null });

    page.send(started(41), out('a\n', 41), out('\u001b[31merr\n', 41));
    expect(page.view()).toEqual({
      output: 'a\n\u001b[31merr\n',
      pid: 41,
      isRunning: true,
      isOutputOpen: true,
      isOutputFresh: true,
    });

    page.send(gone(41));
    expect(page.view()).toMatchObject({ pid: null, isRunning: false, isOutputOpen: true });
    expect(page.take()).toEqual([]);
  });

  it('an edit strikes the output through until the next run', () => {
    const page = running(5).send(edit('changed()'));
    expect(page.state.isOutputFresh).toBe(false);
    page.send(gone(5), run);
    expect(page.view()).toMatchObject({ isOutputFresh: true, output: '' });
    expect(page.take()).toEqual([{ type: 'eval', code: 'changed()' }]);
  });

  it('collapsing hides the panel but the run and its output go on; the next answer opens it', () => {
    const page = running(5).send({ type: 'collapse' }, out('more\n', 5));
    expect(page.view()).toMatchObject({ isOutputOpen: false, isRunning: true, output: 'old 1\nmore\n' });
    page.send(gone(5), run);
    expect(page.view().isOutputOpen).toBe(false);
    page.send(started(6));
    expect(page.view()).toMatchObject({ isOutputOpen: true, output: '' });
  });

  it('a failed start shows nothing and leaves the panel as it was, with no run going on', () => {
    const closed = new Page().send(run, { type: 'startFailed', error: 'deno not found' });
    expect(closed.state).toEqual(initialRunState);

    const open = running(5).send(gone(5), run, out('stray\n', 5), { type: 'startFailed', error: 'deno not found' });
    expect(open.view()).toEqual({ output: '', pid: null, isRunning: false, isOutputOpen: true, isOutputFresh: true });
    expect(open.state.starting).toBe(false);
    expect(open.state.early).toEqual([]);
  });

  it.each<[string, RunEvent[]]>([
    ['output of an unknown run', [out('x\n', 9)]],
    ['eval-gone of an unknown run', [gone(9)]],
    ['eval-gone without a run', [gone()]],
  ])('%s changes nothing before any run', (_, events) => {
    expect(new Page().send(...events).state).toEqual(initialRunState);
  });

  it('events without a run (a host that does not send it) count as the current run', () => {
    const page = new Page().send(run, out('early\n'), started(3), out('late\n'));
    expect(page.view()).toMatchObject({ pid: 3, isRunning: true, output: 'early\nlate\n' });
    page.send(gone());
    expect(page.view()).toMatchObject({ pid: null, isRunning: false });
  });
});

describe('events before the eval_js answer', () => {
  it.each<[string, RunEvent[], Partial<ReturnType<Page['view']>>]>([
    [
      'its output and end: the run is over once the answer comes',
      [out('hi\n', 12), gone(12)],
      { output: 'hi\n', pid: null, isRunning: false },
    ],
    [
      'mixed with events of older runs: only its own, in arrival order',
      [out('old\n', 7), out('a\n', 12), out('older\n', 3), gone(7), out('b\n', 12), gone(3)],
      { output: 'a\nb\n', pid: 12, isRunning: true },
    ],
    [
      'only events of other runs: nothing shows and the run goes on',
      [out('old\n', 7), gone(7)],
      { output: '', pid: 12, isRunning: true },
    ],
  ])('%s', (_, early, expected) => {
    const page = new Page().send(run, ...early);
    expect(page.view()).toMatchObject({ output: '', isOutputOpen: false, isRunning: true });
    page.send(started(12));
    expect(page.view()).toMatchObject({ ...expected, isOutputOpen: true });
    expect(page.state.early).toEqual([]);
    expect(page.take()).toEqual([{ type: 'eval', code: '' }]);
  });

  it('events after the answer are applied as they come, the early ones first', () => {
    const page = new Page().send(run, out('1\n', 12), started(12), out('2\n', 12), gone(12));
    expect(page.view()).toMatchObject({ output: '1\n2\n', isRunning: false });
  });

  it('Stop after a run that ended before its answer does nothing', () => {
    const page = new Page().send(run, gone(12), started(12));
    page.take();
    page.send(stop);
    expect(page.take()).toEqual([]);
  });
});

describe('Ctrl+R during a run', () => {
  it('stops the old process and at once clears the output and starts the new code', () => {
    const page = running(7).send(edit('next()'), run);
    expect(page.take()).toEqual([
      { type: 'kill', pid: 7 },
      { type: 'eval', code: 'next()' },
    ]);
    expect(page.view()).toMatchObject({ output: '', isOutputFresh: true, isRunning: true, isOutputOpen: true });
  });

  it.each<[string, (page: Page) => void]>([
    ['before the new answer', (page) => page.send(out('old 2\n', 7), gone(7), started(8))],
    ['after the new answer', (page) => page.send(started(8), out('old 2\n', 7), gone(7))],
    ['on both sides of it', (page) => page.send(out('old 2\n', 7), started(8), gone(7))],
  ])('the old run\'s late output and eval-gone, arriving %s, neither show nor end the new run', (_, arrive) => {
    const page = running(7).send(run);
    arrive(page);
    page.send(out('new 1\n', 8));
    expect(page.view()).toMatchObject({ pid: 8, isRunning: true, output: 'new 1\n' });
    page.send(gone(8));
    expect(page.view()).toMatchObject({ pid: null, isRunning: false, output: 'new 1\n' });
  });

  it('after Stop, Ctrl+R does not send kill_pid a second time', () => {
    const page = running(7).send(stop, run);
    expect(page.take()).toEqual([
      { type: 'kill', pid: 7 },
      { type: 'eval', code: 'old()' },
    ]);
  });

  it('a failed kill of the replaced process is reported and leaves the new run alone', () => {
    const page = running(7).send(run, started(8), killFailed(7));
    expect(page.take().at(-1)).toEqual({ type: 'killError', error: 'Failed to open process' });
    expect(page.view()).toMatchObject({ pid: 8, isRunning: true });
    page.send(stop);
    expect(page.take()).toEqual([{ type: 'kill', pid: 8 }]);
  });
});

describe('Ctrl+R while eval_js has not answered', () => {
  it('queues the latest code, stops the answered process and then starts the queued run', () => {
    const page = new Page().send(edit('first()'), run, edit('second()'), run, edit('third()'), run);
    expect(page.take()).toEqual([{ type: 'eval', code: 'first()' }]);

    page.send(out('from 10\n', 10), started(10));
    expect(page.take()).toEqual([
      { type: 'kill', pid: 10 },
      { type: 'eval', code: 'third()' },
    ]);
    expect(page.view()).toMatchObject({ pid: null, output: '', isRunning: true });

    page.send(out('more from 10\n', 10), gone(10), started(11), out('from 11\n', 11));
    expect(page.view()).toMatchObject({ pid: 11, isRunning: true, output: 'from 11\n', isOutputOpen: true });
  });

  it('a failed start runs the queued code instead', () => {
    const page = new Page().send(edit('a()'), run, edit('b()'), run, { type: 'startFailed', error: 'x' });
    expect(page.take()).toEqual([
      { type: 'eval', code: 'a()' },
      { type: 'eval', code: 'b()' },
    ]);
    page.send(started(4));
    expect(page.view()).toMatchObject({ pid: 4, isRunning: true });
  });

  it.each<[string, RunEvent[]]>([
    ['key repeat while starting', [run, run, run, started(1), run, started(2), run, started(3)]],
    ['runs replaced before and after their answers', [run, started(1), run, run, started(2), gone(1), run, started(3)]],
    ['failed starts', [run, run, { type: 'startFailed', error: 'x' }, run, started(1), run, { type: 'startFailed', error: 'y' }]],
    ['Stop in between', [run, stop, run, started(1), stop, run, stop, started(2), gone(2), run, started(3)]],
    ['early ends', [run, gone(1), run, started(1), run, out('x', 2), gone(2), started(2)]],
    ['Stop before an early end', [run, stop, gone(1), started(1), run, stop, out('x', 2), started(2)]],
  ])('with %s: one eval_js at a time; every process is tracked, or stopped once while alive', (_, script) => {
    const page = new Page();
    let inFlight = 0;
    const answered = new Set<number>();
    const ended = new Set<number>();
    const accounted = new Set<number>();
    const kills: number[] = [];
    for (const event of script) {
      if (event.type === 'started' || event.type === 'startFailed') inFlight -= 1;
      if (event.type === 'started') answered.add(event.pid);
      if (event.type === 'gone' && event.run !== undefined) ended.add(event.run);
      page.send(event);
      for (const effect of page.take()) {
        if (effect.type === 'eval') inFlight += 1;
        if (effect.type === 'kill') {
          expect(ended.has(effect.pid), `kill_pid ${effect.pid} after its eval-gone`).toBe(false);
          kills.push(effect.pid);
          accounted.add(effect.pid);
        }
      }
      expect(inFlight).toBeLessThanOrEqual(1);
      if (page.state.pid !== null) accounted.add(page.state.pid);
    }
    expect([...answered].filter((pid) => !accounted.has(pid) && !ended.has(pid))).toEqual([]);
    expect(new Set(kills).size).toBe(kills.length);
  });
});

describe('stop', () => {
  it('kills the tracked process once; its output still shows and the run ends on its eval-gone', () => {
    const page = running(7).send(stop, stop);
    expect(page.take()).toEqual([{ type: 'kill', pid: 7 }]);
    page.send(out('last words\n', 7));
    expect(page.view()).toMatchObject({ pid: 7, isRunning: true, output: 'old 1\nlast words\n' });
    page.send(gone(7), stop);
    expect(page.take()).toEqual([]);
    expect(page.view()).toMatchObject({ pid: null, isRunning: false });
  });

  it.each([
    ['before any run', new Page()],
    ['after the run ended', running(3).send(gone(3))],
  ])('does nothing %s', (_, page) => {
    page.take();
    page.send(stop);
    expect(page.take()).toEqual([]);
  });

  it('while starting, drops a queued run and stops the process that is answered', () => {
    const page = new Page().send(run, run, stop);
    page.take();
    page.send(started(9));
    expect(page.take()).toEqual([{ type: 'kill', pid: 9 }]);
    expect(page.view()).toMatchObject({ pid: 9, isRunning: true, isOutputOpen: true });
    page.send(gone(9));
    expect(page.view()).toMatchObject({ pid: null, isRunning: false });
  });

  it('a failed kill is reported and leaves the pid tracked, so Stop can be tried again', () => {
    const page = running(7).send(stop, killFailed(7));
    expect(page.take()).toEqual([
      { type: 'kill', pid: 7 },
      { type: 'killError', error: 'Failed to open process' },
    ]);
    expect(page.view()).toMatchObject({ pid: 7, isRunning: true });
    page.send(stop);
    expect(page.take()).toEqual([{ type: 'kill', pid: 7 }]);
  });
});

describe('how the run ended', () => {
  const ended = (code: number, ms: number, signal: number | null, run?: number): RunEvent => ({
    type: 'ended',
    end: { code, ms, signal },
    run,
  });
  const goneWith = (code: number, run?: number): RunEvent => ({ type: 'gone', code, run });

  it.each<[string, (page: Page) => void, RunState['end']]>([
    ['its exit code and the time the host measured', (p) => p.send(ended(3, 120, null, 7), goneWith(3, 7)), { kind: 'exit', code: 3, ms: 120 }],
    ['stopped after Stop', (p) => p.send(stop, ended(137, 50, 9, 7), goneWith(137, 7)), { kind: 'stopped' }],
    ['stopped after Stop, also when the host reports an exit code (Windows)', (p) => p.send(stop, ended(1, 50, null, 7), goneWith(1, 7)), { kind: 'stopped' }],
    ['killed by a signal the page did not ask for', (p) => p.send(ended(143, 50, 15, 7), goneWith(143, 7)), { kind: 'killed' }],
    ['the code of eval-gone when no eval-ended came', (p) => p.send(goneWith(2, 7)), { kind: 'exit', code: 2, ms: null }],
    ['a failed kill does not count as a stop', (p) => p.send(stop, killFailed(7), ended(0, 9, null, 7), goneWith(0, 7)), { kind: 'exit', code: 0, ms: 9 }],
  ])('%s', (_, act, end) => {
    const page = running(7);
    act(page);
    expect(page.state.isRunning).toBe(false);
    expect(page.state.end).toEqual(end);
  });

  it('is unknown while a run goes on, and another run\'s end changes nothing', () => {
    const page = running(7).send(ended(0, 5, null, 7), goneWith(0, 7));
    expect(page.state.end).toEqual({ kind: 'exit', code: 0, ms: 5 });
    page.send(edit('next()'), run);
    expect(page.state.end).toBeNull();
    page.send(started(8), ended(9, 1, 9, 99), goneWith(9, 99), ended(4, 30, null, 8));
    expect(page.state).toMatchObject({ isRunning: true, end: null });
    page.send(goneWith(4, 8));
    expect(page.state.end).toEqual({ kind: 'exit', code: 4, ms: 30 });
  });

  it('an end that comes before the eval_js answer counts once the answer is in', () => {
    const page = new Page().send(run, ended(5, 12, null, 3), goneWith(5, 3), started(3));
    expect(page.state).toMatchObject({ isRunning: false, pid: null, end: { kind: 'exit', code: 5, ms: 12 } });
  });

  it('a run replaced by Ctrl+R was stopped, which shows if the new run cannot start', () => {
    const page = running(7).send(run);
    expect(page.take()).toEqual([{ type: 'kill', pid: 7 }, { type: 'eval', code: 'old()' }]);
    page.send({ type: 'startFailed', error: 'Deno binary not found' }, goneWith(137, 7));
    expect(page.state).toMatchObject({ isRunning: false, end: { kind: 'stopped' } });
  });
});
