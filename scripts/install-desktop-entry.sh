#!/usr/bin/env bash
# Registers the built program with the desktop for the user: an application entry that opens
# "quillora:" links (the account's sign-in callback), made the handler of that scheme.
#
#   scripts/install-desktop-entry.sh PROGRAM
set -euo pipefail
program=$1
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
applications="$data_home/applications"
mkdir -p "$applications" "$config_home"

entry="$applications/ondrelis.desktop"
cat >"$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Ondrelis
Comment=Dictation that types where you work
Exec="$program" %u
Terminal=false
Categories=Utility;Accessibility;
MimeType=x-scheme-handler/quillora;
ENTRY

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default ondrelis.desktop x-scheme-handler/quillora
else
  # The same registration by hand: the user's default application list.
  list="$config_home/mimeapps.list"
  touch "$list"
  python3 - "$list" <<'PY'
import configparser, sys
path = sys.argv[1]
config = configparser.RawConfigParser(strict=False)
config.optionxform = str
config.read(path)
if not config.has_section("Default Applications"):
    config.add_section("Default Applications")
config.set("Default Applications", "x-scheme-handler/quillora", "ondrelis.desktop")
with open(path, "w") as handle:
    config.write(handle, space_around_delimiters=False)
PY
fi
