import { useEffect, useMemo, useRef } from 'react';
import CodeMirror, { EditorView, placeholder as placeholderText, type ReactCodeMirrorRef } from '@uiw/react-codemirror';
import { javascript } from '@codemirror/lang-javascript';
import { githubDarkInit } from '@uiw/codemirror-theme-github';

const theme = githubDarkInit({ settings: { fontFamily: 'Roboto Mono' } });

// Lets the main area's background show through, and gives tooltips (completion, hover) the
// editor's font and colours instead of the browser defaults.
const extraEditorTheme = EditorView.theme({
  '&': {
    backgroundColor: 'transparent !important',
  },
  '.cm-tooltip': {
    fontFamily: 'Roboto Mono, monospace !important',
    fontSize: '14px',
    backgroundColor: '#0d1117 !important',
    border: '1px solid #30363d !important',
    color: '#c9d1d9 !important',
  },
  '.cm-tooltip-autocomplete > ul > li[aria-selected]': {
    backgroundColor: '#1f6feb !important',
    color: '#ffffff !important',
  },
});

const basicSetup = { lineNumbers: false, foldGutter: false };

export interface CodeEditorProps {
  value: string;
  setValue: (value: string) => void;
  /** Shown while the document is empty; empty for none. */
  placeholder: string;
  /** False while the editor's page is hidden. Coming back gives the editor the focus again. */
  active: boolean;
}

export function CodeEditor({ value, setValue, placeholder, active }: CodeEditorProps) {
  const editor = useRef<ReactCodeMirrorRef>(null);
  const extensions = useMemo(
    () => [javascript({ typescript: true }), extraEditorTheme, placeholder ? placeholderText(placeholder) : []],
    [placeholder],
  );

  // The browser keeps the scroll position of a hidden element, and the editor measures itself
  // anew when it becomes visible; only the focus, taken by whatever was clicked to leave, is lost.
  const wasActive = useRef(active);
  useEffect(() => {
    if (active && !wasActive.current) editor.current?.view?.focus();
    wasActive.current = active;
  }, [active]);

  return (
    <CodeMirror
      ref={editor}
      value={value}
      theme={theme}
      extensions={extensions}
      onChange={(text) => setValue(text)}
      height="100%"
      className="h-full min-h-full"
      basicSetup={basicSetup}
    />
  );
}
