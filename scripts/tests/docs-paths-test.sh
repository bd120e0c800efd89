#!/usr/bin/env bash
# Holds README.md and docs/*.md to the repository, so that they cannot drift from it:
#   - every link and picture they show exists;
#   - every path they name in code (`...` or an indented command) that starts with a folder or file
#     of the repository exists;
#   - every build path (build/DIR/NAME, build-fuzz/..., build-asan/...) names a target that
#     DIR/CMakeLists.txt defines, and every target after `ninja -C build` is defined somewhere;
#   - every test they name as Suite.Name is defined in the sources.
# Placeholders (DIR, FILE...), system paths and home folders are not the repository's: skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

failures=0
fail() {
  echo "$1: $2" >&2
  failures=$((failures + 1))
}

# The line of a CMakeLists.txt that defines the target $1.
definition() {
  echo "(add_executable|add_library|add_custom_target|quillora_add_test|quillora_add_fuzzer)\([[:space:]]*$1([[:space:]]|\)|$)"
}

# Whether a CMakeLists.txt defines the target.
defines() {
  grep -Eq "$(definition "$2")" "$1"
}

check_word() {
  local doc=$1 word=$2
  # Quotes, brackets and punctuation around a path; a variable's value.
  word=${word#\'}; word=${word%\'}; word=${word#\"}; word=${word%\"}
  word=${word#(}; word=${word%)}; word=${word%,}; word=${word%.}; word=${word%;}; word=${word%:}
  [[ $word == *=* ]] && word=${word#*=}
  [[ $word == */* ]] || return 0
  local first=${word%%/*}
  case "$first" in
    build|build-fuzz|build-asan)
      local rest=${word#*/}
      [[ -n $rest && $rest != */ ]] || return 0
      local dir=${rest%/*} name=${rest##*/}
      [[ $rest == */* ]] || dir=.
      if [[ ! -f $dir/CMakeLists.txt ]] || ! defines "$dir/CMakeLists.txt" "$name"; then
        fail "$doc" "$word: $dir/CMakeLists.txt defines no target $name"
      fi
      return 0
      ;;
  esac
  # Only paths into the repository: a placeholder such as DIR/files is not one.
  [[ -n $first && -e $first ]] || return 0
  [[ -e $word ]] || fail "$doc" "$word does not exist"
}

check_code() {
  local doc=$1 code=$2 word
  # `ninja -C build TARGET...`: each target is defined.
  if [[ $code =~ ninja\ -C\ [^[:space:]]+\ (.*) ]]; then
    for word in ${BASH_REMATCH[1]}; do
      [[ $word == -* ]] && continue
      grep -rqE --include=CMakeLists.txt "$(definition "$word")" . \
        --exclude-dir='build*' || fail "$doc" "no CMakeLists.txt defines the target $word"
    done
  fi
  # A test named whole: Suite.Name.
  if [[ $code =~ ^[A-Z][A-Za-z0-9]*\.[A-Z][A-Za-z0-9]*$ ]]; then
    grep -rqE --include='*.cpp' "TEST(_F|_P)?\(${code%%.*}, ${code#*.}\)" --exclude-dir='build*' . ||
      fail "$doc" "no test $code in the sources"
  fi
  local -a words
  read -r -a words <<<"${code//\\|/ }"
  for word in "${words[@]}"; do
    check_word "$doc" "$word"
  done
}

docs=(README.md docs/*.md)
for doc in "${docs[@]}"; do
  folder=$(dirname "$doc")
  # Links and pictures, relative to the document.
  while IFS= read -r target; do
    target=${target%%#*}
    [[ -z $target || $target == *://* || $target == mailto:* ]] && continue
    [[ -e $folder/$target ]] || fail "$doc" "the link $target leads nowhere"
  done < <(grep -oE '\]\([^) ]+\)' "$doc" | sed -E 's/^\]\((.*)\)$/\1/')
  # Code spans, then indented code lines outside tables.
  while IFS= read -r code; do
    check_code "$doc" "$code"
  done < <(grep -oE '`[^`]+`' "$doc" | sed -E 's/^`(.*)`$/\1/')
  while IFS= read -r code; do
    check_code "$doc" "$code"
  done < <(grep -E '^    [^ |]' "$doc" | sed -E 's/^    //')
done

if ((failures)); then
  echo "docs-paths-test: $failures names in the README and docs/ that the repository does not hold" >&2
  exit 1
fi
echo "docs-paths-test: every path, build target and test the README and docs/ name exists"
