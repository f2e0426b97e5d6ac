#!/bin/sh
# Two builds of the program must draw the same pictures, byte for byte:
#   tests/system/same_pictures.sh REFERENCE_BINARY OTHER_BINARY
# Used for the clang and libc++ build against the GCC and libstdc++ one.
# A recipe is split at blanks, so its formulas have none (and no * or ?,
# which the shell would expand).
set -u
reference="$1"
other="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
passed=0
failed=0
while read -r recipe; do
    [ -n "$recipe" ] || continue
    # shellcheck disable=SC2086
    "$reference" $recipe --quiet --output "$dir/reference.png" &&
        "$other" $recipe --quiet --output "$dir/other.png" &&
        cmp -s "$dir/reference.png" "$dir/other.png"
    if [ $? -eq 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "not the same picture: whorlmap $recipe"
    fi
done <<'RECIPES'
1 1.2 8 20 --sweeps 20000
2 0.8 3 17 --sweeps 20000
3 1.3 8 24 --size 333x217
4 2.6 6 32 --sweeps 5000
1 1e63 8 20 --sweeps 2000
1 1.2 8 20 --sweeps 20000 --f sqrt(abs(x))
2 0.8 3 17 --sweeps 20000 --f exp(log(abs(x))/11)
1 0.3 1.5 30 --f x^2 --size 333x217
3 1.3 8 24 --f sin(x)-x^3/9+max(x,floor(x/2))^-2 --sweeps 20000
--seed 2026
--seed 7 --size 101x77
--seed 18446744073709551615 --size 640x350
1 1.2 8 100 --sweeps 5000 --render density
2 0.8 3 300 --size 1200x900 --sweeps 2000 --render density --colours magma --supersample 3 --depth 16
3 1.3 8 24 --sweeps 5000 --render density --colours twilight --gamma 1.7 --brightness 1.5 --background #102030
RECIPES
echo "pictures: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
