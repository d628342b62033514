#!/usr/bin/env bash
# Layers depend only downward, and a library's private headers stay its own:
#  - nothing under platform/ includes a header of Common/, a program or a module,
#    nor links their libraries;
#  - a header in some folder's private/ is included only from inside that folder,
#    or from a fuzz target (fuzz/), which feeds a library's private parser as the
#    library's own tests do.
# Prints each breach; exits 1 when there is one.
set -uo pipefail
ROOT="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$ROOT"
status=0

upper_headers=$(find Common LumTV KavroTVBarrageTool modules -name '*.h' -not -path '*/tests/*' -printf '%f\n' | sort -u)
platform_headers=$(find platform tests -name '*.h' -printf '%f\n' | sort -u)
upper_only=$(comm -23 <(echo "$upper_headers") <(echo "$platform_headers"))
# One search for them all (CI runs this check under load); only a breach names its header.
any="#include \"([^\"]*/)?($(sed 's/\./\\./g' <<<"$upper_only" | paste -sd'|'))\""
grep -rqs --include='*.cpp' --include='*.h' -E "$any" platform || upper_only=""
for name in $upper_only; do
    if grep -rn --include='*.cpp' --include='*.h' -E "#include \"([^\"]*/)?${name//./\\.}\"" platform; then
        echo "  ^ platform/ includes ${name}, a header of a layer above it"
        status=1
    fi
done
if grep -rn --include='*.cpp' --include='*.h' -E '#include "(Common|LumTV|KavroTVBarrageTool|KavroLive|Updater|modules)/' platform; then
    echo "  ^ platform/ includes a file of a layer above it"
    status=1
fi
if grep -rn -E 'kavro_(common|lumtv|barrage|obs)' platform --include=CMakeLists.txt; then
    echo "  ^ a platform library links a library above it"
    status=1
fi

# Every file in a private/ folder, listed once, in the order find walks the tree.
mapfile -t private_files < <(find . -path './build*' -prune -o -path '*/private/*' -type f -print)
while IFS= read -r hit; do
    file=${hit%%:*}
    [[ "${hit#*:}" =~ \#include\ \"([^\"]*private/[^\"]*)\" ]] && header=${BASH_REMATCH[1]}
    owner=""
    for f in "${private_files[@]}"; do
        [[ "$f" == */"$header" ]] && { owner=${f%/*}; break; }
    done
    owner=${owner#./}
    owner=${owner%/private}
    case "$file" in
        "$owner"/* | fuzz/*) ;;
        *) echo "$hit"; echo "  ^ includes a private header of $owner"; status=1 ;;
    esac
done < <(grep -rn --include='*.cpp' --include='*.h' -E '#include "[^"]*private/' . --exclude-dir='build*' | sed 's|^\./||')

exit $status
