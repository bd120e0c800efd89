#!/bin/sh
# A stand-in for codex that SIGTERM does not end: it takes the prompt, starts a child that ignores
# SIGTERM as well (`sleep 301`), answers, and waits for the child. With $STAND_IN_RECORD set, it
# writes its own process id and the child's there, in the file "pids", and notes each SIGTERM it
# gets in the file "term".
cat > /dev/null
trap '' TERM
sleep 301 &
child=$!
if [ -n "${STAND_IN_RECORD:-}" ]; then
  trap ': > "$STAND_IN_RECORD/term"' TERM # before the ids are out, so that no SIGTERM goes unnoted
  echo "$$ $child" > "$STAND_IN_RECORD/pids.part" && mv "$STAND_IN_RECORD/pids.part" "$STAND_IN_RECORD/pids"
fi
printf '%s\n' '{"type":"thread.started","thread_id":"stand-in"}'
printf '%s\n' '{"type":"item.completed","item":{"id":"a1","type":"agent_message","text":"Working on it, and ignoring SIGTERM."}}'
# A signal with a trap ends the wait, not the child.
while kill -0 "$child" 2>/dev/null; do
  wait "$child"
done
