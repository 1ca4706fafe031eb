// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "https_loader.h"

#include "core/display_text.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// The folder of the running program, or empty when the system does not say.
std::string program_folder()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

bool is_file(const std::string &path)
{
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Beside the program, else in the installed module folder. The program's folder is taken as the
// bytes the system holds for it, so a folder whose name is not UTF-8 does too.
std::string https_module_path()
{
    if (const std::string folder = program_folder(); !folder.empty()) {
        const std::string beside = folder + https::module_file;
        if (is_file(beside))
            return beside;
    }
    return std::string(VARDELLE_MODULE_DIR "/") + https::module_file;
}

} // namespace

std::unique_ptr<https::HttpSession> open_https_module(const std::string &given)
{
    const std::string path = given.empty() ? https_module_path() : given;
    // A long path is shown by its end, where the file's name is, so the reason after it stays
    // on the message line.
    const std::string shown = core::quote_text(path, 80, core::Keep::End);
    // Never closed: the clients it makes run its code, and libcurl keeps global state.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // The loader's text names the path first and its reason last: the end is kept, room for
        // a path cut as above and the reason.
        const char *why = dlerror();
        throw std::runtime_error(std::string("the HTTPS module could not be loaded: ") +
                                 (why ? core::quote_text(why, 160, core::Keep::End) : shown));
    }
    const auto *entry =
        static_cast<const https::ModuleEntry *>(dlsym(library, https::module_entry_name));
    if (!entry)
        throw std::runtime_error("the HTTPS module " + shown + " has no entry point " +
                                 https::module_entry_name);
    if (entry->interface_version != https::interface_version)
        throw std::runtime_error("the HTTPS module " + shown + " is of interface version " +
                                 std::to_string(entry->interface_version) +
                                 ", but this program needs version " +
                                 std::to_string(https::interface_version));
    char error[256] = {};
    https::HttpSession *session =
        entry->make_session ? entry->make_session(error, sizeof error) : nullptr;
    if (!session) {
        error[sizeof error - 1] = '\0';
        throw std::runtime_error(std::string("the HTTPS module could not start: ") +
                                 (error[0] != '\0' ? error : "no reason given"));
    }
    return std::unique_ptr<https::HttpSession>(session);
}
