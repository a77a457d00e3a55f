// The floor of the start-up bench: the least page the app's libraries make. React renders a
// sidebar and the editor as the app configures it (the CodeMirror wrapper with its basic set-up
// but for line numbers and the fold gutter, the GitHub Dark theme, the two-line placeholder),
// and the TypeScript language is loaded when the editor first takes the focus, as the app does.
// Nothing of the app's own: no bridge, no fonts, no stylesheet framework, no output panel.
// bench_startup.mjs measures it in bare_webview beside the app, so the figures show how much of
// the app's start-up its libraries take by themselves.
import type { Extension } from '@codemirror/state';
import { githubDarkInit } from '@uiw/codemirror-theme-github';
import CodeMirror from '@uiw/react-codemirror';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';

const theme = githubDarkInit({ settings: { fontFamily: 'monospace' } });
const basicSetup = { lineNumbers: false, foldGutter: false };
const placeholder = '// Type your TypeScript code here\n// Press Ctrl + R to run';

function Floor() {
  const [language, setLanguage] = useState<Extension[]>([]);
  const [code, setCode] = useState('');
  const loadLanguage = () => {
    if (language.length) return;
    void import('@codemirror/lang-javascript').then(({ javascript }) => setLanguage([javascript({ typescript: true })]));
  };
  return (
    <div className="layout">
      <nav />
      <main>
        <CodeMirror
          value={code}
          onChange={setCode}
          onFocus={loadLanguage}
          height="100%"
          style={{ height: '100%' }}
          theme={theme}
          basicSetup={basicSetup}
          extensions={language}
          placeholder={placeholder}
        />
      </main>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Floor />);
