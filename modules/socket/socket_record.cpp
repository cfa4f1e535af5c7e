// The life cycle of a socket record: holds by calls, closes that may meet a
// call blocked on the same socket in another thread, and collection.
#include "platform/net/net.h"
#include "socket_module.h"

namespace socket_module {

namespace {

void closePendingIfUnused(SocketRecord &record) {
    if (record.refs == 0 && record.pendingFd >= 0) {
        net::closeSocket(record.pendingFd);
        record.pendingFd = -1;
    }
}

}  // namespace

SocketUse::SocketUse(SocketRecord &record) : record_(record) {
    std::lock_guard<std::mutex> hold(record_.lock);
    ++record_.refs;
    fd_ = record_.fd;
}

SocketUse::~SocketUse() {
    std::lock_guard<std::mutex> hold(record_.lock);
    --record_.refs;
    closePendingIfUnused(record_);
}

void closeSocket(SocketRecord &record) {
    std::lock_guard<std::mutex> hold(record.lock);
    if (record.fd < 0) return;
    if (record.refs <= 1) {
        tlsCloseNotify(record);
        net::closeSocket(record.fd);
    } else {
        // close() would neither wake the blocked call nor keep its number
        // from being reused; shutdown() wakes it and the last hold closes.
        // The TLS session is in use there, so no close notification.
        net::shutdownSocket(record.fd);
        record.pendingFd = record.fd;
    }
    record.fd = -1;
}

uint32_t releaseCollected(SocketRecord *record) {
    uint32_t count;
    {
        std::lock_guard<std::mutex> hold(record->lock);
        count = ++record->refs;
        if (count != 1) return count;
        if (record->fd >= 0) net::closeSocket(record->fd);
        record->fd = -1;
    }
    delete record;
    return 1;
}

}  // namespace socket_module
