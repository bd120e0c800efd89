#!/bin/sh
# A stand-in for codex that SIGTERM does not end: it takes the prompt, starts a child that ignores
# SIGTERM as well (`sleep 301`), answers, and waits for the child. With $STAND_IN_RECORD set, it
# writes its own process id and the child's there, in the file "pids".
cat > /dev/null
trap '' TERM
sleep 301 &
child=$!
if [ -n "${STAND_IN_RECORD:-}" ]; then
  echo "$$ $child" > "$STAND_IN_RECORD/pids.part" && mv "$STAND_IN_RECORD/pids.part" "$STAND_IN_RECORD/pids"
fi
printf '%s\n' '{"type":"thread.started","thread_id":"stand-in"}'
printf '%s\n' '{"type":"item.completed","item":{"id":"a1","type":"agent_message","text":"Working on it, and ignoring SIGTERM."}}'
wait "$child"
