// The program's own process, as the operating system sees it.
import { readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';

// The pid of the program that the session's WebKitWebDriver started.
export function programPid(session) {
  const binary = realpathSync(process.env.VIDEOTOOLS_BINARY);
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      // The parent's pid is the fourth field, after the name in parentheses.
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === session.driver.pid) return Number(entry);
    } catch {
      // the process ended while it was looked at
    }
  }
  throw new Error('the program started by the session was not found');
}

// The process's private memory in bytes (clean and dirty pages of its own).
export function privateBytes(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  let kilobytes = 0;
  for (const match of rollup.matchAll(/^Private_(?:Clean|Dirty|Hugetlb):\s+(\d+) kB/gm)) {
    kilobytes += Number(match[1]);
  }
  return kilobytes * 1024;
}

// The pids of the process's children named name (the tool, not the web
// engine's own processes), whichever of its threads started them.
export function childPids(pid, name) {
  const pids = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const listed = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      for (const child of listed ? listed.split(/\s+/) : []) {
        if (readFileSync(`/proc/${child}/comm`, 'utf8').trim() === name) pids.push(Number(child));
      }
    } catch {
      // the thread or the child ended while it was looked at
    }
  }
  return pids;
}
