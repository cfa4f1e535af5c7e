#!/bin/sh
# The agent with its HTTP server in "ssl" mode: the key and the self-signed
# certificate made on first start, the web UI served over TLS to a client
# that trusts that certificate alone (curl, and Chromium by the computer's
# own name), while hostile clients hold handshakes open; static-RSA suites
# refused.
#   agent_ssl_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"

port=$(free_port)
mkdir -p "$work/run/data"
printf '{"httpServers": {"http": {"port": %s, "mode": "ssl"}}}\n' "$port" > "$work/run/data/config.json"
cp "$exe" "$work/run/tarvo"
(cd "$work/run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!

wait_for "$work/run/data/server.pem" 10 'END CERTIFICATE' || fail "no certificate made within 10 s"
[ "$(stat -c %a "$work/run/data/server.key")" = 600 ] || fail "the key file is not 0600"
openssl x509 -in "$work/run/data/server.pem" -noout -text > "$work/cert.txt" 2>&1 || fail "the certificate does not parse"
grep -q 'sha512WithRSAEncryption' "$work/cert.txt" || fail "the certificate is not signed with SHA-512"
grep -q "Subject: CN = $(hostname), O = Tavex, OU = Tavex CA" "$work/cert.txt" || fail "subject: $(grep Subject: "$work/cert.txt")"
grep -q 'Version: 3' "$work/cert.txt" || fail "the certificate is not version 3"
grep -q "DNS:$(hostname), DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1" "$work/cert.txt" ||
    fail "names: $(grep -A1 'Alternative Name' "$work/cert.txt")"

# The certificate names the host, so the client asks for it at the loopback address.
name=$(hostname)
i=0
code=000
while [ $i -lt 50 ] && [ "$code" != 200 ]; do
    code=$(curl -s -o "$work/index.html" -w '%{http_code}' --cacert "$work/run/data/server.pem" \
        --resolve "$name:$port:127.0.0.1" "https://$name:$port/")
    sleep 0.2
    i=$((i + 1))
done
[ "$code" = 200 ] || fail "the web UI is not served over TLS (status $code)"
cmp -s "$work/index.html" "$top/package/ui/index.html" || grep -q '<html' "$work/index.html" || fail "not the web UI page"
curl -s -o /dev/null "http://127.0.0.1:$port/" && fail "plain HTTP is served on the ssl port"
curl -s -o /dev/null --resolve "$name:$port:127.0.0.1" "https://$name:$port/" && fail "a client without the certificate was served"
for host in 127.0.0.1 localhost; do
    code=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$work/run/data/server.pem" "https://$host:$port/")
    [ "$code" = 200 ] || fail "curl --cacert https://$host:$port/ gives $code"
done
status='{"cmd": "get", "dataSet": "devices/17C4846730/state/updated"}'
own=$(curl -s --cacert "$work/run/data/server.pem" --resolve "$name:$port:127.0.0.1" -H "Origin: https://$name:$port" \
    --data-binary "$status" "https://$name:$port/api/request")
echo "$own" | grep -q '[0-9]\{13\}' || fail "the API by the computer's own name: $own"

# Five silent clients and one trickling its ClientHello, each connecting
# again when dropped, for well past the 10 s handshake limit; meanwhile
# another client's requests are answered one after the other.
python3 "$top/tests/process/tls_hostile_clients.py" "$port" 25 > "$work/hostile.log" 2>&1 &
hostile=$!
wait_for "$work/hostile.log" 5 holding || fail "the hostile clients did not start"
: > "$work/times"
while ! grep -q done "$work/hostile.log"; do
    curl -s -o "$work/answer" -w '%{time_total}\n' --max-time 15 --cacert "$work/run/data/server.pem" \
        --data-binary "$status" "https://127.0.0.1:$port/api/request" >> "$work/times" || echo failed >> "$work/times"
    grep -q '[0-9]\{13\}' "$work/answer" || echo "unanswered" >> "$work/times"
    sleep 1
done
wait "$hostile"
requests=$(grep -c . "$work/times")
slowest=$(grep -v '[a-z]' "$work/times" | sort -n | tail -n 1)
echo "TLS requests beside the hostile clients: $requests, slowest ${slowest:-none} s"
grep -q '[a-z]' "$work/times" && fail "requests failed beside the hostile clients: $(tr '\n' ' ' < "$work/times")"
[ "$requests" -ge 10 ] || fail "only $requests requests in 25 s"
# Before, each silent client held every other one 10 s; the bound only has
# to tell that from a loaded machine.
awk -v s="${slowest:-99}" 'BEGIN { exit !(s < 3) }' || fail "a request took $slowest s beside the hostile clients"

# Static-RSA suites without forward secrecy are refused; ECDHE and TLS 1.3 connect.
for case in "-tls1_2 -cipher AES128-SHA:no" "-tls1_2 -cipher AES256-SHA256:no" \
    "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256:yes" "-tls1_3:yes"; do
    options=${case%:*}
    if openssl s_client -connect "127.0.0.1:$port" $options < /dev/null > "$work/s_client.log" 2>&1; then got=yes; else got=no; fi
    [ "$got" = "${case##*:}" ] || fail "s_client $options connected: $got"
done

# The web UI by the computer's own name in Chromium, the certificate trusted by its key.
if [ -x /usr/bin/chromium ] && command -v node >/dev/null && [ -d "$top/webui/node_modules/playwright-core" ]; then
    spki=$(openssl x509 -in "$work/run/data/server.pem" -pubkey -noout | openssl pkey -pubin -outform der |
        openssl dgst -sha256 -binary | base64)
    TARVO_SCREENSHOTS="$(dirname "$exe")/webui-screenshots" node "$top/tests/process/tls_browser.mjs" \
        "https://$name:$port/" "$name" "$spki" > "$work/browser.log" 2>&1
    grep -q "browser: all checks passed" "$work/browser.log" || fail "the web UI over TLS: $(cat "$work/browser.log")"
    grep -q '"shutdownDuration": *120' "$work/run/data/config.json" || fail "the setting changed in the browser: $(cat "$work/run/data/config.json")"
else
    echo "SKIP the web UI in Chromium: no Chromium or no web UI tools"
fi

kill -TERM "$agent"
wait "$agent"
agent=
[ "$failures" -eq 0 ] && echo "all checks passed"
