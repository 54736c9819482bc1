#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it (.clang-format).
#
# Until the tree has been reformatted once, only the files named in
# scripts/formatted_files.txt are checked (one path a line, # for comments); once that
# list is gone, every tracked .h and .cpp is. TROVANE_FORMAT_ALL=1 checks every file
# now, to see what the reformat would touch. --fix rewrites the checked files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=${CLANG_FORMAT:-clang-format}
LIST=scripts/formatted_files.txt

if [[ -f $LIST && ${TROVANE_FORMAT_ALL:-0} != 1 ]]; then
  mapfile -t files < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$LIST")
else
  mapfile -t files < <(git ls-files '*.h' '*.cpp')
fi

if [[ ${1:-} == --fix ]]; then
  "$FORMAT" -i "${files[@]}"
  exit 0
fi

unformatted=()
for file in "${files[@]}"; do
  if ! "$FORMAT" --dry-run -Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if (( ${#unformatted[@]} )); then
  printf '%s\n' "${unformatted[@]}"
  echo "${#unformatted[@]} of ${#files[@]} file(s) differ from clang-format (scripts/check_format.sh --fix)"
  exit 1
fi
echo "format: ${#files[@]} file(s) as clang-format writes them"
