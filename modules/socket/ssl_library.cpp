/*
 * Fills one process-wide table of libssl functions in a static initialiser, which runs once even
 * when threads race.
 */
#include "ssl_library.h"

#include "platform/library/on_demand.h"

namespace socket_module {

const SslLibrary *sslLibrary() {
    static SslLibrary found;
    static const bool complete = LIBRARY_FIND_ALL(SSL_LIBRARY_FUNCTIONS, library::OnDemand::ssl, found);
    return complete ? &found : nullptr;
}

}  // namespace socket_module
