// The shared trust store of TLS clients (trust_store.cpp).
#pragma once

#include <openssl/x509_vfy.h>

namespace socket_module {

// The store, with a reference the caller owns (SSL_CTX_set_cert_store
// takes it over); read again first when the default file or folder has
// changed since it was read. Null when it cannot be read.
X509_STORE *trustStore();

}  // namespace socket_module
