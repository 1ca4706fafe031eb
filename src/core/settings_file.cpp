// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/settings_file.h"

#include "core/display_text.h"
#include "core/save_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include <sys/file.h>
#include <sys/stat.h>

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

struct Snapshot
{
    std::string bytes;
    unsigned mode = 0;
};

// Reads at most 8 bytes past the limit, whatever size the file reports, so that a file that never
// ends costs no more than that.
Snapshot read_bounded(const char *path)
{
    // Anything but a regular file (a folder, a FIFO that would hold the program, a device) is no
    // settings file.
    QFile file(QString::fromLatin1(path));
    if (!QFileInfo(file).isFile())
        throw Missing();
    struct stat status = {};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        ::fstat(file.handle(), &status) != 0)
        throw std::runtime_error(file.errorString().toStdString());
    Snapshot snapshot{file.read(SettingsFile::max_size + 8).toStdString(), status.st_mode & 07777};
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    if (snapshot.bytes.size() > SettingsFile::max_size)
        throw std::runtime_error("the file is larger than 1 MiB");
    return snapshot;
}

// Replaces the file in one step with mode 0600, whatever the umask: it holds a secret. A folder
// that cannot take a new file is refused: writing in place could lose the old bytes.
void replace_settings(std::string_view bytes)
{
    try {
        save_file(QString::fromLatin1(SettingsFile::path), bytes,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (const SaveError &error) {
        if (error.step == SaveError::Step::Open)
            throw std::runtime_error(
                std::string("the file cannot be written, so it is left as it is: ") + error.what());
        if (error.step == SaveError::Step::Write)
            throw std::runtime_error(
                std::string("the new settings could not be written, so the file is left as it "
                            "is: ") +
                error.what());
        char real[PATH_MAX];
        char ours[PATH_MAX];
        const bool found = ::realpath(error.folder.c_str(), real) != nullptr;
        const std::string folder = found ? real : error.folder;
        const bool in_files = found && ::realpath("files", ours) && folder == ours;
        throw std::runtime_error(
            "no new file can be made in the folder \"" +
            (in_files ? std::string("files") : quote_text(folder, 80, Keep::End)) +
            "\", so the settings file is left as it is: " + error.what());
    }
}

// Locks the file the path names (flock, waiting at most lock_wait), so that of two windows saving
// at once one waits for the other; a file renamed away meanwhile is let go and the new one locked.
// Without such locks the save goes on. Opened for writing where it can be, as NFS needs.
std::unique_ptr<QFile> lock_for_saving()
{
    const QString path = QString::fromLatin1(SettingsFile::path);
    const auto deadline = std::chrono::steady_clock::now() + SettingsFile::lock_wait;
    for (;;) {
        if (!QFileInfo(path).isFile())
            throw Missing();
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadWrite | QIODevice::ExistingOnly) &&
            !file->open(QIODevice::ReadOnly))
            throw std::runtime_error("the file could not be read again, so it is left as it is: " +
                                     file->errorString().toStdString());
        if (::flock(file->handle(), LOCK_EX | LOCK_NB) == 0) {
            struct stat held = {};
            struct stat named = {};
            if (::fstat(file->handle(), &held) == 0 && ::stat(SettingsFile::path, &named) == 0 &&
                named.st_dev == held.st_dev && named.st_ino == held.st_ino)
                return file;
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            return file;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("another window or program is changing the file, so it is "
                                     "left as it is");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    const auto lock = lock_for_saving();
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
    // A mode narrower than 0600 (0400, say) is the owner's choice and stays.
    const bool rewrite = bytes != bytes_ || (mode_ & ~owner_only) != 0;
    if (rewrite)
        replace_settings(bytes);
    document_ = std::move(changed);
    bytes_ = std::move(bytes);
    if (rewrite)
        mode_ = owner_only;
}

} // namespace core
