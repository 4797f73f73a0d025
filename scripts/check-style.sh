#!/usr/bin/env bash
# Checks the written conventions of the C++ code before anything is built:
#   - every file is formatted as .clang-format says (clang-format 14);
#   - no name of ours is one that C++ reserves for the compiler and the standard library (a
#     leading underscore followed by a capital letter, or a double underscore anywhere);
#   - includes follow the layers (core <- features <- screens <- di, main <- host), a feature
#     reaches another only through the headers at the top of its folder, and the features'
#     includes form no cycle (tools/include_layers.py).
# Prints each offence and fails when there is one. `scripts/check-style.sh --fix` formats the
# files in place instead of reporting them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fix=0
[ "${1:-}" = "--fix" ] && fix=1

format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check-style: clang-format 14 is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files -- 'app/*.cpp' 'app/*.h' 'host/*.cpp' 'host/*.h' 'tests/*.cpp' 'tests/*.h' \
  'benchmarks/*.cpp' 'benchmarks/*.h' 'fuzz/*.cpp' 'fuzz/*.h')

failed=0
if [ $fix -eq 1 ]; then
  "$format" -i "${files[@]}"
else
  unformatted=()
  for file in "${files[@]}"; do
    if ! "$format" --dry-run --Werror "$file" >/dev/null 2>&1; then
      unformatted+=("$file")
    fi
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-style: ${#unformatted[@]} files are not formatted as .clang-format says (scripts/check-style.sh --fix):"
    printf '  %s\n' "${unformatted[@]}"
    failed=1
  fi
fi

python3 - "${files[@]}" <<'PY' || failed=1
import re, sys

# Names that come from the system's headers or the compiler, which our code may use.
EXTERNAL = {
    "_XDisplay", "__cxa_demangle", "__func__", "__FILE__", "__LINE__", "__VA_ARGS__",
    "__has_include", "__cplusplus", "__GNUC__", "__clang__", "__x86_64__", "__linux__",
    "__has_feature", "__SANITIZE_ADDRESS__", "__SANITIZE_THREAD__", "_GNU_SOURCE",
}
reserved = re.compile(r"\b(_[A-Z][A-Za-z0-9_]*|[A-Za-z_][A-Za-z0-9_]*__[A-Za-z0-9_]*|__[A-Za-z0-9_]*)")
# Comments, string and character literals (raw strings included) are not code.
literal = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

offences = []
for path in sys.argv[1:]:
    text = open(path, encoding="utf-8").read()
    code = literal.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    for number, line in enumerate(code.split("\n"), 1):
        for name in reserved.findall(line):
            if name not in EXTERNAL and not name.startswith("__builtin") and not name.startswith("__attribute"):
                offences.append(f"  {path}:{number}: {name}")
if offences:
    print(f"check-style: {len(offences)} uses of names C++ reserves (a leading underscore and a capital, or a double underscore):")
    print("\n".join(offences))
    sys.exit(1)
PY

python3 tools/include_layers.py || failed=1

exit $failed
