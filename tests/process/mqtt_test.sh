#!/bin/sh
# The MQTT class against a local broker: a plain listener and a TLS one with
# a test CA, both on free loopback ports.
#   mqtt_test.sh <bare tarvo> <repository root>
set -u
. "$(dirname "$0")/common.sh"
if ! command -v mosquitto >/dev/null 2>&1 && [ ! -x /usr/sbin/mosquitto ]; then
    echo "FAIL mosquitto is not installed"
    exit 1
fi
PATH="$PATH:/usr/sbin"

ca="$work/ca"
mkdir -p "$ca"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Test CA" \
    -keyout "$ca/ca.key" -out "$ca/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$ca/server.key" -out "$ca/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost\n' > "$ca/ext.cnf"
openssl x509 -req -in "$ca/server.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial -days 2 \
    -extfile "$ca/ext.cnf" -out "$ca/server.pem" 2>/dev/null
chmod 644 "$ca/server.key"

port=$(free_port)
tls_port=$(free_port)
cat > "$work/mosquitto.conf" <<CONF
per_listener_settings false
# Started as root it would switch to its own user, who cannot read the work folder.
user $(id -un)
allow_anonymous true
listener $port 127.0.0.1
listener $tls_port 127.0.0.1
cafile $ca/ca.pem
certfile $ca/server.pem
keyfile $ca/server.key
CONF
mosquitto -c "$work/mosquitto.conf" > "$work/broker.log" 2>&1 &
broker=$!
trap 'kill $broker 2>/dev/null; cleanup' EXIT
wait_for "$work/broker.log" 10 " running$" || { cat "$work/broker.log"; fail "the broker did not start"; exit 1; }

MQTT_PORT=$port MQTT_TLS_PORT=$tls_port MQTT_CA="$ca/ca.pem" MQTT_PID=$broker \
    "$top/tests/scripts/run_script_tests.sh" "$exe" "$top" tests/broker/mqtt_test.js
