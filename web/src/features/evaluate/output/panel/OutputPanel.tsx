// The output panel under the editor: its heading (how the last run ended, Stop, the spinner,
// Copy, Clear, Collapse), the splitter on its top edge and the output itself. It slides open
// with the first run and closes on Collapse.
//
// Loaded in a chunk of its own once the page has painted (see EvaluatePage), together with the
// animation library it opens with: the first paint shows only the sidebar and the editor.
import { useState, type Dispatch, type RefObject } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { Copy, Eraser, RefreshCw, Square, X } from 'lucide-react';
import toast from 'react-hot-toast';
import { cn } from '../../../../lib/cn';
import { copyText } from './copyText';
import { OutputView } from '../view/OutputView';
import type { OutputStore } from '../store/outputStore';
import { PanelSplitter } from './PanelSplitter';
import { MIN_EDITOR_HEIGHT, choosePanelHeight, clampPanelHeight, wantedPanelHeight } from './panelSize';
import { describeRunEnd } from '../../run/runEnd';
import type { RunEvent, RunState } from '../../run/runMachine';

const SpinningIcon = motion.create(RefreshCw);

const PANEL_BUTTON = 'p-2 rounded-full opacity-80 bg-transparent hover:bg-white/10 transition-colors';
const PANEL_TRANSITION = { duration: 0.2, ease: 'circOut' } as const;
const AT_ONCE = { duration: 0 } as const;

export interface OutputPanelProps {
  state: RunState;
  dispatch: Dispatch<RunEvent>;
  output: OutputStore;
  /** The Evaluate page's height: the panel leaves the editor its four lines of it. */
  pageHeight: number;
  /** The box around the output, for the page's keys that work while the output has the focus. */
  outputArea: RefObject<HTMLDivElement | null>;
  /** Empties the output; the run goes on. */
  onClear: () => void;
}

export function OutputPanel({ state, dispatch, output, pageHeight, outputArea, onClear }: OutputPanelProps) {
  // The panel's height: the user's choice (kept for the app's life), within what the page's
  // height leaves the editor.
  const [wanted, setWanted] = useState(wantedPanelHeight);
  const [resizing, setResizing] = useState(false);
  const panelHeight = clampPanelHeight(wanted, pageHeight);
  const resize = (height: number) => {
    const shown = clampPanelHeight(height, pageHeight);
    choosePanelHeight(shown);
    setWanted(shown);
  };

  const runEnd = !state.isRunning && state.end ? describeRunEnd(state.end) : null;

  const copyOutput = () => {
    copyText(output.shownText()).catch((reason) => toast.error(`Could not copy the output: ${reason}`));
  };

  return (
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
            {/* In a narrow window the left side gives way (the run's end shortened, whole on hover,
                then the spinner cut off); the buttons on the right always stay whole. */}
            <div className="flex flex-row items-center justify-between w-full select-none mb-2">
              <div className="flex flex-row items-center min-w-0 overflow-hidden">
                <h2 className={cn('text-sm mr-1 transition-all', !state.isOutputFresh && 'line-through opacity-50')}>
                  Output
                </h2>
                {runEnd && (
                  <span data-run-end="" title={runEnd} className="text-xs text-neutral-400 ml-1 min-w-0 truncate">
                    {runEnd}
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
                {/* Cut off rather than squeezed where there is no room. */}
                <span className="flex shrink-0">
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
                </span>
              </div>
              <div className="flex flex-row items-center shrink-0 ml-2">
                <button title="Copy output" className={PANEL_BUTTON} onClick={copyOutput}>
                  <Copy className="w-4 h-4" />
                </button>
                <button title="Clear output" className={cn(PANEL_BUTTON, 'ml-1')} onClick={onClear}>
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
  );
}
