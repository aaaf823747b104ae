#!/bin/sh
# Runs a sound test on the private server ctest handed it. test.sh starts
# several servers under ORBI_SOUND_SERVERS_DIR (DIR/0, DIR/1, ...) and lists
# them as the "sound" resource; ctest gives each sound test one of them in
# CTEST_RESOURCE_GROUP_0_SOUND ("id:N,slots:1"), so tests on different
# servers never hear each other and run side by side. Without that folder
# the test uses PULSE_SERVER as it is (the build's own resource file has a
# single slot: one sound test at a time).
if [ -n "${ORBI_SOUND_SERVERS_DIR:-}" ] && [ -n "${CTEST_RESOURCE_GROUP_0_SOUND:-}" ]; then
  id=${CTEST_RESOURCE_GROUP_0_SOUND#id:}
  id=${id%%,*}
  server="$ORBI_SOUND_SERVERS_DIR/$id"
  if [ ! -S "$server/native" ]; then
    echo "sound_slot: no server at $server" >&2
    exit 1
  fi
  export PULSE_SERVER="unix:$server/native" PULSE_COOKIE="$server/cookie"
fi
exec "$@"
