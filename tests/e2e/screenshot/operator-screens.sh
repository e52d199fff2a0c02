#!/usr/bin/env bash
# Takes pictures of the page windows of the real program under Xvfb: the player list, the
# folders, the four tabs of a player's settings, the general settings and the black list (with
# its confirmation), each at its own window size, then the black list and the settings narrower
# than their layouts' breakpoints, over a settings document with two players.
#
#   tests/e2e/screenshot/operator-screens.sh [OUT_DIR]      (after: cmake --build --preset test)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=$(realpath -m "${1:-$root/build/test/screenshots}")
build=$root/build/test
export VELMAR_E2E_BINARY=${VELMAR_E2E_BINARY:-$build/tests/e2e/velmar-player-e2e}
export VELMAR_TEST_PCM_PLUGIN=${VELMAR_TEST_PCM_PLUGIN:-$build/tests/audio/libasound_module_pcm_velmar_test.so}
export WEBKIT_WEBDRIVER=${WEBKIT_WEBDRIVER:-$(command -v WebKitWebDriver || echo /usr/libexec/webkit2gtk-4.1/WebKitWebDriver)}

[ -x "$VELMAR_E2E_BINARY" ] || { echo "no program at $VELMAR_E2E_BINARY: build the test preset first" >&2; exit 1; }
mkdir -p "$out"
export TZ=${TZ:-Europe/Istanbul}
xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/tests/e2e/screenshot/operator-screens.mjs" "$out"
