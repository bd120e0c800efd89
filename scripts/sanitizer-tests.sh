#!/usr/bin/env bash
# Builds the tests that run only under AddressSanitizer (elsewhere they skip) with it and
# UndefinedBehaviorSanitizer, into build-asan/ (or $QUILLORA_BUILD_DIR), and runs them: the parse
# memory's tests, whose blocks come from the heap in such a build for the sanitizer to see. Only
# their binary is built, not the whole suite.
set -euo pipefail
if [[ "${1:-}" == "--help" || "${1:-}" == "-h" ]]; then
  echo "Usage: $(basename "$0")"
  echo "Builds markdown_tests with -DQUILLORA_SANITIZE=address,undefined into build-asan/ (or \$QUILLORA_BUILD_DIR)"
  echo "and runs its tests of the parse memory (CmarkMemory.*), some of which skip without a sanitizer."
  exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLORA_BUILD_DIR:-$root/build-asan}
QUILLORA_BUILD_DIR=$build \
  QUILLORA_CMAKE_ARGS="-DQUILLORA_SANITIZE=address,undefined -DQUILLORA_BUILD_TESTS=ON -DQUILLORA_BUILD_BENCH=OFF ${QUILLORA_CMAKE_ARGS:-}" \
  "$root/scripts/build.sh" markdown_tests
tests=$build/markdown/core/markdown_tests
# Built without the sanitizer, the tests would skip and pass.
if ! nm "$tests" | grep __asan_init >/dev/null; then
  echo "$(basename "$0"): $tests is not built with AddressSanitizer (QUILLORA_SANITIZE in $build)" >&2
  exit 1
fi
# UndefinedBehaviorSanitizer stops the test at its first report, as AddressSanitizer does.
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$tests" --gtest_filter='CmarkMemory.*'
