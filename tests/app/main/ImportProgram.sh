#!/usr/bin/env bash
# Starts the program headless with "-mv cube.obj" in a fresh home folder, from that folder as
# the working folder (the name is relative to it), waits until the command line has imported
# the cube, asks it to end with SIGTERM and checks the exit status,
# the import in the log file and the options written by the shutdown, which must be XML.
set -u
exe=$1
home=$(realpath "$(mktemp -d)")
trap 'rm -rf "$home"' EXIT
log="$home/PelmoraV3/Log.txt"
cat > "$home/cube.obj" <<'OBJ'
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
f 1/1 4/4 3/3 2/2
f 5/1 6/2 7/3 8/4
f 1/1 2/2 6/3 5/4
f 2/1 3/2 7/3 6/4
f 3/1 4/2 8/3 7/4
f 4/1 1/2 5/3 8/4
OBJ

exe=$(realpath "$exe")
cd "$home" || exit 1
HOME="$home" PELM_FILES_PATH= "$exe" -mv cube.obj &
pid=$!
for _ in $(seq 1 1800); do
  grep -q "Loaded mesh file \"$home/cube.obj\"" "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "Loaded mesh file \"$home/cube.obj\"" "$log" || { echo "the cube was not imported"; kill -KILL "$pid"; cat "$log"; exit 1; }
sleep 2
# Whatever the start-up wrote goes: the file found afterwards is the shutdown's.
rm -f "$home/PelmoraV3/Options.xml"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; tail -40 "$log"; exit 1; }
[ -s "$home/PelmoraV3/Options.xml" ] || { echo "the shutdown wrote no options"; ls -R "$home"; exit 1; }
# Every settings file the program wrote is XML another program reads.
if command -v xmllint >/dev/null; then
  while IFS= read -r -d '' f; do
    xmllint --noout "$f" || { echo "not well-formed XML: $f"; exit 1; }
  done < <(find "$home/PelmoraV3" -name '*.xml' -print0)
fi
echo "imported the command line's cube and shut down with status 0"
