#!/usr/bin/env bash
# Checks the floors of src/: a folder may include only itself and the floors below it. The table
# runs bottom to top, one folder a floor. Widgets headers only in src/ui.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# floor  folders (bottom first)
FLOORS=(
  "base"                    # exceptions, version, message formatting, object base, schema names
  "platform"                # clock, console, data folder, event sink, run lock, files
  "log"                     # run log
  "Databases"               # data access: Firebird layer, kinds, SQL library, data-module factory
  "syncfile"                # sync stream and sync file format
  "schema"                  # sync metadata, change capture, schema data modules
  "webservice"              # the sync web-service contract (codec, records, result codes)
  "framework"               # operation framework: controllers, params, external items, transfer base
  "transfer"                # transfer methods
  "syncout"                 # operations ...
  "initialsync"
  "syncin"
  "unresolved"
  "startup"                 # command line, factories, main sequence: knows every operation
  "desktop"                 # the desktop mode without widgets: navigation, checks, worker thread
  "tasks"
  "ui"                      # desktop mode
  "app"
)

declare -A rank
i=0
for line in "${FLOORS[@]}"; do
  for f in $line; do rank[$f]=$i; done
  i=$((i + 1))
done

status=0
cd "$root/src"
while IFS= read -r hit; do
  file="${hit%%:*}"
  inc="$(sed -E 's/.*#include *"([^"]+)".*/\1/' <<<"${hit#*:}")"
  from="${file%%/*}"
  to="${inc%%/*}"
  [ "$to" = "$inc" ] && continue  # a header of the same folder, named without folder
  if [ -z "${rank[$from]+x}" ]; then
    echo "check-layering.sh: src/$from is not in the floor table (add it to FLOORS)" >&2
    status=1; continue
  fi
  if [ -z "${rank[$to]+x}" ]; then
    continue  # not one of our folders (a generated or third-party header)
  fi
  if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
    echo "check-layering.sh: src/$file includes \"$inc\": $from may not include $to (a floor above)" >&2
    status=1
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' '^\s*#\s*include\s*"[^"]+"' . | sed -E 's#^\./##; s#:[0-9]+:#:#')

hits=$(grep -rnE '#include *<(QtWidgets/|QApplication|QWidget|QDialog|QMainWindow|QMessageBox)' \
  . --include='*.h' --include='*.cpp' | grep -v "^\./ui/" || true)
if [ -n "$hits" ]; then
  echo "check-layering.sh: Widgets used outside src/ui:" >&2
  echo "$hits" >&2
  status=1
fi
# Every message box and file chooser goes through the dialog service, so that tests can answer
# them: Qt's boxes and choosers appear only in its real implementation.
hits=$(grep -rnE 'QMessageBox|QFileDialog|QInputDialog' . --include='*.h' --include='*.cpp' |
  grep -v "^\./ui/WidgetsDialogService\.cpp:" || true)
if [ -n "$hits" ]; then
  echo "check-layering.sh: message boxes or file dialogs outside ui/WidgetsDialogService.cpp:" >&2
  echo "$hits" >&2
  status=1
fi
# The Firebird client's own headers stay inside the Firebird layer, so that the core library links
# the client privately and the layers above see only neutral types.
hits=$(grep -rnE '#include *<(firebird/|ibase\.h|iberror\.h)' . --include='*.h' --include='*.cpp' |
  grep -v "^\./Databases/Firebird/" || true)
if [ -n "$hits" ]; then
  echo "check-layering.sh: Firebird client headers outside src/Databases/Firebird:" >&2
  echo "$hits" >&2
  status=1
fi
[ "$status" = 0 ] && echo "check-layering.sh: OK"
exit "$status"
