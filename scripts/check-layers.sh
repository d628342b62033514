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
for name in $(comm -23 <(echo "$upper_headers") <(echo "$platform_headers")); do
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

while IFS= read -r hit; do
    file=${hit%%:*}
    header=$(sed -E 's/.*#include "([^"]*private\/[^"]*)".*/\1/' <<<"${hit#*:}")
    owner=$(find . -path "*/${header}" -not -path './build*' -printf '%h\n' | head -n1)
    owner=${owner#./}
    owner=${owner%/private}
    case "$file" in
        "$owner"/* | fuzz/*) ;;
        *) echo "$hit"; echo "  ^ includes a private header of $owner"; status=1 ;;
    esac
done < <(grep -rn --include='*.cpp' --include='*.h' -E '#include "[^"]*private/' . --exclude-dir='build*' | sed 's|^\./||')

exit $status
