"""A network card gone wrong, for the scan tests: its identification over
TLS answers a head of about 1 MiB of folded header lines, and a name server
at the same address takes questions and never answers them.
    hostile_card.py <address> <certificate> <key>
"""
import socket
import ssl
import sys
import threading

address, certificate, key = sys.argv[1:4]
HEAD = b"HTTP/1.0 200 OK\r\nX-Fold: a\r\n" + b" b\r\n" * 262000 + b"\r\n"


def silent_name_server():
    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dns.bind((address, 53))
    while True:
        dns.recvfrom(4096)


def identification():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 443))
    listener.listen(16)
    print("ready", flush=True)
    while True:
        connection, _ = listener.accept()
        try:
            connection.settimeout(10)
            secure = context.wrap_socket(connection, server_side=True)
            secure.recv(65536)
            secure.sendall(HEAD)
            print("answered", flush=True)
        except (OSError, ssl.SSLError) as error:
            # The client stops reading once the head is too long.
            print("answered, then", error, flush=True)
        finally:
            connection.close()


threading.Thread(target=silent_name_server, daemon=True).start()
identification()
