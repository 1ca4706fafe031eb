// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/network_guard.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Guards seen: connect() may run on any thread the test program starts, so every push and the copy
// in connects() take it.
std::mutex seen_mutex;
// The target of each internet connect() as "address port", in call order, whether forwarded or
// refused; nothing ever clears it.
std::vector<std::string> seen;
// How many Refusing objects are alive; above zero, refuse() returns instead of ending the program.
std::atomic<int> refusing_depth{0};
std::atomic<int> refused_count{0};

// Finds the next definition of name after this one in the library search order, the C library's,
// so each wrapper can forward to it; a wrapper with nothing to forward to could not carry out any
// call, so this aborts.
template <typename Function> Function next(const char *name)
{
    void *found = ::dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "network guard: no %s to forward to\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

std::string describe(const sockaddr *address, socklen_t length)
{
    char text[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address && address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    return std::string(text) + " " + std::to_string(port);
}

// Refuses what would leave the machine: fails the call while a test expects it, else ends the
// program, so no test can pass past it.
void refuse(const char *what, const std::string &target)
{
    // Counted even when the program is about to end, so Refusing::refused() reports every refusal
    // made while an object lives.
    ++refused_count;
    if (refusing_depth > 0)
        return;
    std::fprintf(stderr, "network guard: %s %s would leave this machine; stopped\n", what,
                 target.c_str());
    std::fflush(stderr);
    std::abort();
}

bool is_inet(const sockaddr *address)
{
    return address && (address->sa_family == AF_INET || address->sa_family == AF_INET6);
}

} // namespace

namespace network_guard {

bool stays_local(const sockaddr *address, socklen_t length)
{
    if (!address)
        return true; // an unaddressed send goes where the socket is connected, already checked
    switch (address->sa_family) {
    case AF_INET: {
        // A too-short address counts as leaving, so it is refused rather than read past its end.
        if (length < sizeof(sockaddr_in))
            return false;
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    case AF_INET6: {
        if (length < sizeof(sockaddr_in6))
            return false;
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        // In ::ffff:a.b.c.d the IPv4 address sits in bytes 12 to 15, so byte 12 is its first
        // octet.
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    case AF_UNSPEC: // dissolves a datagram socket's association
    case AF_UNIX:
    case AF_NETLINK:
        return true;
    // Any other family is treated as leaving the machine and refused.
    default:
        return false;
    }
}

// A copy taken under the lock, so the caller can walk it while other threads keep connecting.
std::vector<std::string> connects()
{
    const std::lock_guard lock(seen_mutex);
    return seen;
}

Refusing::Refusing()
{
    ++refusing_depth;
    // Each new object restarts the count, so an inner Refusing also resets what an outer one
    // reports.
    refused_count = 0;
}

Refusing::~Refusing()
{
    --refusing_depth;
}

int Refusing::refused() const
{
    return refused_count;
}

} // namespace network_guard

// These take the place of the C library's functions for the whole test program, libcurl and Qt
// included, and forward what stays local.
extern "C" int connect(int fd, const sockaddr *address, socklen_t length)
{
    // A function-local static is initialised once, on the first call, even when threads race to
    // it.
    static const auto real = next<int (*)(int, const sockaddr *, socklen_t)>("connect");
    if (is_inet(address)) {
        const std::lock_guard lock(seen_mutex);
        // Recorded before the check, so a refused target shows up in connects() too.
        seen.push_back(describe(address, length));
    }
    if (!network_guard::stays_local(address, length)) {
        refuse("a connection to", describe(address, length));
        // Reached only under Refusing, since otherwise refuse() never returns.
        errno = ENETUNREACH;
        return -1;
    }
    return real(fd, address, length);
}

extern "C" ssize_t sendto(int fd, const void *data, size_t size, int flags, const sockaddr *address,
                          socklen_t length)
{
    static const auto real =
        next<ssize_t (*)(int, const void *, size_t, int, const sockaddr *, socklen_t)>("sendto");
    // A null address passes stays_local, so a plain send on a connected socket is forwarded.
    if (!network_guard::stays_local(address, length)) {
        refuse("a datagram to", describe(address, length));
        errno = ENETUNREACH;
        return -1;
    }
    return real(fd, data, size, flags, address, length);
}

// Only address literals are looked up, so no question ever goes to a name server.
extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints,
                           addrinfo **result)
{
    static const auto real =
        next<int (*)(const char *, const char *, const addrinfo *, addrinfo **)>("getaddrinfo");
    // The caller's hints are copied so AI_NUMERICHOST can be added without changing their struct;
    // with no hints the copy starts zeroed.
    addrinfo numeric{};
    if (hints)
        numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    const int status = real(node, service, &numeric, result);
    // Without a node there is no name to look up, so its EAI_NONAME passes through unrefused.
    if (node && status == EAI_NONAME) {
        refuse("a lookup of the name", node);
        return EAI_NONAME;
    }
    return status;
}
