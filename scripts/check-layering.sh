#!/usr/bin/env bash
# The core library must not depend on the desktop: no Widgets header outside src/ui.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
hits=$(grep -rnE '#include *<(QtWidgets/|QApplication|QWidget|QDialog|QMainWindow|QMessageBox)' \
  "$root/src" --include='*.h' --include='*.cpp' | grep -v "^$root/src/ui/" || true)
if [ -n "$hits" ]; then
  echo "check-layering.sh: Widgets used outside src/ui:" >&2
  echo "$hits" >&2
  exit 1
fi
