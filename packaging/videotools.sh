#!/bin/sh
# Starts the program. The window runs in a per-user working folder so its
# "log" folder does not land wherever the user happened to start it; the
# verbs and the command-line mode keep the caller's folder, where their path
# arguments point.
program=/usr/lib/videotools/videotools
case "${1:-}" in
  "" | --automation) ;;
  *) exec "$program" "$@" ;;
esac
state="${XDG_STATE_HOME:-}"
case "$state" in
  /*) ;;
  *) state="$HOME/.local/state" ;;
esac
mkdir -p "$state/videotools" && cd "$state/videotools" || exit 1
exec "$program" "$@"
