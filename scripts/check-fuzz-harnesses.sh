#!/usr/bin/env bash
# Every fuzz target starts its LLVMFuzzerTestOneInput with `FuzzRun run;` (fuzz/fuzz_support.h), so
# each input starts from an empty run state (reports, the dialog's once-per-run flag, the quit flag)
# and reports are recorded without printing. Prints each target that does not and exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."

failures=0
for src in fuzz/*_fuzz.cpp; do
  # The first statement after the entry point's opening line.
  first=$(awk '/LLVMFuzzerTestOneInput\(/ { getline; print; exit }' "$src" | tr -d '[:space:]')
  if [[ "$first" != "FuzzRunrun;" ]]; then
    echo "fuzz: $src does not begin each input with FuzzRun run;"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
