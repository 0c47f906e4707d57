#!/usr/bin/env bash
# Fails when a source file includes a folder above its own. The folders, from
# the roots down (the engines media, provision and service stand side by side
# and never include each other):
#   roots     main.cpp, command_line.*, cli/ (the verbs), shell/
#   gateway   entry point, dispatch, router
#   commands  the handlers
#   call      request, envelope, event sink: what a handler is given
#   media provision service
#   platform  OS-specific code behind small interfaces
#   app       results, text, codecs, logging, deployment settings
# Linux-only headers (prctl, syscall, GIO, GTK, WebKit, JavaScriptCore) appear only in
# platform/linux/ and shell/.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
cd "$src"

rank() {
    case "$1" in
        main.cpp | command_line.* | cli | shell) echo 7 ;;
        gateway) echo 6 ;;
        commands) echo 5 ;;
        call) echo 4 ;;
        media | provision | service) echo 3 ;;
        platform) echo 2 ;;
        app) echo 1 ;;
        *) echo "" ;;
    esac
}

status=0
while IFS= read -r file; do
    from="${file%%/*}"
    from_rank="$(rank "$from")"
    if [ -z "$from_rank" ]; then
        echo "$file: folder $from has no place among the layers" >&2
        status=1
        continue
    fi
    while IFS=: read -r line target; do
        to="${target%%/*}"
        to_rank="$(rank "$to")"
        if [ -z "$to_rank" ]; then
            echo "$file:$line: includes \"$target\" from no known folder" >&2
            status=1
        elif [ "$to" = "$from" ] || [ "$from_rank" = 7 ]; then
            continue
        elif [ "$to_rank" -ge "$from_rank" ]; then
            echo "$file:$line: $from includes \"$target\", which is not below it" >&2
            status=1
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(find . -type f \( -name '*.cpp' -o -name '*.h' \) | sed 's|^\./||' | sort)

# Headers that only Linux (or only the desktop libraries) has stay in the
# Linux seam and the window shell; portable POSIX headers may be used anywhere.
while IFS= read -r hit; do
    echo "$hit: a Linux-only header outside platform/linux/ and shell/" >&2
    status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(linux/|sys/(prctl|syscall|eventfd|epoll|inotify|sysmacros)\.h|gio/|gtk/|gdk/|webkit2/|jsc/|glib)' \
    --include='*.cpp' --include='*.h' . | sed 's|^\./||' | grep -vE '^(platform/linux|shell)/' || true)

if [ "$status" = 0 ]; then echo "every include points down"; fi
exit "$status"
