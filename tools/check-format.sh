#!/usr/bin/env bash
# Checks that the tracked sources keep the house format: C++ as .clang-format lays it
# out, forms (.ui) in Qt Designer's own layout. Lists what differs and fails; to mend,
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i; tools/uiformat.py $(git ls-files '*.ui')
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
if ! command -v clang-format > /dev/null; then
    echo "clang-format is missing (tools/deps.sh installs it)" >&2
    exit 1
fi
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 -r -n 100 -P "$(nproc)" clang-format --dry-run -Werror; then
    echo "Sources above are not in the house format (run clang-format -i on them)" >&2
    status=1
fi
git ls-files -z '*.ui' | xargs -0 -r python3 tools/uiformat.py --check || status=1
exit $status
