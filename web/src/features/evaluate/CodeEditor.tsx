import { useMemo } from 'react';
import CodeMirror, { EditorView, placeholder as placeholderText } from '@uiw/react-codemirror';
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
}

export function CodeEditor({ value, setValue, placeholder }: CodeEditorProps) {
  const extensions = useMemo(
    () => [javascript({ typescript: true }), extraEditorTheme, placeholder ? placeholderText(placeholder) : []],
    [placeholder],
  );
  return (
    <CodeMirror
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
