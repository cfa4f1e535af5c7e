// TLS on stream sockets over OpenSSL 3: a context and a session per record,
// clients that verify their server against the default trust store and its
// name, and a server handshake with a time limit. Nothing here touches the
// engine; the calls run with the request suspended.
#include <cerrno>
#include <climits>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/net/net.h"
#include "socket_module.h"

namespace socketmodule {

namespace {

// A client that connects and sends nothing must not hold accept for ever.
const int64_t kServerHandshakeMs = 10000;
const int kSubjectBuffer = 256;

std::mutex sslContextMutex;
std::once_flag libraryStart;

// The generator seeds itself from the system; nothing guessable is mixed
// in, and no set-up goes on while it is not seeded.
bool startLibrary() {
    std::call_once(libraryStart, [] {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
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
        int error = SSL_get_error(session, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_SYSCALL) return rc;
    }
}

TlsOutcome failed(TlsFailure failure) {
    TlsOutcome outcome;
    outcome.failure = failure;
    outcome.libraryError = oldestError();
    return outcome;
}

const SSL_METHOD *methodOf(int32_t sslMethod) {
    if (sslMethod == 1) return TLS_server_method();
    if (sslMethod == 2) return TLS_client_method();
    return TLS_method();
}

// A new context in place of the record's earlier one; sessions made from
// that one keep it alive through their own reference.
bool createContext(SocketRecord &record) {
    if (!startLibrary()) return false;
    std::lock_guard<std::mutex> hold(sslContextMutex);
    SSL_CTX_free(record.tlsContext);
    record.tlsContext = SSL_CTX_new(methodOf(record.sslMethod));
    if (!record.tlsContext) return false;
    if (!record.sslCiphers.empty() && SSL_CTX_set_cipher_list(record.tlsContext, record.sslCiphers.c_str()) != 1) {
        SSL_CTX_free(record.tlsContext);
        record.tlsContext = nullptr;
        return false;
    }
    SSL_CTX_set_default_passwd_cb(record.tlsContext, refusePassphrase);
    return true;
}

bool loadCredentials(SSL_CTX *context, const TlsCredentials &credentials) {
    return SSL_CTX_use_certificate_chain_file(context, credentials.cert.c_str()) >= 1 &&
           SSL_CTX_use_PrivateKey_file(context, credentials.key.c_str(), SSL_FILETYPE_PEM) >= 1 &&
           SSL_CTX_check_private_key(context) != 0;
}

// A fresh session on the current context, so that a second set-up really
// uses its new certificate and verification settings.
bool renewSession(SocketRecord &record) {
    SSL *session = SSL_new(record.tlsContext);
    if (!session) return false;
    SSL_free(record.tlsSession);
    record.tlsSession = session;
    return true;
}

// A dotted address is matched against the certificate's IP entries; a
// name against its DNS names, and it goes out as SNI.
bool expectPeerName(SSL *session, const std::string &name) {
    uint32_t address = 0;
    if (name.empty()) return false;
    if (net::parseAddress(name.c_str(), &address))
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), name.c_str()) == 1;
    SSL_set_hostflags(session, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set1_host(session, name.c_str()) == 1 && SSL_set_tlsext_host_name(session, name.c_str()) == 1;
}

bool exportPeerCertificate(SSL *session, TlsOutcome *outcome) {
    X509 *certificate = SSL_get1_peer_certificate(session);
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
    SSL_free(tlsSession);
    SSL_CTX_free(tlsContext);
}

TlsOutcome tlsPrepareServer(SocketRecord &record, const TlsCredentials &credentials) {
    ERR_clear_error();
    if (!createContext(record)) return failed(TlsFailure::context);
    if (!loadCredentials(record.tlsContext, credentials)) return failed(TlsFailure::serverCredentials);
    return TlsOutcome();
}

TlsOutcome tlsPrepareClient(SocketRecord &record, const TlsCredentials &credentials) {
    ERR_clear_error();
    if (!createContext(record)) return failed(TlsFailure::context);
    SSL_CTX_set_verify(record.tlsContext, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(record.tlsContext) != 1) return failed(TlsFailure::context);
    if (credentials.given && !loadCredentials(record.tlsContext, credentials))
        return failed(TlsFailure::clientCredentials);
    if (!renewSession(record)) return failed(TlsFailure::session);
    SSL_set_connect_state(record.tlsSession);
    return TlsOutcome();
}

TlsOutcome tlsHandshakeClient(SocketRecord &record, int fd, const std::string &peerName) {
    ERR_clear_error();
    SSL *session = record.tlsSession;
    if (!expectPeerName(session, peerName) || SSL_set_fd(session, fd) < 1) return failed(TlsFailure::attach);
    if (retryInterrupted(session, [session] { return SSL_connect(session); }) < 1) return failed(TlsFailure::handshake);
    TlsOutcome outcome;
    if (!exportPeerCertificate(session, &outcome)) return failed(TlsFailure::peerCertificate);
    return outcome;
}

// A failed handshake is not reported: the session is dropped, so that the
// connection's reads give nothing and its writes fail at once instead of
// resuming the handshake without a time limit.
void tlsAccept(const SocketRecord &listener, SocketRecord &accepted) {
    if (!listener.tlsContext) return;
    SSL *session = SSL_new(listener.tlsContext);
    if (!session) return;
    net::setTimeouts(accepted.fd, kServerHandshakeMs);
    bool done = SSL_set_fd(session, accepted.fd) == 1 &&
                retryInterrupted(session, [session] { return SSL_accept(session); }) == 1;
    net::setTimeouts(accepted.fd, 0);
    ERR_clear_error();
    if (done) accepted.tlsSession = session;
    else SSL_free(session);
}

ssize_t tlsWrite(SocketRecord &record, const char *data, size_t length) {
    if (!record.tlsSession) return -1;
    if (length == 0) return 0;
    SSL *session = record.tlsSession;
    int size = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    int sent = retryInterrupted(session, [session, data, size] { return SSL_write(session, data, size); });
    ERR_clear_error();
    return sent;
}

ssize_t tlsRead(SocketRecord &record, char *buffer, size_t size) {
    if (!record.tlsSession) return -1;
    SSL *session = record.tlsSession;
    int wanted = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    int received = retryInterrupted(session, [session, buffer, wanted] { return SSL_read(session, buffer, wanted); });
    ERR_clear_error();
    return received;
}

void tlsCloseNotify(SocketRecord &record) {
    if (record.type != kTypeSsl || !record.tlsSession || !SSL_is_init_finished(record.tlsSession)) return;
    SSL_shutdown(record.tlsSession);
    ERR_clear_error();
}

}  // namespace socketmodule
