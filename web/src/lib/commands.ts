// The host commands the interface uses, typed.
import { invoke } from './bridge';

/** Starts a Deno child that runs `code`; answers its process id. */
export const evalJs = (code: string) => invoke<number>('eval_js', { code });

/** Ends the process; answers null. */
export const killPid = (pid: number) => invoke<null>('kill_pid', { pid });

/** The running application's version, e.g. "0.1.0". */
export const appVersion = () => invoke<string>('plugin:app|version');
