// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "core/https_get.h"

#include <memory>
#include <string>

namespace core {

// The HTTPS client lives in a module of its own, the one part of the program that links libcurl,
// so that start-up does not load libcurl and the libraries it brings. The module exports one C
// function under this name, of type https_module_entry: it makes a new client, or returns null and
// leaves a one-line reason (NUL-terminated, at most size bytes) in error.
inline constexpr const char *https_module_entry_name = "vardelle_https_session_v1";
using https_module_entry = HttpSession *(*)(char *error, std::size_t size);

// The module's file name, the same in the build tree and in the installed library folder.
inline constexpr const char *https_module_file = "vardelle-https.so";

// Loads the module at path (once per process; it stays loaded) and makes a client with it.
// Throws std::runtime_error saying why when the file is missing, is not a library, lacks the entry
// point or cannot make a client. Nothing is sent on the network.
std::unique_ptr<HttpSession> open_https_module(const std::string &path);

} // namespace core
