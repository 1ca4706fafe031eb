// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Port 0 lets the kernel choose a free port, which the constructor reads back.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Turns off Nagle's algorithm, so each piece goes out when it is due and is not held back beyond
// the set delay.
void no_delay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Moves bytes from `from` to `to`, each written `delay` after it was read; the end of `from` (or a
// reset) is passed on as the end of writing to `to`. Returns then, or when stop is set.
void pump(int from, int to, std::chrono::milliseconds delay, const std::atomic<bool> &stop)
{
    struct Piece
    {
        Clock::time_point due;
        std::string bytes; // empty: the end
    };
    std::deque<Piece> queue;
    bool ended = false;
    while (!stop) {
        // At most 20 ms, so that stop is checked often; less when a piece falls due sooner. The +1
        // rounds up what duration_cast cut off: with 7.6 ms left, 7 becomes 8. An overdue piece
        // gives 0.
        int wait = 20;
        if (!queue.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                queue.front().due - Clock::now());
            wait = std::max(0, std::min(wait, static_cast<int>(left.count()) + 1));
        }
        pollfd ready{from, POLLIN, 0};
        // After the end has been read, the source is no longer polled and the loop only sleeps
        // until the remaining pieces fall due.
        if (!ended && ::poll(&ready, 1, wait) > 0) {
            char buffer[16384];
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got > 0) {
                queue.push_back({Clock::now() + delay, std::string(buffer, std::size_t(got))});
            } else if (got == 0 || errno != EINTR) {
                ended = true;
                queue.push_back({Clock::now() + delay, {}});
            }
        } else if (ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        while (!queue.empty() && queue.front().due <= Clock::now()) {
            Piece piece = std::move(queue.front());
            queue.pop_front();
            // Only the end marker is empty, because a read of more than zero bytes is queued with
            // its bytes; the write side alone is shut, so the other direction keeps flowing.
            if (piece.bytes.empty()) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            for (std::size_t sent = 0; sent < piece.bytes.size();) {
                const ssize_t put =
                    ::send(to, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
                // The destination no longer takes bytes: reading from the source is shut down and
                // this direction ends.
                if (put <= 0) {
                    ::shutdown(from, SHUT_RD);
                    return;
                }
                sent += std::size_t(put);
            }
        }
    }
}

} // namespace

DelayProxy::DelayProxy(int target_port, std::chrono::milliseconds delay)
    : target_port_(target_port), delay_(delay)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    // getsockname reads back the port the kernel chose for the bind to port 0.
    if (listener_ < 0 || ::bind(listener_, raw, length) != 0 ||
        ::getsockname(listener_, raw, &length) != 0 || ::listen(listener_, 16) != 0)
        throw std::runtime_error("delay proxy: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, once every field the loop reads has been set.
    acceptor_ = std::thread([this] { accept_loop(); });
}

DelayProxy::~DelayProxy()
{
    // The acceptor and every pump check stop_ between polls of at most about 20 ms; the acceptor
    // joins the pumps before it returns.
    stop_ = true;
    acceptor_.join();
    ::close(listener_);
}

void DelayProxy::accept_loop()
{
    // Each descriptor is used by both pumps of its connection, so all are closed only after every
    // pump has been joined.
    std::vector<int> sockets;
    while (!stop_) {
        pollfd ready{listener_, POLLIN, 0};
        // A 20 ms poll, so that stop_ is seen soon after it is set.
        if (::poll(&ready, 1, 20) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = loopback(target_port_);
        // When the target cannot be reached, the accepted client is closed and not counted.
        if (server < 0 ||
            ::connect(server, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        ++connections_;
        no_delay(client);
        no_delay(server);
        sockets.push_back(client);
        sockets.push_back(server);
        // One pump for each direction, both watching the same stop flag by reference.
        pumps_.emplace_back(pump, client, server, delay_, std::cref(stop_));
        pumps_.emplace_back(pump, server, client, delay_, std::cref(stop_));
    }
    for (std::thread &thread : pumps_)
        thread.join();
    for (const int fd : sockets)
        ::close(fd);
}
