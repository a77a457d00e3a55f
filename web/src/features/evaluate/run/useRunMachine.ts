import { useCallback, useEffect, useRef, useState } from 'react';
import { evalJs, killPid } from './runCommands';
import { OutputStore } from '../output/store/outputStore';
import { initialRunState, step, type Effect, type RunEvent, type RunState } from './runMachine';

/** How often the output is drawn while a stopped run's backlog comes in (ms). */
const STOPPING_REDRAW_MS = 500;

/** What the user does that the next frame must show first (see `useRunMachine`). */
const INPUT_EVENTS = ['keydown', 'beforeinput', 'pointerdown', 'wheel'] as const;

/**
 * Runs the run-state machine for one Evaluate page: keeps its state and the run's output,
 * performs its effects (host commands, output changes) and feeds their results back in. Once the
 * page is gone, late answers change nothing.
 *
 * A run's events are applied as they come, but shown once per animation frame: a run can send
 * thousands of lines in one frame, and they become one state change (and one output change)
 * together with whatever else came in that frame, its end included. Anything the user does is
 * shown at once, with every event before it.
 *
 * Once Stop has been asked, what the run wrote before it was stopped may still be on its way (the
 * host lets a few MiB be in flight). That backlog is taken without drawing each frame of it, so
 * the output goes straight to its last line when the run's end comes instead of scrolling the
 * backlog past: with heavy rows (a colour per character) drawing it took seconds. While the
 * backlog lasts the output is still drawn every `STOPPING_REDRAW_MS`.
 *
 * After a key, a press of the pointer or a turn of the wheel anywhere in the page, the output
 * waits one frame: the frame that shows what the input did (a character in the editor) then
 * draws nothing of the output: a key typed during heavy output does not wait for its drawing.
 * Output still comes in meanwhile and is drawn at the frame after.
 */
export function useRunMachine(): [RunState, (event: RunEvent) => void, OutputStore] {
  const [state, setState] = useState(initialRunState);
  const [output] = useState(() => new OutputStore());
  // The machine reads the latest state synchronously: events of one batch from the host arrive
  // before React has rendered any of them.
  const current = useRef(initialRunState);
  const mounted = useRef(false);
  const frame = useRef(0);
  const redraw = useRef<ReturnType<typeof setTimeout>>(undefined);
  /** Input came since the last frame: the next one leaves the output as it is. */
  const inputCame = useRef(false);
  /** The last frame left the output as it was, for input. */
  const yielded = useRef(false);

  /** Forgets the drawing asked for: the next frame's, or a stopped run's redraw. Refs only. */
  const cancelDrawing = () => {
    cancelAnimationFrame(frame.current);
    frame.current = 0;
    clearTimeout(redraw.current);
    redraw.current = undefined;
  };

  const show = useCallback(() => {
    cancelDrawing();
    setState(current.current);
    output.publish();
  }, [output]);

  /**
   * The frame's drawing of the output, one frame later when input came since the last one; never
   * two frames in a row (a key held down repeats at every frame of a loaded machine).
   */
  const showAtFrame = useCallback(
    function showAtFrame() {
      const waitForInput = inputCame.current && !yielded.current;
      inputCame.current = false;
      yielded.current = waitForInput;
      if (waitForInput) frame.current = requestAnimationFrame(showAtFrame);
      else show();
    },
    [show],
  );

  const dispatch = useCallback(
    (event: RunEvent) => {
      if (!mounted.current) return;
      const next = step(current.current, event);
      current.current = next.state;
      next.effects.forEach(perform);
      if (event.type !== 'output' && event.type !== 'ended' && event.type !== 'gone') show();
      else if (frame.current) return; // drawn at the frame already asked for
      else if (event.type === 'output' && current.current.killSent) redraw.current ??= setTimeout(show, STOPPING_REDRAW_MS);
      else frame.current = requestAnimationFrame(showAtFrame);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `perform` only uses `dispatch` itself and `output`, which never change.
    [show, showAtFrame],
  );

  function perform(effect: Effect) {
    switch (effect.type) {
      case 'clear':
        output.clear();
        break;
      case 'append':
        output.append(effect.text);
        break;
      case 'eval':
        evalJs(effect.code).then(
          (pid) => dispatch({ type: 'started', pid }),
          (error) => dispatch({ type: 'startFailed', error }),
        );
        break;
      case 'kill':
        killPid(effect.pid).catch((error) => dispatch({ type: 'killFailed', pid: effect.pid, error }));
        break;
      case 'killError':
        console.error('Failed to kill process:', effect.error);
        break;
    }
  }

  useEffect(() => {
    mounted.current = true;
    const noteInput = () => {
      inputCame.current = true;
    };
    for (const type of INPUT_EVENTS) window.addEventListener(type, noteInput, { capture: true, passive: true });
    return () => {
      mounted.current = false;
      for (const type of INPUT_EVENTS) window.removeEventListener(type, noteInput, { capture: true });
      cancelDrawing();
    };
  }, []);

  return [state, dispatch, output];
}
