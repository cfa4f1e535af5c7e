// The libssl functions the TLS layer calls, looked up when a socket first
// asks for TLS (see platform/library/on_demand.h): an agent that never
// speaks it maps none of libssl. libcrypto stays linked, as the digests
// need it from the start.
#pragma once

#include <openssl/ssl.h>

#include "platform/library/on_demand.h"

namespace socket_module {

#define SSL_LIBRARY_FUNCTIONS(F)                                                                                   \
    F(OPENSSL_init_ssl) F(TLS_method) F(TLS_client_method) F(TLS_server_method) F(SSL_CTX_new) F(SSL_CTX_free)     \
    F(SSL_CTX_ctrl) F(SSL_CTX_set_cipher_list) F(SSL_CTX_set_default_passwd_cb) F(SSL_CTX_set_verify)              \
    F(SSL_CTX_set_cert_store) F(SSL_CTX_set_options) F(SSL_CTX_use_certificate_chain_file)                         \
    F(SSL_CTX_use_PrivateKey_file) F(SSL_CTX_check_private_key) F(SSL_CTX_up_ref) F(SSL_new) F(SSL_free)           \
    F(SSL_ctrl) F(SSL_set_fd) F(SSL_get_fd) F(SSL_set_connect_state) F(SSL_set_accept_state) F(SSL_get0_param)     \
    F(SSL_set_hostflags) F(SSL_set1_host) F(SSL_connect) F(SSL_do_handshake) F(SSL_is_init_finished)               \
    F(SSL_get_error) F(SSL_get_verify_result) F(SSL_get1_peer_certificate) F(SSL_read) F(SSL_write)                \
    F(SSL_get_shutdown) F(SSL_shutdown)

struct SslLibrary {
    SSL_LIBRARY_FUNCTIONS(LIBRARY_FUNCTION_SLOT)
};

// Every function, found at the first call; null when libssl or one of them
// is missing, and then for good.
const SslLibrary *sslLibrary();

}  // namespace socket_module
