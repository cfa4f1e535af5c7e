#!/bin/sh
# Requests per second of the embedded HTTP server on loopback, for a small
# static file and for a script handler, with 1, 8 and 64 concurrent clients.
#   tools/http_benchmark.sh [bare tarvo] [seconds per run]
# Needs wrk (Debian package "wrk").
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$top/build/bare/tarvo}
seconds=${2:-5}
port=${TARVO_BENCH_PORT:-18479}
command -v wrk >/dev/null || { echo "http_benchmark.sh: wrk is missing (apt-get install wrk)" >&2; exit 1; }
work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "$exe" "$work/tarvo"
cp -R "$top/package/." "$work/"
mkdir -p "$work/bench"
printf '<html><body>small static file</body></html>\n' > "$work/bench/index.html"
cat > "$work/bench/handler.js" <<'JS'
HttpServer.loadModule(function (request, response) {
    return { type: 'json', content: '{"ok":true}' };
});
JS
cat > "$work/scripts/startup.js" <<JS
include('scripts/libs/utils.js');
include('scripts/libs/logger.js');
include('scripts/libs/core/file.js');
include('scripts/libs/http_server.js');
new HttpServer({ alias: 'bench', port: $port, fromAddress: '127.0.0.1',
    accessList: { '/handler': { script: 'bench/handler.js', method: 'POST' } } }).run();
JS
(cd "$work" && exec ./tarvo) &
server=$!
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/index.html" && break
    sleep 0.1
done
printf '%-16s %8s %14s\n' target clients requests/s
for path in /index.html /handler; do
    for clients in 1 8 64; do
        threads=$clients
        [ "$threads" -gt 4 ] && threads=4
        rate=$(wrk -t"$threads" -c"$clients" -d"${seconds}s" "http://127.0.0.1:$port$path" |
            awk '/^Requests\/sec:/ {print $2}')
        printf '%-16s %8s %14s\n' "$path" "$clients" "${rate:-failed}"
    done
done
