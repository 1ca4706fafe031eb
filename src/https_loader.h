// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "https/https_module.h"

#include <memory>
#include <string>

// Loads the module at path, or where the program finds it (beside itself, as in the build tree,
// else in the installed module folder), once; checks its interface version and makes a client.
// Throws std::runtime_error saying why it cannot, quoting the end of a long path. Sends nothing.
std::unique_ptr<https::HttpSession> open_https_module(const std::string &path = {});
