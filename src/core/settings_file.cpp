// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/settings_file.h"

#include "core/display_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

constexpr const char *section = "token";
constexpr const char *token_key = "id";
constexpr const char *method_key = "use";
constexpr const char *token_mode = "True";
constexpr const char *free_mode = "False";
constexpr unsigned owner_only = 0600;

// The file is absent, or something that is not a regular file stands in its place.
struct Missing : std::runtime_error
{
    Missing() : std::runtime_error(std::string("Config file not exists: ") + SettingsFile::path) {}
};

bool is_absent(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

std::runtime_error system_error(int error)
{
    return std::runtime_error(std::strerror(error));
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failure to close is seen; returns the error, or 0.
    int close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

struct Snapshot
{
    std::string bytes;
    unsigned mode = 0;
};

// Opens without waiting (a FIFO put in the file's place never holds the program) and reads at
// most 8 bytes past the limit, whatever size the file reports: a file that reports one size and
// holds another, or never ends, costs no more than that. Reads are of whole multiples of 8 bytes,
// as some system files (/proc/PID/pagemap) take no other.
Snapshot read_bounded(const char *path)
{
    // Anything but a regular file (a folder, a device, a socket) is not opened at all; the type
    // is checked again on what was opened, which another program may have swapped meanwhile.
    struct stat status = {};
    if (::stat(path, &status) != 0 && is_absent(errno))
        throw Missing();
    if (status.st_mode != 0 && !S_ISREG(status.st_mode))
        throw Missing();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (is_absent(errno))
            throw Missing();
        throw system_error(errno);
    }
    Descriptor file(fd);
    if (::fstat(file.get(), &status) != 0)
        throw system_error(errno);
    if (!S_ISREG(status.st_mode))
        throw Missing();
    Snapshot snapshot;
    snapshot.mode = status.st_mode & 07777;
    constexpr std::size_t limit = SettingsFile::max_size + 8;
    constexpr std::size_t chunk = 64 * 1024;
    std::size_t done = 0;
    while (done < limit) {
        snapshot.bytes.resize(std::min(limit, done + chunk));
        const ssize_t got =
            ::read(file.get(), snapshot.bytes.data() + done, snapshot.bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw system_error(errno);
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    if (done > SettingsFile::max_size)
        throw std::runtime_error("the file is larger than 1 MiB");
    snapshot.bytes.resize(done);
    return snapshot;
}

// The file a symbolic link leads to, so that the link itself stays.
std::string target_of(const char *path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path, resolved)) {
        if (is_absent(errno))
            throw Missing();
        throw system_error(errno);
    }
    return resolved;
}

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw system_error(errno);
        bytes.remove_prefix(std::size_t(written));
    }
}

// Replaces the file in one step: the new bytes go into a file of their own beside it, which is
// renamed over the old one only once it is whole on disk. Whatever fails before, the old file
// keeps every byte. A folder that cannot take a new file is refused: writing in place could not
// keep the old bytes should the program or the machine stop part-way.
void replace_file(const char *path, std::string_view bytes)
{
    const std::string target = target_of(path);
    if (::access(target.c_str(), W_OK) != 0)
        throw std::runtime_error(
            std::string("the file cannot be written, so it is left as it is: ") +
            std::strerror(errno));
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
    std::string temporary =
        target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        char shown[PATH_MAX];
        const bool ours = ::realpath("files", shown) && folder == shown;
        throw std::runtime_error(
            "no new file can be made in the folder \"" +
            (ours ? std::string("files") : quote_text(folder, 80, Keep::End)) +
            "\", so the settings file is left as it is: " + std::strerror(error));
    }
    Descriptor file(fd);
    try {
        // Readable and writable by its owner, whatever the umask.
        if (::fchmod(file.get(), owner_only) != 0)
            throw system_error(errno);
        write_all(file.get(), bytes);
        if (::fsync(file.get()) != 0)
            throw system_error(errno);
        if (const int error = file.close())
            throw system_error(error);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw system_error(errno);
    } catch (const std::runtime_error &error) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(
            std::string("the new settings could not be written, so the file is left as it is: ") +
            error.what());
    }
    // The rename is on disk once the folder is; a failure here changes nothing that was written.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

void SettingsFile::load()
{
    Snapshot snapshot;
    try {
        snapshot = read_bounded(path);
    } catch (const Missing &) {
        throw;
    } catch (const std::runtime_error &error) {
        document_.emplace();
        failure_ = error.what();
        bytes_.clear();
        throw;
    }
    document_.emplace();
    failure_.clear();
    bytes_ = std::move(snapshot.bytes);
    mode_ = snapshot.mode;
    try {
        document_->read(bytes_);
    } catch (const std::runtime_error &error) {
        failure_ = error.what();
        throw;
    }
}

const std::string &SettingsFile::entry(const char *key) const
{
    if (!document_)
        throw Missing();
    if (!failure_.empty())
        throw std::runtime_error(std::string(path) + ": " + failure_);
    if (!document_->has_section(section))
        throw std::runtime_error(std::string("the settings have no section \"") + section + "\"");
    const std::string *value = document_->value(section, key);
    if (!value)
        throw std::runtime_error(std::string("the settings have no entry \"") + key +
                                 "\" in section \"" + section + "\"");
    return *value;
}

const char *SettingsFile::use_value(Method method)
{
    return method == Method::Token ? token_mode : free_mode;
}

Method SettingsFile::method() const
{
    return entry(method_key) == token_mode ? Method::Token : Method::Free;
}

std::string SettingsFile::token() const
{
    return entry(token_key);
}

std::string SettingsFile::token_or_empty() const
{
    const std::string *value = document_ ? document_->value(section, token_key) : nullptr;
    return value ? *value : std::string();
}

void SettingsFile::save(const SettingsChange &change)
{
    try {
        load();
    } catch (const Missing &) {
        throw;
    } catch (const std::runtime_error &error) {
        throw std::runtime_error(
            std::string("the file could not be read again, so it is left as it is: ") +
            error.what());
    }
    IniDocument changed = *document_;
    if (change.token)
        changed.set(section, token_key, *change.token);
    if (change.use)
        changed.set(section, method_key, *change.use);
    std::string bytes = changed.serialize();
    // The next load would refuse it.
    if (bytes.size() > max_size)
        throw std::runtime_error(
            "the settings would be larger than 1 MiB, so the file is left as it is");
    if (bytes != bytes_ || mode_ != owner_only)
        replace_file(path, bytes);
    document_ = std::move(changed);
    bytes_ = std::move(bytes);
    mode_ = owner_only;
}

} // namespace core
