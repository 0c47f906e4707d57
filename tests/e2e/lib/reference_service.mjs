// Starts the reference service (built beside the program under tools/) on a
// free port of 127.0.0.1; resolves with {origin, stop}.
import { spawn } from 'node:child_process';

export function startReferenceService(program, options = []) {
  const child = spawn(program, options, { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /port=(\d+)\n/.exec(text);
      if (match) resolve({ origin: `http://127.0.0.1:${match[1]}`, stop: () => child.kill() });
    });
    child.on('exit', () => reject(new Error(`the reference service ended: ${text}`)));
  });
}
