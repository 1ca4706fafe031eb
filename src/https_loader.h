// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "https/https_module.h"

#include <memory>
#include <string>

// Loads the module at path, or when path is empty where the program finds it: beside the program
// itself, as in the build tree, else in the installed module folder (once per process; it stays
// loaded), checks that it was built for this program's interface version, and makes a
// client with it. Throws std::runtime_error saying why when the file is missing, is not a library,
// lacks the entry point, is of another interface version or cannot make a client; a long path is
// quoted by its last 80 bytes (core::quote_text), the loader's text by its last 160. Nothing is
// sent on the network.
std::unique_ptr<https::HttpSession> open_https_module(const std::string &path = {});
