// The host commands a run uses, typed.
import { invoke } from '../../../lib/bridge';

/** Starts a Deno child that runs `code`; answers its process id. */
export const evalJs = (code: string) => invoke<number>('eval_js', { code });

/** Ends the process; answers null. */
export const killPid = (pid: number) => invoke<null>('kill_pid', { pid });
