// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "https/https_module.h"

#include <memory>
#include <string>

namespace core {

// Where the program finds the HTTPS module: beside the program itself, as in the build tree,
// else in the installed module folder. The program's folder is taken as the bytes the system
// holds for it, so a folder whose name is not UTF-8 does too.
std::string https_module_path();

// Loads the module at path, or at https_module_path() when path is empty (once per process; it
// stays loaded), checks that it was built for this program's interface version, and makes a
// client with it. Throws std::runtime_error saying why when the file is missing, is not a library,
// lacks the entry point, is of another interface version or cannot make a client; a long path is
// quoted by its last 80 bytes (core::quote_text), the loader's text by its last 160. Nothing is
// sent on the network.
std::unique_ptr<https::HttpSession> open_https_module(const std::string &path = {});

} // namespace core
