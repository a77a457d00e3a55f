import { useEffect, useRef } from 'react';
import AnsiExports from 'ansi-to-react';

// ansi-to-react is CommonJS that sets `exports.default`; depending on the bundler's interop the
// default import is the component itself or the whole exports object.
const Ansi = (AnsiExports as unknown as { default?: typeof AnsiExports }).default ?? AnsiExports;

/** The run's output with its ANSI colours; keeps the end of the text in view. */
export function OutputView({ output }: { output: string }) {
  const outputEndMarker = useRef<HTMLDivElement>(null);

  useEffect(() => {
    outputEndMarker.current?.scrollIntoView({ behavior: 'smooth' });
  }, [output]);

  return (
    <pre className="bg-neutral-800 p-4 rounded h-45 overflow-auto text-sm">
      <Ansi>{output}</Ansi>
      <div ref={outputEndMarker} />
    </pre>
  );
}
