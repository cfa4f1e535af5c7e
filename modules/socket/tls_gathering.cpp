// The server side of TLS for gathered connections: each handshake and each
// read runs in steps that never wait, beside every other connection, so
// that a TLS client holds no thread until its request is whole.
#include <cerrno>
#include <climits>
#include <openssl/err.h>

#include "platform/net/connection_layer.h"
#include "socket_module.h"
#include "ssl_library.h"

namespace socket_module {

namespace {

const SslLibrary &ssl() { return *sslLibrary(); }

// -1 when the step only waits for the connection (wantWrite: to write), 0
// when it failed; the thread's error queue is left empty.
int stepResult(SSL *session, int rc, bool *wantWrite) {
    int error = ssl().SSL_get_error(session, rc);
    *wantWrite = error == SSL_ERROR_WANT_WRITE;
    bool waits = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ||
                 (error == SSL_ERROR_SYSCALL && errno == EINTR);
    ERR_clear_error();
    return waits ? -1 : 0;
}

class TlsServerLayer : public net::ConnectionLayer {
public:
    // The sessions are made from the listening socket's context, which
    // each of them holds on to; the layer holds it as well.
    explicit TlsServerLayer(SSL_CTX *context) : context_(context) { ssl().SSL_CTX_up_ref(context_); }
    ~TlsServerLayer() override { ssl().SSL_CTX_free(context_); }

    void *open(int fd) override {
        SSL *session = ssl().SSL_new(context_);
        if (session && ssl().SSL_set_fd(session, fd) == 1) {
            ssl().SSL_set_accept_state(session);
            return session;
        }
        ssl().SSL_free(session);
        ERR_clear_error();
        return nullptr;
    }

    int handshake(void *state, bool *wantWrite) override {
        SSL *session = static_cast<SSL *>(state);
        ERR_clear_error();
        int rc = ssl().SSL_do_handshake(session);
        if (rc == 1) {
            *wantWrite = false;
            return 1;
        }
        return stepResult(session, rc, wantWrite) < 0 ? 0 : -1;
    }

    ssize_t read(void *state, char *buffer, size_t size, bool *wantWrite) override {
        SSL *session = static_cast<SSL *>(state);
        ERR_clear_error();
        int rc = ssl().SSL_read(session, buffer, size > INT_MAX ? INT_MAX : static_cast<int>(size));
        if (rc > 0) {
            *wantWrite = false;
            return rc;
        }
        return stepResult(session, rc, wantWrite);
    }

    void writeAndEnd(void *state, const char *data, size_t length) override {
        SSL *session = static_cast<SSL *>(state);
        ssl().SSL_write(session, data, length > INT_MAX ? INT_MAX : static_cast<int>(length));
        ssl().SSL_shutdown(session);
        ERR_clear_error();
    }

    void release(void *state) override { ssl().SSL_free(static_cast<SSL *>(state)); }

private:
    SSL_CTX *context_;
};

}  // namespace

net::ConnectionLayer *tlsServerLayer(const SocketRecord &listener) {
    return listener.tlsContext ? new TlsServerLayer(listener.tlsContext) : nullptr;
}

}  // namespace socket_module
