// The peer's uid through the kernel's socket diagnostics: one exact lookup
// of the peer's own socket, whatever the number of connections.
#include "peer_uid.h"

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// The answer to one request on a fresh netlink socket: 0 or -errno.
int ask(const DiagRequest &message, uint32_t *uid) {
    int link = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0) return -errno;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    int rc = -ENOENT;
    if (sendto(link, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0) {
        rc = -errno;
    } else {
        alignas(nlmsghdr) char answer[8192];
        ssize_t n;
        do n = recv(link, answer, sizeof answer, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0) rc = -errno;
        for (nlmsghdr *part = reinterpret_cast<nlmsghdr *>(answer); n > 0 && NLMSG_OK(part, static_cast<unsigned>(n));
             part = NLMSG_NEXT(part, n)) {
            if (part->nlmsg_type == NLMSG_ERROR) {
                int error = static_cast<nlmsgerr *>(NLMSG_DATA(part))->error;
                rc = error < 0 ? error : -ENOENT;
                break;
            }
            if (part->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
            *uid = static_cast<inet_diag_msg *>(NLMSG_DATA(part))->idiag_uid;
            rc = 0;
            break;
        }
    }
    close(link);
    return rc;
}

}  // namespace

int peerUid(int fd, uint32_t *uid) {
    sockaddr_in ours, theirs;
    socklen_t size = sizeof ours;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&ours), &size) < 0) return -errno;
    size = sizeof theirs;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&theirs), &size) < 0) return -errno;
    DiagRequest message = {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // The peer's own socket: its end is the source there; ports and
    // addresses in network order, as the socket calls give them.
    message.request.id.idiag_sport = theirs.sin_port;
    message.request.id.idiag_dport = ours.sin_port;
    message.request.id.idiag_src[0] = theirs.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = ours.sin_addr.s_addr;
    message.request.id.idiag_if = 0;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return ask(message, uid);
}

}  // namespace net
