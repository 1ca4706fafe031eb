// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "core/ini_document.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace core {

// The two ways a lookup is made.
enum class Method { Token = 1, Free = 2 };

// What a save changes; what is left out stays as the file holds it.
struct SettingsChange
{
    std::optional<std::string> token;
    std::optional<std::string> use; // the text of entry "use"; see SettingsFile::use_value
};

// The settings file: the one place that knows its path, the section and keys the program uses,
// the values it writes, and how the file is read and replaced. The path is relative to the
// working folder and stays bytes throughout, so a folder whose name is not UTF-8 works too.
class SettingsFile
{
public:
    static constexpr const char *path = "files/conf.ini";
    static constexpr std::size_t max_size = 1 << 20;
    // How long a save waits for another window's save to end.
    static constexpr std::chrono::milliseconds lock_wait{2000};

    // The text the program writes in entry "use" for a method: "True" or "False".
    static const char *use_value(Method method);

    // Reads the file into a new document. Throws std::runtime_error with the reason: missing (or
    // not a regular file), "Config file not exists: files/conf.ini", and the document read before
    // stays; not read whole (unreadable, over max_size, not parsable), and the reason is kept, so
    // that no lookup runs on what was parsed.
    void load();

    // The stored method: Token when entry "use" is "True" exactly, else Free. Throws naming what
    // is missing or why the file was not read whole.
    Method method() const;
    // The stored token; throws as method() does.
    std::string token() const;
    // The stored token, or the empty text when the file holds none.
    std::string token_or_empty() const;

    // Under a lock on the file (waiting at most lock_wait for another save), reads it again and
    // applies the change to what it holds now, so that edits made meanwhile survive; replaces it
    // in one step when its bytes would differ or its mode is wider than 0600. Throws
    // std::runtime_error with the reason, the file left as it was.
    void save(const SettingsChange &change);

private:
    // The section's entry, or throws naming what is missing.
    const std::string &entry(const char *key) const;

    std::optional<IniDocument> document_;
    std::string failure_; // why the last load that found the file did not read it whole
    std::string bytes_;   // what that load read
    unsigned mode_ = 0;   // the file's permission bits then
};

} // namespace core
