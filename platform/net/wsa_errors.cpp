/*
 * Turns the host's error numbers into Winsock ones through two lookup switches, one for errno
 * values and one for getaddrinfo results. The resolver lookup hands over to the errno lookup when
 * a system call was the cause. Neither reads errno itself, so the caller must save it before
 * another call overwrites it. The results are plain WSA numbers, not negated ones.
 */
#include "platform/net/wsa_errors.h"

#include <netdb.h>

#include <cerrno>

// Meant for a call that has failed: 0 has no case and would come back as WSASYSCALLFAILURE.
// Several errno values share one answer, so the result can't be turned back into errno.
int WsaErrorFromErrno(int error) {
    switch (error) {
        case EINTR:
            return WSAEINTR;
        case EACCES:
        case EPERM:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EINVAL:
            return WSAEINVAL;
        case EMFILE:
        case ENFILE:
            return WSAEMFILE;
        // Where EWOULDBLOCK has the same value as EAGAIN, as on Linux, a label for it here would
        // be a duplicate case and not compile.
        case EAGAIN:
            return WSAEWOULDBLOCK;
        // Matched by name only. Winsock's own connect reports WSAEWOULDBLOCK for a connect under
        // way, so this answer does not imitate it.
        case EINPROGRESS:
            return WSAEINPROGRESS;
        case EALREADY:
            return WSAEALREADY;
        case EBADF:  // Winsock knows no file descriptors: a bad handle is not a socket
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EDESTADDRREQ:
            return WSAEDESTADDRREQ;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EPROTOTYPE:
            return WSAEPROTOTYPE;
        case ENOPROTOOPT:
            return WSAENOPROTOOPT;
        case EPROTONOSUPPORT:
            return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT:
            return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP:
            return WSAEOPNOTSUPP;
        case EPFNOSUPPORT:
            return WSAEPFNOSUPPORT;
        case EAFNOSUPPORT:
            return WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ENETRESET:
            return WSAENETRESET;
        case ECONNABORTED:
            return WSAECONNABORTED;
        case ECONNRESET:
            return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return WSAENOBUFS;
        case EISCONN:
            return WSAEISCONN;
        case ENOTCONN:
            return WSAENOTCONN;
        case EPIPE:  // sending after the local end was shut down
        case ESHUTDOWN:
            return WSAESHUTDOWN;
        case ETOOMANYREFS:
            return WSAETOOMANYREFS;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case ELOOP:
            return WSAELOOP;
        case ENAMETOOLONG:
            return WSAENAMETOOLONG;
        case EHOSTDOWN:
            return WSAEHOSTDOWN;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        default:
            return WSASYSCALLFAILURE;
    }
}

// systemErrno counts only with EAI_SYSTEM: EAI_SYSTEM with ECONNREFUSED gives WSAECONNREFUSED,
// while EAI_NONAME gives WSAHOST_NOT_FOUND whatever systemErrno holds.
int WsaErrorFromAddrInfoError(int error, int systemErrno) {
    switch (error) {
        case 0:
            return 0;
        case EAI_AGAIN:
            return WSATRY_AGAIN;
        case EAI_BADFLAGS:
            return WSAEINVAL;
        case EAI_FAIL:
            return WSANO_RECOVERY;
        case EAI_FAMILY:
            return WSAEAFNOSUPPORT;
        case EAI_MEMORY:
            return WSA_NOT_ENOUGH_MEMORY;
        case EAI_NONAME:
            return WSAHOST_NOT_FOUND;
        case EAI_NODATA:
        case EAI_ADDRFAMILY:  // the host exists but has no IPv4 address
            return WSANO_DATA;
        case EAI_SERVICE:
            return WSATYPE_NOT_FOUND;
        case EAI_SOCKTYPE:
            return WSAESOCKTNOSUPPORT;
        case EAI_SYSTEM:
            return WsaErrorFromErrno(systemErrno);
        // An unlisted resolver number still counts as a failure, and not as one worth a retry.
        default:
            return WSANO_RECOVERY;
    }
}
