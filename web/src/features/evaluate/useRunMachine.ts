import { useCallback, useEffect, useRef, useState } from 'react';
import { evalJs, killPid } from '../../lib/commands';
import { initialRunState, step, type Effect, type RunEvent, type RunState } from './runMachine';

/**
 * Runs the run-state machine for one Evaluate page: keeps its state, performs its effects
 * (host commands and the bounded wait) and feeds their results back in. Once the page is gone,
 * late answers and timers change nothing.
 */
export function useRunMachine(): [RunState, (event: RunEvent) => void] {
  const [state, setState] = useState(initialRunState);
  // The machine reads the latest state synchronously: events of one batch from the host arrive
  // before React has rendered any of them.
  const current = useRef(initialRunState);
  const mounted = useRef(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const dispatch = useCallback((event: RunEvent) => {
    if (!mounted.current) return;
    const next = step(current.current, event);
    current.current = next.state;
    setState(next.state);
    next.effects.forEach(perform);
  }, []);

  function perform(effect: Effect) {
    switch (effect.type) {
      case 'eval':
        evalJs(effect.code).then(
          (pid) => dispatch({ type: 'started', pid }),
          (error) => dispatch({ type: 'startFailed', error }),
        );
        break;
      case 'kill':
        killPid(effect.pid).then(
          () => dispatch({ type: 'killed', pid: effect.pid }),
          (error) => dispatch({ type: 'killFailed', pid: effect.pid, error }),
        );
        break;
      case 'wait': {
        const timer = setTimeout(() => {
          timers.current.delete(timer);
          dispatch({ type: 'waitExpired', token: effect.token });
        }, effect.ms);
        timers.current.add(timer);
        break;
      }
      case 'killError':
        console.error('Failed to kill process:', effect.error);
        break;
    }
  }

  useEffect(() => {
    mounted.current = true;
    const pending = timers.current;
    return () => {
      mounted.current = false;
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, []);

  return [state, dispatch];
}
