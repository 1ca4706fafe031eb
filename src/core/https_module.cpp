// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/https_module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace core {

std::unique_ptr<HttpSession> open_https_module(const std::string &path)
{
    // Never closed: the clients it makes run its code, and libcurl keeps global state.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        throw std::runtime_error(std::string("the HTTPS module could not be loaded: ") +
                                 (why ? why : path.c_str()));
    }
    void *symbol = dlsym(library, https_module_entry_name);
    if (!symbol)
        throw std::runtime_error("the HTTPS module " + path + " has no entry point " +
                                 https_module_entry_name);
    // POSIX guarantees that a function's address survives the trip through void *.
    const auto entry = reinterpret_cast<https_module_entry>(symbol);
    char error[256] = {};
    HttpSession *session = entry(error, sizeof error);
    if (!session) {
        error[sizeof error - 1] = '\0';
        throw std::runtime_error(std::string("the HTTPS module could not start: ") +
                                 (error[0] != '\0' ? error : "no reason given"));
    }
    return std::unique_ptr<HttpSession>(session);
}

} // namespace core
