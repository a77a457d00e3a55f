import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import toast from 'react-hot-toast';
import { listen, type UnlistenFn } from '../../lib/bridge';
import { once, useDeferredModule } from '../../lib/deferredModule';
import { reportWork } from '../../lib/workInProgress';
import { CodeEditor } from './editor/CodeEditor';
import { parseHostRunEnd } from './run/runEnd';
import { useRunMachine } from './run/useRunMachine';

// The output panel, with its animation library, is not part of the first paint: it loads once
// the page has painted, or with the first run if that comes first.
const loadOutputPanel = once(() => import('./output/panel/OutputPanel'));

const EPHEMERAL_MESSAGE = 'Mavlins are ephemeral 👻\nIf you want to keep your code, copy it somewhere safe!';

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

  const pageHeight = useHeight(root);
  const panel = useDeferredModule(loadOutputPanel, state.isOutputOpen);

  /** Empties the output; the run goes on and what it writes next still shows. */
  const clearOutput = useCallback(() => {
    output.clearKept();
    output.publish();
  }, [output]);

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
        clearOutput();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keydown', onKeyDownFirst, { capture: true });
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keydown', onKeyDownFirst, { capture: true });
    };
  }, [dispatch, isActive, clearOutput]);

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
      {panel && (
        <panel.OutputPanel
          state={state}
          dispatch={dispatch}
          output={output}
          pageHeight={pageHeight}
          outputArea={outputArea}
          onClear={clearOutput}
        />
      )}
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
