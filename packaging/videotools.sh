#!/bin/sh
# Starts the program from where it is installed; every mode keeps the
# caller's folder, where relative path arguments point (the log goes to the
# user's state folder whatever the folder).
exec /usr/lib/videotools/videotools "$@"
