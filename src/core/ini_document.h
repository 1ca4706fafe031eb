// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// An INI document that keeps the order of its sections and entries and its comment lines, so a
// rewrite changes only what was set.
class IniDocument
{
public:
    struct Line
    {
        enum class Kind { Entry, Comment, Blank };
        Kind kind = Kind::Entry;
        std::string key;   // Entry: the key, trimmed
        std::string value; // Entry: the value, trimmed; Comment: the whole line as read
    };
    struct Section
    {
        std::string name;
        std::vector<Line> lines;
    };

    // Parses text into this document, appending to what it holds. On the first bad line it throws
    // std::runtime_error naming the line ("line 3: ..."), keeping everything parsed before it.
    void read(std::string_view text);

    // The document as INI text: every section's header line, then its lines, each ending in "\n".
    std::string serialize() const;

    bool has_section(std::string_view section) const;
    // The value of an entry, or nullptr when the section or the key is absent.
    const std::string *value(std::string_view section, std::string_view key) const;
    // Sets an entry, adding it at the end of its section when absent. Throws std::runtime_error
    // when the section is absent (it is not created) or the value holds a line break or another
    // control character, which the file could not hold as one line.
    void set(std::string_view section, std::string_view key, std::string_view value);

    const std::vector<Section> &sections() const { return sections_; }
    // Comment and blank lines before the first section header.
    const std::vector<Line> &preamble() const { return preamble_; }

private:
    std::vector<Line> preamble_;
    std::vector<Section> sections_;
};

} // namespace core
