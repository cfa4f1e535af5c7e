#!/bin/sh
# The agent with its HTTP server in "ssl" mode: the key and the self-signed
# certificate made on first start, the web UI served over TLS to a client
# that trusts that certificate alone.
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

kill -TERM "$agent"
wait "$agent"
agent=
[ "$failures" -eq 0 ] && echo "all checks passed"
