// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

constexpr std::string_view letters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_length = 6;

struct Place
{
    std::string folder;
    std::string name;
};

Place place_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The start of a new file's hidden name: "." and the name, then "." and random letters. A long
// name gives up 8 bytes, so the new file's name is never longer than the old one's and fits
// wherever that does.
std::string new_file_prefix(const std::string &name)
{
    return "." + name.substr(0, name.size() < 16 ? name.size() : name.size() - 8) + ".";
}

std::string new_file_path(const Place &place)
{
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string path = place.folder + "/" + new_file_prefix(place.name);
    for (std::size_t i = 0; i < random_length; ++i)
        path += letters[pick(random)];
    return path;
}

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        bytes.remove_prefix(std::size_t(written));
    }
    return 0;
}

// The new file while it is made: closed, and its name removed, unless it was put in place.
class NewFile
{
public:
    explicit NewFile(const std::string &path, std::optional<unsigned> mode)
    {
        const Place place = place_of(path);
        const mode_t created = mode.value_or(0666);
        fd_ = ::open(place.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, created);
        // A file system without unnamed files (or an old kernel) refuses; any real fault of the
        // folder shows again below.
        for (int tries = 0; fd_ < 0 && tries < 100; ++tries) {
            name_ = new_file_path(place);
            fd_ = ::open(name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                         created);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0) {
            const int error = errno;
            name_.clear();
            throw ReplaceError(ReplaceError::Step::Create, error);
        }
        place_ = place;
    }
    ~NewFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!name_.empty())
            ::unlink(name_.c_str());
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    int fd() const { return fd_; }

    // Gives the whole file its hidden name (an unnamed one is linked in now), then renames it
    // over path. Returns the error, or 0.
    int put_in_place(const std::string &path)
    {
        if (name_.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            for (int tries = 0; name_.empty() && tries < 100; ++tries) {
                std::string candidate = new_file_path(place_);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(),
                             AT_SYMLINK_FOLLOW) == 0)
                    name_ = std::move(candidate);
                else if (errno != EEXIST)
                    return errno;
            }
            if (name_.empty())
                return EEXIST;
        }
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0)
            return errno;
        if (::rename(name_.c_str(), path.c_str()) != 0)
            return errno;
        name_.clear();
        return 0;
    }

private:
    Place place_;
    std::string name_; // empty while the file has no name
    int fd_ = -1;
};

} // namespace

ReplaceError::ReplaceError(Step step, int error)
    : std::runtime_error(std::strerror(error)), step(step), error(error)
{}

void replace_file(const std::string &path, std::string_view bytes, std::optional<unsigned> mode)
{
    NewFile file(path, mode);
    const auto check = [](int error) {
        if (error != 0)
            throw ReplaceError(ReplaceError::Step::Write, error);
    };
    // Exactly these bits, whatever the umask.
    if (mode)
        check(::fchmod(file.fd(), *mode) == 0 ? 0 : errno);
    check(write_all(file.fd(), bytes));
    check(::fsync(file.fd()) == 0 ? 0 : errno);
    check(file.put_in_place(path));
    // The rename is on disk once the folder is; a failure here changes nothing that was written.
    if (const int dir = ::open(place_of(path).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void remove_stale_new_files(const std::string &path)
{
    const Place place = place_of(path);
    const std::string prefix = new_file_prefix(place.name);
    DIR *dir = ::opendir(place.folder.c_str());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + random_length || !name.starts_with(prefix) ||
            name.substr(prefix.size()).find_first_not_of(letters) != std::string_view::npos)
            continue;
        struct stat status = {};
        if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

std::string write_target(const std::string &path)
{
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat link = {};
        if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return current;
        if (links == 40)
            throw std::runtime_error(std::strerror(ELOOP));
        const Place place = place_of(current);
        struct stat folder = {};
        if (::stat(place.folder.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
            (folder.st_mode & S_IWOTH) && link.st_uid != ::geteuid() &&
            link.st_uid != folder.st_uid)
            throw std::runtime_error("the name is a symbolic link that another user made in a "
                                     "shared folder, so it is not followed");
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length < 0)
            throw std::runtime_error(std::strerror(errno));
        if (std::size_t(length) == sizeof target)
            throw std::runtime_error(std::strerror(ENAMETOOLONG));
        const std::string_view next(target, std::size_t(length));
        current =
            next.starts_with('/') ? std::string(next) : place.folder + "/" + std::string(next);
    }
}

} // namespace core
