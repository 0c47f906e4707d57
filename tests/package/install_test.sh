#!/usr/bin/env bash
# Installs the built Debian package on this machine, uses it as a user would
# (command line, a probe through the system's ffmpeg, the window from the menu
# entry's Exec line) and removes it again.
set -euo pipefail
cd "$(dirname "$0")/../.."
deb="$1"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  "${sudo_cmd[@]}" apt-get purge -y -qq videotools >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok - $1"; else echo "not ok - $1"; failed=1; fi
}

# Debian's own checks of the package: no errors (warnings are printed).
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
check "lintian finds no error" test -z "$(grep '^E:' "$work/lintian.txt")"

DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$PWD/$deb" >/dev/null

check "videotools is on the PATH" test "$(command -v videotools)" = /usr/bin/videotools
expected='{"code":200,"message":"success","data":"eyJvYmoiOiJ2MS4wNiIsImFyZ3MiOiIiLCJkYXRhIjoiIn0="}'
check "--call version answers the version envelope" test "$(cd "$work" && videotools --call version | tail -n 1)" = "$expected"

ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=10:duration=2 -pix_fmt yuv420p "$work/clip.mp4"
reply=$(cd "$work" && videotools --call getvideoinfo "$work/clip.mp4" | tail -n 1)
text=$(printf '%s' "$reply" | python3 -c 'import sys,json,base64; r=json.load(sys.stdin); print(json.loads(base64.b64decode(r["data"]))["obj"])')
check "getvideoinfo probes a clip through the system's ffmpeg" grep -q "Duration: 00:00:02.00" <<<"$text"
converted=$(cd "$work" && videotools convert clip.mp4 --to mkv --json | tail -n 2 | head -n 1)
check "the convert verb runs from the caller's folder" test "$converted" = "{\"event\":\"done\",\"file\":\"clip.mp4\",\"outputs\":[\"$work/clip.mkv\"]}"
check "the verbs' manual page is installed" test -s /usr/share/man/man1/videotools.1.gz
version=$(dpkg-query -W -f='${Version}' videotools)
check "the manual page names the package's version" \
  grep -q "\"videotools $version\"" <(zcat /usr/share/man/man1/videotools.1.gz)
check "the changelog is this version's" \
  grep -q "^videotools ($version)" <(zcat /usr/share/doc/videotools/changelog.gz)
check "the deployment settings file is installed, every line commented" \
  test -z "$(grep -v '^#' /etc/videotools/deployment.conf | grep -v '^$')"
completed=$(bash -c 'source /usr/share/bash-completion/completions/videotools
  COMP_WORDS=(videotools convert a.mp4 --to m); COMP_CWORD=4; _videotools; echo "${COMPREPLY[*]}"')
check "bash completes the formats of convert --to" test "$completed" = "mp4 mkv mov m4a mp3"
check "zsh finds its completion" test -s /usr/share/zsh/vendor-completions/_videotools
check "the tool folder links the system's ffmpeg" test "$(readlink -f /usr/lib/videotools/ffmpeg/ffmpeg)" = "$(readlink -f /usr/bin/ffmpeg)"

# The window, started the way a desktop starts it from its menu (no files,
# so the file list's field code expands to nothing), in a per-user folder.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/live.cying.videotools.desktop | sed 's/ *%[fFuU]//g')
check "the menu entry opens files given to it" test "$(sed -n 's/^Exec=//p' /usr/share/applications/live.cying.videotools.desktop)" = "videotools --open %F"
mkdir -p "$work/start" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  cd "$1/start"; $2 & app=$!
  for _ in $(seq 1 60); do
    xwininfo -root -tree 2>/dev/null | grep -q "1100x700" && break
    sleep 0.5
  done
  xwininfo -root -tree >"$1/windows.txt" 2>&1
  kill "$app"; wait "$app" 2>/dev/null || true' _ "$work" "$exec_line"
check "the menu entry's command opens the 1100x700 window" grep -q '1100x700' "$work/windows.txt"
check "the window's log is in the per-user state folder" test -f "$work/state/videotools/log/app.log"
check "nothing was written where the program was started" test ! -e "$work/start/log"

"${sudo_cmd[@]}" apt-get purge -y -qq videotools >/dev/null
check "removing the package leaves nothing under /usr/lib/videotools" test ! -e /usr/lib/videotools
check "purging it removes the deployment settings" test ! -e /etc/videotools/deployment.conf
exit $failed
