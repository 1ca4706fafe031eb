// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A TCP proxy on 127.0.0.1 (ephemeral port) in front of another local port, holding back every
// byte, and every end of a direction, for a fixed delay each way: a link with a round trip of
// twice the delay. A test uses it to widen a race to a round trip; a benchmark, to measure a
// lookup as over a real link.
class DelayProxy
{
public:
    DelayProxy(int target_port, std::chrono::milliseconds delay);
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // How many connections it has accepted.
    int connections() const { return connections_; }

private:
    void accept_loop();

    int listener_ = -1;
    int port_ = 0;
    int target_port_ = 0;
    std::chrono::milliseconds delay_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::vector<std::thread> pumps_; // only the acceptor touches it until it is joined
};
