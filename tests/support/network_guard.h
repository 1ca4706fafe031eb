// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

// Linked into every test program: connect() and sendto() to any address but the loopback one, and
// a host name lookup of anything but an address literal, end the program with a message instead of
// reaching out. The suite passing is the proof that nothing it runs ever leaves the machine.
namespace network_guard {

// Whether a socket address stays on this machine: 127.0.0.0/8, ::1, ::ffff:127.0.0.0/104, or a
// family that is not the internet's (a local socket, for one).
bool stays_local(const sockaddr *address, socklen_t length);

// The internet addresses connect() was asked for, as "address port", in order.
std::vector<std::string> connects();

// While an object lives, a refused connect() or lookup fails with an error (ENETUNREACH,
// EAI_NONAME) instead of ending the program, so the guard itself can be tested.
class Refusing
{
public:
    Refusing();
    ~Refusing();
    Refusing(const Refusing &) = delete;
    Refusing &operator=(const Refusing &) = delete;
    int refused() const; // connect(), sendto() and lookups refused since the object was made
};

} // namespace network_guard
