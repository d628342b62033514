#!/usr/bin/env bash
# Starts nginx with its RTMP module in the foreground, as the user, on a folder that
# holds its nginx.conf (made from nginx-rtmp.conf.in): scripts/run.sh and the tests'
# RtmpServer.cpp both start it through here.
#   site-sim/nginx-rtmp.sh <folder>
# nginx runs as one process (master_process off), where worker_rlimit_nofile does
# nothing: it keeps the open-files limit it is started with, and every connection
# holds a file. So the soft limit is raised here to 4096 (to the hard limit when that
# is lower), never lowered, rather than left at a shell's usual 1,024.
set -eu
folder="$1"
want=4096
hard="$(ulimit -Hn)"
[ "$hard" = unlimited ] || [ "$hard" -ge "$want" ] || want="$hard"
soft="$(ulimit -Sn)"
if [ "$soft" != unlimited ] && [ "$soft" -lt "$want" ]; then ulimit -Sn "$want"; fi
exec /usr/sbin/nginx -p "$folder/" -e "$folder/error.log" -c "$folder/nginx.conf" -g 'daemon off;'
