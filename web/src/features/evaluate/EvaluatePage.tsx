import { useEffect, useRef, useState, type RefObject } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { Copy, Eraser, RefreshCw, Square, X } from 'lucide-react';
import toast from 'react-hot-toast';
import { listen, type UnlistenFn } from '../../lib/bridge';
import { cn } from '../../lib/cn';
import { reportWork } from '../../lib/workInProgress';
import { CodeEditor } from './CodeEditor';
import { copyText } from './copyText';
import { OutputView } from './OutputView';
import { PanelSplitter } from './PanelSplitter';
import { MIN_EDITOR_HEIGHT, choosePanelHeight, clampPanelHeight, wantedPanelHeight } from './panelSize';
import { describeRunEnd, parseHostRunEnd } from './runEnd';
import { useRunMachine } from './useRunMachine';

const SpinningIcon = motion.create(RefreshCw);

const EPHEMERAL_MESSAGE = 'Mavlins are ephemeral 👻\nIf you want to keep your code, copy it somewhere safe!';

const PANEL_BUTTON = 'p-2 rounded-full opacity-80 bg-transparent hover:bg-white/10 transition-colors';
const PANEL_TRANSITION = { duration: 0.2, ease: 'circOut' } as const;
const AT_ONCE = { duration: 0 } as const;

/** The height of `element` while it has one; it has none while the page is hidden. */
function useHeight(element: RefObject<HTMLElement | null>) {
  const [height, setHeight] = useState(() => window.innerHeight);
  useEffect(() => {
    const observed = element.current!;
    const observer = new ResizeObserver(() => {
      if (observed.clientHeight > 0) setHeight(observed.clientHeight);
    });
    observer.observe(observed);
    return () => observer.disconnect();
  }, [element]);
  return height;
}

export interface EvaluatePageProps {
  /** False while another page is shown: the page then stays as it is and handles no keys. */
  isActive: boolean;
}

export function EvaluatePage({ isActive }: EvaluatePageProps) {
  const [state, dispatch, output] = useRunMachine();
  const [isMac] = useState(() => /Mac|iPod|iPhone|iPad/.test(navigator.platform));
  const root = useRef<HTMLDivElement>(null);
  const outputArea = useRef<HTMLDivElement>(null);

  // The panel's height: the user's choice (kept for the app's life), within what the page's
  // height leaves the editor.
  const pageHeight = useHeight(root);
  const [wanted, setWanted] = useState(wantedPanelHeight);
  const [resizing, setResizing] = useState(false);
  const panelHeight = clampPanelHeight(wanted, pageHeight);
  const resize = (height: number) => {
    const shown = clampPanelHeight(height, pageHeight);
    choosePanelHeight(shown);
    setWanted(shown);
  };

  /** Empties the output; the run goes on and what it writes next still shows. */
  const clearOutput = () => {
    output.clearKept();
    output.publish();
  };

  const copyOutput = () => {
    copyText(output.shownText()).catch((reason) => toast.error(`Could not copy the output: ${reason}`));
  };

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
      await subscribe<unknown>('eval-ended', (payload, run) => {
        const end = parseHostRunEnd(payload);
        if (end) dispatch({ type: 'ended', end, run });
      });
      await subscribe<unknown>('eval-gone', (code, run) =>
        dispatch({ type: 'gone', code: typeof code === 'number' ? code : undefined, run }),
      );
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
    // Before the editor sees them: CodeMirror leaves alone a key whose default action has been
    // prevented, so its own bindings of these (a blank line for Ctrl+Enter, select the line for
    // Ctrl+L) do not run.
    const onKeyDownFirst = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      if (event.key === 'Enter') {
        event.preventDefault();
        dispatch({ type: 'run' });
      } else if (event.key === 'l' && hasFocusIn(root.current, outputArea.current)) {
        event.preventDefault();
        output.clearKept();
        output.publish();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keydown', onKeyDownFirst, { capture: true });
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keydown', onKeyDownFirst, { capture: true });
    };
  }, [dispatch, isActive, output]);

  const placeholder = `// Type your TypeScript code here\n// Press ${isMac ? '⌘' : 'Ctrl'} + R to run`;

  return (
    <div ref={root} className="flex flex-col h-screen min-h-screen max-h-screen">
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
            animate={{ height: panelHeight }}
            exit={{ height: 0 }}
            transition={resizing ? AT_ONCE : PANEL_TRANSITION}
            className="shrink-0 overflow-hidden border-t border-neutral-800 bg-neutral-900 text-white"
          >
            <div className="relative px-4 pt-2 pb-[17px] h-full flex flex-col">
              <PanelSplitter
                height={panelHeight}
                max={Math.max(panelHeight, pageHeight - MIN_EDITOR_HEIGHT)}
                onResize={resize}
                onDragging={setResizing}
              />
              <div className="flex flex-row items-center justify-between w-full select-none mb-2">
                <div className="flex flex-row items-center">
                  <h2 className={cn('text-sm mr-1 transition-all', !state.isOutputFresh && 'line-through opacity-50')}>
                    Output
                  </h2>
                  {!state.isRunning && state.end && (
                    <span data-run-end="" className="text-xs text-neutral-400 ml-1 whitespace-nowrap">
                      {describeRunEnd(state.end)}
                    </span>
                  )}
                  <span className="border-r border-neutral-600 h-6 ml-2" />
                  <button
                    title="Stop process"
                    disabled={!state.isRunning}
                    className="p-2 ml-2 rounded-full opacity-80 bg-transparent hover:bg-white/10 transition-colors disabled:opacity-30 disabled:hover:bg-transparent"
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
                <div className="flex flex-row items-center">
                  <button title="Copy output" className={PANEL_BUTTON} onClick={copyOutput}>
                    <Copy className="w-4 h-4" />
                  </button>
                  <button title="Clear output" className={cn(PANEL_BUTTON, 'ml-1')} onClick={clearOutput}>
                    <Eraser className="w-4 h-4" />
                  </button>
                  <button
                    title="Collapse Output"
                    className="ml-2 p-2 rounded-full opacity-80 bg-transparent hover:bg-white/10 transition-colors"
                    onClick={() => dispatch({ type: 'collapse' })}
                  >
                    <X className="w-5 h-5" />
                  </button>
                </div>
              </div>
              <div ref={outputArea} className="relative flex-1 min-h-0">
                <OutputView store={output} />
              </div>
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}

/** Whether the focus is in the editor (inside `page`) or in the output area. */
function hasFocusIn(page: HTMLElement | null, outputArea: HTMLElement | null) {
  const focused = document.activeElement;
  if (!focused) return false;
  if (outputArea?.contains(focused)) return true;
  return page !== null && page.contains(focused) && focused.closest('.cm-editor') !== null;
}
