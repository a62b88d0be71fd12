#!/bin/sh
# Runs a command in a network namespace of its own with its loopback up, so that a test binding a
# fixed port shares it with no other test run on this machine. Where no namespace can be made (no
# privilege, no iproute2) the command runs in the machine's own network.
if command -v ip >/dev/null 2>&1 && unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
