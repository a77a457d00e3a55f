import { useEffect, useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { RefreshCw, Square, X } from 'lucide-react';
import toast from 'react-hot-toast';
import { listen, type UnlistenFn } from '../../lib/bridge';
import { cn } from '../../lib/cn';
import { reportWork } from '../../lib/workInProgress';
import { CodeEditor } from './CodeEditor';
import { OutputView } from './OutputView';
import { useRunMachine } from './useRunMachine';

const SpinningIcon = motion.create(RefreshCw);

const EPHEMERAL_MESSAGE = 'Mavlins are ephemeral 👻\nIf you want to keep your code, copy it somewhere safe!';

export interface EvaluatePageProps {
  /** False while another page is shown: the page then stays as it is and handles no keys. */
  isActive: boolean;
}

export function EvaluatePage({ isActive }: EvaluatePageProps) {
  const [state, dispatch, output] = useRunMachine();
  const [isMac] = useState(() => /Mac|iPod|iPhone|iPad/.test(navigator.platform));

  // An update waits for the user before restarting while there is code or a run to lose.
  const hasCode = state.code !== '';
  useEffect(() => reportWork({ hasCode, isRunning: state.isRunning }), [hasCode, state.isRunning]);

  // The runner's events, for as long as the page exists. A handler must not outlive the page,
  // also when the page goes away while the subscriptions are still being made.
  useEffect(() => {
    let removed = false;
    const unlisteners: UnlistenFn[] = [];
    const subscribe = async <T,>(event: string, handler: (payload: T, run: number | undefined) => void) => {
      if (removed) return;
      try {
        // Output handlers take any number of lines at once: a flood then costs an event per
        // delivery, not per line.
        const unlisten = await listen<T>(event, (e) => handler(e.payload, e.run), { joinLines: true });
        if (removed) unlisten();
        else unlisteners.push(unlisten);
      } catch {
        // Without the subscription the page only misses that event; nothing to tell the user.
      }
    };
    void (async () => {
      await subscribe<string>('eval-out', (text, run) => dispatch({ type: 'output', text, run }));
      await subscribe<string>('eval-err', (text, run) => dispatch({ type: 'output', text, run }));
      await subscribe<number>('eval-gone', (_, run) => dispatch({ type: 'gone', run }));
    })();
    return () => {
      removed = true;
      unlisteners.splice(0).forEach((unlisten) => unlisten());
    };
  }, [dispatch]);

  // Window-level, so that keys typed in the editor count too. Only the exact key values "r" and
  // "s": Shift or Caps Lock make them "R"/"S", which do nothing here. While hidden the page
  // handles no keys at all.
  useEffect(() => {
    if (!isActive) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      if (event.key === 'r') {
        event.preventDefault();
        dispatch({ type: 'run' });
      } else if (event.key === 's') {
        event.preventDefault();
        toast(EPHEMERAL_MESSAGE);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [dispatch, isActive]);

  const placeholder = `// Type your TypeScript code here\n// Press ${isMac ? '⌘' : 'Ctrl'} + R to run`;

  return (
    <div className="flex flex-col h-screen min-h-screen max-h-screen">
      <div className="flex-1 min-h-0">
        <CodeEditor
          value={state.code}
          setValue={(code) => dispatch({ type: 'edit', code })}
          placeholder={placeholder}
          active={isActive}
        />
      </div>
      <AnimatePresence initial={false}>
        {state.isOutputOpen && (
          <motion.div
            key="output-panel"
            initial={{ height: 0 }}
            animate={{ height: 250 }}
            exit={{ height: 0 }}
            transition={{ duration: 0.2, ease: 'circOut' }}
            className="shrink-0 overflow-hidden border-t border-neutral-800 bg-neutral-900 text-white"
          >
            <div className="px-4 pt-2">
              <div className="flex flex-row items-center justify-between w-full select-none mb-2">
                <div className="flex flex-row items-center">
                  <h2 className={cn('text-sm mr-1 transition-all', !state.isOutputFresh && 'line-through opacity-50')}>
                    Output
                  </h2>
                  <span className="border-r border-neutral-600 h-6 ml-2" />
                  <button
                    title="Stop process"
                    className="p-2 ml-2 rounded-full opacity-80 bg-transparent hover:bg-white/10 transition-colors"
                    onClick={() => dispatch({ type: 'stop' })}
                  >
                    <Square className="w-4 h-4 stroke-red-400" />
                  </button>
                  <AnimatePresence initial={false}>
                    {state.isRunning && (
                      <SpinningIcon
                        key="spinning-icon"
                        className="w-4 h-4 animate-spin ml-1 mr-1"
                        initial={{ opacity: 0 }}
                        animate={{ opacity: 1 }}
                        exit={{ opacity: 0 }}
                        transition={{ duration: 0.3, ease: 'linear' }}
                      />
                    )}
                  </AnimatePresence>
                </div>
                <button
                  title="Collapse Output"
                  className="ml-2 p-2 rounded-full opacity-80 bg-transparent hover:bg-white/10 transition-colors"
                  onClick={() => dispatch({ type: 'collapse' })}
                >
                  <X className="w-5 h-5" />
                </button>
              </div>
              <OutputView store={output} />
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
