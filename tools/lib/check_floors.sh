#!/usr/bin/env bash
# Checks the include lines of native/ against the floor table of native/ORGANIZATION.md: a file
# of the launcher includes only headers of its own floor or below, windows/ and services/ never
# include the dispatcher, start-up, the main window or launcher_main, and
# the engine includes nothing of the launcher. Prints one "error:" line per fault and exits 1
# when there is any.
#   check_floors.sh [ROOT]       checks ROOT (default: this repository)
#   check_floors.sh --self-test  shows that a clean tree passes and an upward include fails
set -uo pipefail

check() {
  local root=$1
  local note=$root/native/ORGANIZATION.md
  [ -f "$note" ] || { echo "error: $note is missing"; return 1; }
  (cd "$root/native" && find launcher include -name '*.h' -o -name '*.cpp' | sort |
    while read -r f; do
      grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$f" | sed "s|^|$f:|"  || true
    done) |
  awk -v note="$note" '
    BEGIN {
      # Rows "| <floor> | `core/text` `windows/*` ... |" of the table.
      while ((getline line < note) > 0) {
        if (line !~ /^\|[ ]*[0-9]+[ ]*\|/) continue
        split(line, cells, "|"); floor = cells[2] + 0
        rest = line
        while (match(rest, /`[^`]+`/)) {
          name = substr(rest, RSTART + 1, RLENGTH - 2); rest = substr(rest, RSTART + RLENGTH)
          if (name ~ /\*$/) globs[substr(name, 1, length(name) - 1)] = floor
          else exact[name] = floor
          rows++
        }
      }
      if (!rows) { print "error: no floor table in " note; bad = 1; exit 1 }
    }
    function floor_of(module,   prefix, best) {
      if (module in exact) return exact[module]
      best = ""
      for (prefix in globs)
        if (index(module, prefix) == 1 && length(prefix) > length(best)) best = prefix
      return best == "" ? -1 : globs[best]
    }
    {
      # path:line:#include "x"
      path = $0; sub(/:.*/, "", path)
      rest = $0; sub(/^[^:]*:/, "", rest); lineno = rest; sub(/:.*/, "", lineno)
      target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      files[path] = 1; includes++
      if (path ~ /^include\//) {
        if (target ~ /^launcher\//) fault(path, lineno, "the engine includes the launcher: " target)
        next
      }
      if (target !~ /^launcher\//) next
      from = path; sub(/^launcher\//, "", from); sub(/\.(h|cpp)$/, "", from)
      to = target; sub(/^launcher\//, "", to); sub(/\.h$/, "", to)
      ff = floor_of(from); tf = floor_of(to)
      if (ff < 0) { unplaced[from] = 1; next }
      if (tf < 0) { unplaced[to] = 1; next }
      if (tf > ff) fault(path, lineno, "includes " target " (floor " tf ") from floor " ff)
      if (from ~ /^(windows|services)\// && to ~ /^core\/(dispatcher|startup|main_window|launcher_main)$/)
        fault(path, lineno, "windows/ and services/ never include " target)
    }
    function fault(path, lineno, what) { printf "error: native/%s:%s %s\n", path, lineno, what; bad = 1 }
    END {
      if (rows && !includes) { print "error: no include lines found"; bad = 1 }
      for (m in unplaced) { printf "error: launcher/%s has no floor in %s\n", m, note; bad = 1 }
      n = 0; for (f in files) n++
      printf "include floors: %d files, %d include lines, %s\n", n, includes, bad ? "faults above" : "no include runs upward"
      exit bad
    }'
}

self_test() {
  local tmp rc=0
  tmp=$(mktemp -d)
  mkdir -p "$tmp/native/launcher/core" "$tmp/native/launcher/windows" "$tmp/native/include/webview"
  cat >"$tmp/native/ORGANIZATION.md" <<'EOF'
| floor | files |
|---|---|
| 0 | `core/text` |
| 4 | `windows/*` |
| 6 | `core/dispatcher` |
EOF
  printf '#include "launcher/core/text.h"\n' >"$tmp/native/launcher/core/dispatcher.cpp"
  printf '#include "launcher/core/text.h"\n' >"$tmp/native/launcher/windows/frame.cpp"
  printf '#include <string>\n' >"$tmp/native/launcher/core/text.h"
  printf '#include "webview/webview.h"\n' >"$tmp/native/include/webview/api.cpp"
  check "$tmp" >/dev/null || { echo "error: self-test: a clean tree fails"; rc=1; }
  local -a faults=(
    'core/text.h|#include "launcher/core/dispatcher.h"'
    'windows/frame.cpp|#include "launcher/core/dispatcher.h"'
    'windows/frame.cpp|  #  include "launcher/core/nowhere.h"'
    '../include/webview/api.cpp|#include "launcher/core/text.h"'
  )
  local case file line
  for case in "${faults[@]}"; do
    file=$tmp/native/launcher/${case%%|*}; line=${case#*|}
    cp "$file" "$file.keep"
    printf '%s\n' "$line" >>"$file"
    if check "$tmp" >"$tmp/out"; then echo "error: self-test: not caught: ${case%%|*}: $line"; rc=1; fi
    mv "$file.keep" "$file"
  done
  rm -rf "$tmp"
  [ $rc -ne 0 ] || echo "include floors self-test: a clean tree passes, ${#faults[@]} faults caught"
  return $rc
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
else
  check "${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
fi
