#!/bin/sh
# Builds, tests and runs the system on Debian, installing what is missing.
#   tools/dev.sh build   install the build dependencies and build into build/
#   tools/dev.sh test    build, then run every test (native, script, process,
#                        web UI, and the sanitizer builds build-asan/, build-tsan/)
#   tools/dev.sh run     build, then run the agent with the simulated UPS
# TARVO_WERROR=ON turns compiler warnings into errors (CI sets it).
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
jobs=$(nproc 2>/dev/null || echo 2)
werror=${TARVO_WERROR:-OFF}

# Debian packages the build and the tests need.
PACKAGES="build-essential cmake ninja-build pkg-config duktape-dev libssl-dev zlib1g-dev libpng-dev
  libusb-1.0-0-dev libmosquitto-dev libgtest-dev libgmock-dev
  curl iproute2 wrk chromium"
# The service tests verify units offline; the load-guard test needs a system GTK.
PACKAGES="$PACKAGES systemd libgtk-3-0"
# The MQTT tests run a local broker.
PACKAGES="$PACKAGES mosquitto"
# The clock-step test shifts the agent's wall clock with libfaketime.
PACKAGES="$PACKAGES faketime"
# Japanese labels render in the browser tests' screenshots.
PACKAGES="$PACKAGES fonts-ipafont-gothic"
# Widget: libpng, cairo and pango are linked; GTK and libnotify headers only (opened on demand).
PACKAGES="$PACKAGES libcairo2-dev libpango1.0-dev libgtk-3-dev libnotify-dev"
# WebView: WebKitGTK headers only (opened on demand).
PACKAGES="$PACKAGES libwebkit2gtk-4.1-dev"
# The desktop test under a virtual display with a tray and a notification daemon.
PACKAGES="$PACKAGES xvfb trayer dunst xdotool dbus x11-apps x11-utils imagemagick libnotify-bin"
# The installer's wizard test under a window manager.
PACKAGES="$PACKAGES openbox"
# Node.js builds the web UI; Debian's is installed only where there is none.
command -v node >/dev/null 2>&1 || PACKAGES="$PACKAGES nodejs npm"

install_missing() {
    # One query for all of them: "ii <name>" for each installed one.
    installed=" $(dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' $PACKAGES 2>/dev/null | sed -n 's/^ii *//p' | tr '\n' ' ')"
    missing=""
    for p in $PACKAGES; do
        case "$installed" in
            *" $p "*) ;;
            *) missing="$missing $p" ;;
        esac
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

# The web UI's npm packages (its tools need Node.js 20.19 or later), installed
# again only when package-lock.json differs from the one last installed. The
# build (CMake) turns webui/ into package/ui/ when its sources changed.
install_webui_packages() {
    if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
        echo "tools/dev.sh: Node.js $(node --version) is too old to build the web UI; package/ui/ is left as it is" >&2
        return 0
    fi
    stamp="$top/webui/node_modules/.installed-lock.sha256"
    lock=$(sha256sum < "$top/webui/package-lock.json")
    [ "$(cat "$stamp" 2>/dev/null)" = "$lock" ] && return 0
    (cd "$top/webui" && npm ci --no-audit --no-fund)
    printf '%s\n' "$lock" > "$stamp"
}

# configure <build folder> [cmake option ...]: only a new folder or changed
# options pay for a configure run (the build re-runs CMake by itself when a
# CMakeLists.txt changes). A new folder gets Ninja, whose up-to-date check
# takes a fraction of make's.
configure() {
    dir=$1
    shift
    options="-DTARVO_TESTS=ON -DTARVO_WERROR=$werror $*"
    if [ -f "$dir/CMakeCache.txt" ]; then
        [ "$(cat "$dir/.dev-options" 2>/dev/null)" = "$options" ] && return 0
        cmake -S "$top" -B "$dir" $options >/dev/null
    else
        cmake -S "$top" -B "$dir" -G Ninja $options >/dev/null
    fi
    printf '%s\n' "$options" > "$dir/.dev-options"
}

prepare() {
    install_missing
    install_webui_packages
    configure "$build"
}

build() {
    prepare
    cmake --build "$build" -j "$jobs"
}

# The sanitizer builds run every native test and the script tests that use
# threads (ctest label "sanitized"); a report ends the process, failing its
# test. They build at low priority from the start, so that they fill what
# npm, the web UI's build and build/ leave of the CPU, and wait on marks of
# the main run before they package and before they test (beside the tests of
# build/ they took four times as long, and the run was no shorter).

# mark webui|tests run|skip: tells the waiting sanitizer runs to go on or to
# give up (written whole, never seen half-written).
mark() {
    echo "$2" > "$marks/$1.new"
    mv "$marks/$1.new" "$marks/$1"
}

# until_marked webui|tests: true once marked "run"; false once marked "skip",
# or when this script has ended without marking it.
until_marked() {
    while [ ! -e "$marks/$1" ]; do
        kill -0 $$ 2>/dev/null || return 1
        sleep 1
    done
    [ "$(cat "$marks/$1")" = run ]
}

# sanitized_build <folder> <target> ...: at low priority, the output in
# <folder>/build.log, shown when the build fails.
sanitized_build() {
    folder=$1
    shift
    if ! nice -n 15 cmake --build "$folder" -j "$jobs" --target "$@" >> "$folder/build.log" 2>&1; then
        cat "$folder/build.log"
        return 1
    fi
}

# sanitized_run <name> <sanitizers>: builds build-<name>/ (its code at once,
# its package once the web UI is built), then, once the tests of build/ are
# over, runs its sanitized tests on half the processors, the output in
# build-<name>/tests.log.
sanitized_run() {
    dir="$top/build-$1"
    configure "$dir" -DTARVO_WEBUI=OFF -DTARVO_SANITIZER="$2"
    : > "$dir/build.log"
    sanitized_build "$dir" native_tests || return 1
    until_marked webui || return 1
    sanitized_build "$dir" native_tests tarvo_packaged || return 1
    until_marked tests || return 1
    (cd "$dir" && ctest -L sanitized --output-on-failure -j $(( (jobs + 1) / 2 ))) > "$dir/tests.log" 2>&1
}

case "${1:-build}" in
    build) build ;;
    test)
        # Leaks end a sanitized test as other reports do; what lives as long
        # as the process by design is suppressed, each entry explained in its
        # file (quietly, as tests compare what a process prints).
        export UBSAN_OPTIONS=print_stacktrace=1 \
            LSAN_OPTIONS="suppressions=$top/tests/lsan.supp print_suppressions=0" \
            TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tests/tsan.supp"
        install_missing
        marks=$(mktemp -d)
        trap 'rm -rf "$marks"' EXIT
        sanitized_run asan address,undefined &
        asan=$!
        sanitized_run tsan thread &
        tsan=$!
        install_webui_packages
        configure "$build"
        # The web UI first: the sanitizer builds package package/ with it.
        cmake --build "$build" --target webui
        mark webui run
        failed=0
        if ! cmake --build "$build" -j "$jobs"; then
            mark tests skip
            wait
            exit 1
        fi
        (cd "$build" && ctest --output-on-failure -j "$jobs") || failed=1
        mark tests run
        for run in "asan:$asan" "tsan:$tsan"; do
            wait "${run#*:}" || failed=1
            echo "Sanitizer build build-${run%%:*}:"
            cat "$top/build-${run%%:*}/tests.log" 2>/dev/null
        done
        exit $failed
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
