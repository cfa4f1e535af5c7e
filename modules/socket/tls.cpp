// TLS on stream sockets over OpenSSL 3: a context and a session per record,
// clients that verify their server against the default trust store and its
// name, and server handshakes that run on the connection's first use, each
// within a time limit. Nothing here touches the engine; the calls run with
// the request suspended.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/net/net.h"
#include "socket_module.h"
#include "ssl_library.h"
#include "trust_store.h"

namespace socket_module {

namespace {

// A client that sends nothing, or its hello a byte at a time, must not hold
// its connection's thread for ever.
const int64_t kServerHandshakeMs = 10000;
const int kSubjectBuffer = 256;
// A server without sslCiphers: TLS 1.2 with forward-secret (ECDHE) suites,
// the authenticated-encryption ones first, and TLS 1.3.
const char kServerCiphers[] = "ECDHE+AESGCM:ECDHE+CHACHA20:ECDHE+AES:!aNULL";
const char kTimedOut[] = "handshake timed out";

std::mutex sslContextMutex;
std::once_flag libraryStart;

// Only where a context or a session exists, which startLibrary made.
const SslLibrary &ssl() { return *sslLibrary(); }

// libssl opened and started. The generator seeds itself from the system;
// nothing guessable is mixed in, and no set-up goes on while it is not
// seeded.
bool startLibrary() {
    if (!sslLibrary()) return false;
    std::call_once(libraryStart, [] {
        ssl().OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    });
    return RAND_status() == 1;
}

// A signal (a child's end) interrupts a blocking read or write, which the
// library reports as "retry"; on a blocking socket the call is made again.
template <typename Call>
int retryInterrupted(SSL *session, Call call) {
    for (;;) {
        errno = 0;
        int rc = call();
        int cause = errno;
        if (rc > 0 || cause != EINTR) return rc;
        int error = ssl().SSL_get_error(session, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_SYSCALL) return rc;
    }
}

TlsOutcome failed(TlsFailure failure, const std::string &error) {
    TlsOutcome outcome;
    outcome.failure = failure;
    outcome.libraryError = error;
    return outcome;
}

TlsOutcome failed(TlsFailure failure) { return failed(failure, oldestError()); }

// The handshake in non-blocking steps until it ends or the deadline passes,
// whatever the peer sends meanwhile: the last step's result (1: done).
int handshakeBy(SSL *session, int fd, int64_t deadline, bool *timedOut) {
    *timedOut = false;
    // SSL_get_error reads the thread's queue: earlier errors would mislead it.
    ERR_clear_error();
    if (net::setNonBlocking(fd, true) < 0) return -1;
    int rc;
    for (;;) {
        rc = ssl().SSL_do_handshake(session);
        if (rc == 1) break;
        int error = ssl().SSL_get_error(session, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
        int64_t left = deadline - steadyMs();
        int ready = left > 0 ? net::waitReady(fd, error == SSL_ERROR_WANT_WRITE, left) : 0;
        *timedOut = ready == 0;
        if (ready <= 0) break;
    }
    net::setNonBlocking(fd, false);
    return rc;
}

// Why a handshake failed, in words that tell a time-out, a refused
// certificate (expired, for another host, of an unknown issuer) and a
// closed connection apart; cause is the errno the step left.
std::string handshakeError(SSL *session, bool timedOut, int cause) {
    if (timedOut || (ERR_peek_error() == 0 && (cause == EAGAIN || cause == EWOULDBLOCK))) {
        ERR_clear_error();
        return kTimedOut;
    }
    long verified = ssl().SSL_get_verify_result(session);
    if (verified != X509_V_OK) {
        std::string error = oldestError();
        return error + " (" + X509_verify_cert_error_string(verified) + ")";
    }
    if (ERR_peek_error() != 0) return oldestError();
    return cause ? std::strerror(cause) : "connection closed by the peer";
}

const SSL_METHOD *methodOf(int32_t sslMethod) {
    if (sslMethod == 1) return ssl().TLS_server_method();
    if (sslMethod == 2) return ssl().TLS_client_method();
    return ssl().TLS_method();
}

// The server's floor and suites, chosen in its own order; a client keeps
// the library's defaults, so that it still reaches the older network
// cards, unless the script gives a cipher list.
bool restrictContext(SSL_CTX *context, const std::string &sslCiphers, bool server) {
    if (!server) return sslCiphers.empty() || ssl().SSL_CTX_set_cipher_list(context, sslCiphers.c_str()) == 1;
    ssl().SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE);
    // SSL_CTX_set_min_proto_version, spelled out: the macro would call the
    // unlinked SSL_CTX_ctrl by name.
    return ssl().SSL_CTX_ctrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr) == 1 &&
           ssl().SSL_CTX_set_cipher_list(context, sslCiphers.empty() ? kServerCiphers : sslCiphers.c_str()) == 1;
}

// A new context in place of the record's earlier one; sessions made from
// that one keep it alive through their own reference.
bool createContext(SocketRecord &record, bool server) {
    if (!startLibrary()) return false;
    std::lock_guard<std::mutex> hold(sslContextMutex);
    ssl().SSL_CTX_free(record.tlsContext);
    record.tlsContext = ssl().SSL_CTX_new(methodOf(record.sslMethod));
    if (!record.tlsContext) return false;
    if (!restrictContext(record.tlsContext, record.sslCiphers, server)) {
        ssl().SSL_CTX_free(record.tlsContext);
        record.tlsContext = nullptr;
        return false;
    }
    ssl().SSL_CTX_set_default_passwd_cb(record.tlsContext, refusePassphrase);
    return true;
}

bool loadCredentials(SSL_CTX *context, const TlsCredentials &credentials) {
    return ssl().SSL_CTX_use_certificate_chain_file(context, credentials.cert.c_str()) >= 1 &&
           ssl().SSL_CTX_use_PrivateKey_file(context, credentials.key.c_str(), SSL_FILETYPE_PEM) >= 1 &&
           ssl().SSL_CTX_check_private_key(context) != 0;
}

// A fresh session on the current context, so that a second set-up really
// uses its new certificate and verification settings.
bool renewSession(SocketRecord &record) {
    SSL *session = ssl().SSL_new(record.tlsContext);
    if (!session) return false;
    ssl().SSL_free(record.tlsSession);
    record.tlsSession = session;
    return true;
}

// A dotted address is matched against the certificate's IP entries; a
// name against its DNS names, and it goes out as SNI.
bool expectPeerName(SSL *session, const std::string &name) {
    uint32_t address = 0;
    if (name.empty()) return false;
    if (net::parseAddress(name.c_str(), &address))
        return X509_VERIFY_PARAM_set1_ip_asc(ssl().SSL_get0_param(session), name.c_str()) == 1;
    ssl().SSL_set_hostflags(session, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // SSL_set_tlsext_host_name, spelled out likewise.
    void *serverName = const_cast<char *>(name.c_str());
    return ssl().SSL_set1_host(session, name.c_str()) == 1 &&
           ssl().SSL_ctrl(session, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, serverName) == 1;
}

bool exportPeerCertificate(SSL *session, TlsOutcome *outcome) {
    X509 *certificate = ssl().SSL_get1_peer_certificate(session);
    if (!certificate) return false;
    char subject[kSubjectBuffer];
    X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
    outcome->peerSubject = subject;
    BIO *pem = BIO_new(BIO_s_mem());
    bool written = pem && PEM_write_bio_X509(pem, certificate) == 1;
    if (written) outcome->peerPem = memoryText(pem);
    BIO_free(pem);
    X509_free(certificate);
    return written;
}

}  // namespace

int refusePassphrase(char *, int, int, void *) { return 0; }

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string oldestError() {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

std::string memoryText(BIO *bio) {
    char *data = nullptr;
    long length = bio ? BIO_get_mem_data(bio, &data) : 0;
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

SocketRecord::~SocketRecord() {
    if (tlsSession) ssl().SSL_free(tlsSession);
    if (tlsContext) ssl().SSL_CTX_free(tlsContext);
}

TlsOutcome tlsPrepareServer(SocketRecord &record, const TlsCredentials &credentials) {
    ERR_clear_error();
    if (!createContext(record, true)) return failed(TlsFailure::context);
    if (!loadCredentials(record.tlsContext, credentials)) return failed(TlsFailure::serverCredentials);
    return TlsOutcome();
}

TlsOutcome tlsPrepareClient(SocketRecord &record, const TlsCredentials &credentials) {
    ERR_clear_error();
    if (!createContext(record, false)) return failed(TlsFailure::context);
    ssl().SSL_CTX_set_verify(record.tlsContext, SSL_VERIFY_PEER, nullptr);
    X509_STORE *trusted = trustStore();
    if (!trusted) return failed(TlsFailure::context);
    ssl().SSL_CTX_set_cert_store(record.tlsContext, trusted);
    if (credentials.given && !loadCredentials(record.tlsContext, credentials))
        return failed(TlsFailure::clientCredentials);
    if (!renewSession(record)) return failed(TlsFailure::session);
    ssl().SSL_set_connect_state(record.tlsSession);
    return TlsOutcome();
}

TlsOutcome tlsHandshakeClient(SocketRecord &record, int fd, const std::string &peerName, int64_t deadline) {
    ERR_clear_error();
    SSL *session = record.tlsSession;
    if (!expectPeerName(session, peerName) || ssl().SSL_set_fd(session, fd) < 1) return failed(TlsFailure::attach);
    errno = 0;
    bool timedOut = false;
    int rc = deadline > 0 ? handshakeBy(session, fd, deadline, &timedOut)
                          : retryInterrupted(session, [session] { return ssl().SSL_connect(session); });
    int cause = errno;
    if (rc < 1) return failed(TlsFailure::handshake, handshakeError(session, timedOut, cause));
    TlsOutcome outcome;
    if (!exportPeerCertificate(session, &outcome)) return failed(TlsFailure::peerCertificate);
    return outcome;
}

// The session only: its handshake runs on the connection's first read or
// write, on the thread that serves it, so that no client's handshake holds
// up the accepting thread or another client.
void tlsAccept(const SocketRecord &listener, SocketRecord &accepted) {
    if (!listener.tlsContext) return;
    SSL *session = ssl().SSL_new(listener.tlsContext);
    if (!session) return;
    if (ssl().SSL_set_fd(session, accepted.fd) != 1) {
        ssl().SSL_free(session);
        ERR_clear_error();
        return;
    }
    ssl().SSL_set_accept_state(session);
    accepted.tlsSession = session;
    accepted.handshakeDeadline = steadyMs() + kServerHandshakeMs;
}

namespace {

// A failed handshake is not reported: the session is dropped, so that the
// connection's reads give nothing and its writes fail at once instead of
// resuming the handshake without a time limit.
bool tlsReady(SocketRecord &record) {
    SSL *session = record.tlsSession;
    if (!session) return false;
    if (ssl().SSL_is_init_finished(session)) return true;
    bool timedOut = false;
    if (handshakeBy(session, ssl().SSL_get_fd(session), record.handshakeDeadline, &timedOut) == 1) return true;
    ERR_clear_error();
    ssl().SSL_free(session);
    record.tlsSession = nullptr;
    return false;
}

}  // namespace

ssize_t tlsWrite(SocketRecord &record, const char *data, size_t length) {
    if (!tlsReady(record)) return -1;
    if (length == 0) return 0;
    SSL *session = record.tlsSession;
    int size = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    int sent = retryInterrupted(session, [session, data, size] { return ssl().SSL_write(session, data, size); });
    ERR_clear_error();
    return sent;
}

ssize_t tlsRead(SocketRecord &record, char *buffer, size_t size) {
    if (!tlsReady(record)) return -1;
    SSL *session = record.tlsSession;
    int wanted = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    int received =
        retryInterrupted(session, [session, buffer, wanted] { return ssl().SSL_read(session, buffer, wanted); });
    ERR_clear_error();
    return received;
}

void tlsCloseNotify(SocketRecord &record) {
    if (record.type != kTypeSsl || !record.tlsSession || !ssl().SSL_is_init_finished(record.tlsSession)) return;
    // A second call would wait for the peer's own notification.
    if (ssl().SSL_get_shutdown(record.tlsSession) & SSL_SENT_SHUTDOWN) return;
    ssl().SSL_shutdown(record.tlsSession);
    ERR_clear_error();
}

}  // namespace socket_module
