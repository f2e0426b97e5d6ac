#!/usr/bin/env bash
# Asks bash for the completions of partial whorlmap command lines, as the
# shell does when Tab is pressed, and checks zsh's completion lists the same
# options. The options must be exactly those `whorlmap --help` lists, so a
# new option cannot be forgotten here.
#   tests/packaging/completion_test.sh WHORLMAP SOURCE_DIR
set -u
bin=$1
src=$(cd "$2" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || { echo "SKIP: bash-completion is not installed"; exit 0; }

help_options=$("$bin" --help | grep -oE '^  --[a-z0-9-]+' | tr -d ' ' | sort -u)
[ -n "$help_options" ] || fail "--help lists no options"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pictures"
touch "$work/pictures/island.png" "$work/pictures/notes.txt"

# Completes the words, the last one being the word under the cursor, and
# prints the candidates one a line, sorted.
complete_line() {
    (
        cd "$work" || exit 1
        # shellcheck disable=SC1090
        source "$bash_completion"
        # shellcheck disable=SC1091
        source "$src/packaging/whorlmap.bash"
        COMP_WORDS=(whorlmap "$@")
        COMP_CWORD=$#
        COMP_LINE="whorlmap $*"
        COMP_POINT=${#COMP_LINE}
        _whorlmap whorlmap "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\n' "${COMPREPLY[@]}" | sort -u
    )
}

expect() {
    local want=$1
    shift
    local got
    got=$(complete_line "$@" | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$want" ] || fail "whorlmap $* <Tab>: got '$got', want '$want'"
}

all=$(complete_line --)
[ "$all" = "$help_options" ] ||
    fail "bash completes other options than --help lists: $(diff <(echo "$all") <(echo "$help_options") | grep '^[<>]' | tr '\n' ' ')"

expect "--output" --outp
expect "--seed --size --speed --supersample --sweeps" --s
expect "density last" 1 1.2 8 20 --render ""
expect "magma" --colours mag
expect "16 8" --depth ""
expect "1 2 3 4" ""
expect "" 1 ""
expect "1 2 3 4" --quiet --sweeps 100 ""
expect "pictures/island.png" --output pictures/
expect "--explore" 1 1.2 8 20 --exp
expect "1920x1080" --size 19
expect "" --f ""
expect "1 2 3 4" --f "x^2" ""

zsh_options=$(grep -oE "^ +'(\([^)]*\))?\*?--[a-z0-9-]+" "$src/packaging/whorlmap.zsh" | grep -oE -- '--[a-z0-9-]+' | sort -u)
[ "$zsh_options" = "$help_options" ] ||
    fail "zsh completes other options than --help lists: $(diff <(echo "$zsh_options") <(echo "$help_options") | grep '^[<>]' | tr '\n' ' ')"
if command -v zsh >/dev/null 2>&1; then
    zsh -n "$src/packaging/whorlmap.zsh" || fail "the zsh completion does not parse"
fi

if [ "$failures" -eq 0 ]; then
    echo "completions: 1 passed, 0 failed"
    exit 0
fi
echo "completions: 0 passed, $failures failed"
exit 1
