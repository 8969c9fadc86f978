#!/usr/bin/env bash
# Every ctest call in the test scripts fails when it selects no test (--no-tests=error): a build that
# lost or renamed a suite must not leave a step green that ran nothing. Prints each call that does
# not and exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."

failures=0
for script in scripts/*.sh .ci/run; do
  # A call may go on over lines ending in a backslash: join them first.
  while IFS= read -r call; do
    if [[ "$call" != *"--no-tests=error"* ]]; then
      echo "test selection: $script runs ctest without --no-tests=error: $call"
      failures=$((failures + 1))
    fi
  done < <(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$script" | grep -E '(^|[[:space:];&|])ctest[[:space:]]' || true)
done
exit $((failures > 0))
