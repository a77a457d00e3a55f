// Scripts that flood the output, typed into the editor by the flood test and the output bench
// (one line each; the editor closes brackets and quotes as they are typed and skips the closing
// ones typed after). Each colour is a 24-bit one of its own.

export const PLAIN_FLOOD = 'let i = 0; while (true) console.log(i++)';
export const ONE_COLOURED_LINE =
  'let s = ""; for (let i = 0; i < 200000; i++) s += "\\x1b[38;2;" + (i & 255) + ";" + ((i >> 8) & 255) + ";" + ((i >> 16) * 64 + 1) + "m#"; ' +
  'console.log(s); setInterval(() => {}, 1000)';
export const TWENTY_COLOURED_LINES =
  'for (let k = 0; k < 20; k++) { let s = ""; for (let i = 0; i < 200000; i++) s += "\\x1b[38;2;" + (i & 255) + ";" + ((i >> 8) & 255) + ";" + ((i >> 16) * 64 + k) + "m#"; ' +
  'console.log(s) } setInterval(() => {}, 1000)';
export const COLOURED_FLOOD =
  'let k = 0; while (true) { let s = ""; for (let i = 0; i < 200; i++) s += "\\x1b[38;2;" + (k & 255) + ";" + ((k >> 8) & 255) + ";" + i + "m#"; console.log(s); k++ }';
