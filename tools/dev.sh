#!/bin/sh
# Builds, tests and runs the system on Debian, installing what is missing.
#   tools/dev.sh build   install the build dependencies and build into build/
#   tools/dev.sh test    build, then run every test (native, script, sanitizer)
#   tools/dev.sh run     build, then run the agent with the simulated UPS
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
jobs=$(nproc 2>/dev/null || echo 2)

# Debian packages the build and the tests need.
PACKAGES="build-essential cmake pkg-config duktape-dev libssl-dev zlib1g-dev libpng-dev
  libusb-1.0-0-dev libmosquitto-dev libgtest-dev libgmock-dev
  curl iproute2 wrk chromium"
# The service tests verify units offline; the load-guard test needs a system GTK.
PACKAGES="$PACKAGES systemd libgtk-3-0"
# Widget: libpng, cairo and pango are linked; GTK and libnotify headers only (opened on demand).
PACKAGES="$PACKAGES libcairo2-dev libpango1.0-dev libgtk-3-dev libnotify-dev"
# WebView: WebKitGTK headers only (opened on demand).
PACKAGES="$PACKAGES libwebkit2gtk-4.1-dev"
# The desktop test under a virtual display with a tray and a notification daemon.
PACKAGES="$PACKAGES xvfb trayer dunst xdotool dbus x11-apps imagemagick libnotify-bin"
# Node.js builds the web UI; Debian's is installed only where there is none.
command -v node >/dev/null 2>&1 || PACKAGES="$PACKAGES nodejs npm"

install_missing() {
    missing=""
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    if [ -n "$missing" ]; then
        echo "Installing:$missing"
        if [ "$(id -u)" -ne 0 ]; then
            echo "tools/dev.sh: run as root to install$missing" >&2
            exit 1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
    fi
}

# The web UI, built into package/ui/ (its tools need Node.js 20.19 or later).
build_webui() {
    if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
        echo "tools/dev.sh: Node.js $(node --version) is too old to build the web UI; package/ui/ is left as it is" >&2
        return 0
    fi
    (cd "$top/webui" && npm ci --no-audit --no-fund && npm run build)
}

build() {
    install_missing
    build_webui
    cmake -S "$top" -B "$build" -DTARVO_TESTS=ON >/dev/null
    cmake --build "$build" -j "$jobs"
}

sanitized() {
    name=$1
    dir="$top/build-$name"
    cmake -S "$top" -B "$dir" -DTARVO_TESTS=ON -DTARVO_SANITIZER="$name" >/dev/null
    cmake --build "$dir" -j "$jobs" --target native_tests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ASAN_OPTIONS="detect_leaks=0" \
        "$dir/tests/native_tests" --gtest_filter="$SANITIZED_TESTS" --gtest_brief=1
}

# The tests that exercise threads and the engine's lock.
SANITIZED_TESTS="Engine.*:ExternalModule.*:HostApi*:Usb*"

case "${1:-build}" in
    build) build ;;
    test)
        build
        (cd "$build" && ctest --output-on-failure -j "$jobs")
        sanitized address
        sanitized thread
        ;;
    run)
        build
        exec "$top/tools/run_demo.sh"
        ;;
    *)
        echo "usage: tools/dev.sh build|test|run" >&2
        exit 2
        ;;
esac
