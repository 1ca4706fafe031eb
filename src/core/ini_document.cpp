// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/ini_document.h"

#include "core/display_text.h"

#include <algorithm>
#include <unordered_set>

namespace core {

namespace {

// The UTF-8 byte-order mark. It is dropped from the start of each text read, and serialize never
// writes it.
constexpr std::string_view bom = "\xEF\xBB\xBF";

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool is_control(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Tab is allowed because it counts as a blank around keys and values. Bytes from 0x80 up are
    // not treated as controls here; they are checked as UTF-8 instead.
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

bool has_control(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), is_control);
}

bool is_valid_key(std::string_view key)
{
    // A key must read back as the same key. read trims blanks, splits at the first "=", and takes
    // lines starting with "[", "#" or ";" as headers or comments.
    return !key.empty() && trim_blanks(key) == key && key.find('=') == std::string_view::npos &&
           key.front() != '[' && key.front() != '#' && key.front() != ';' && !has_control(key) &&
           is_valid_utf8(key);
}

// A name from the file as a message quotes it, in quotation marks.
std::string quoted(std::string_view text)
{
    return "\"" + quote_text(text, 40) + "\"";
}

} // namespace

void IniDocument::read(std::string_view text)
{
    if (text.starts_with(bom))
        text.remove_prefix(bom.size());

    // section stays null until the first header of this text, so an entry before it is refused
    // even when the document already has sections.
    Section *section = nullptr;
    // Sets, so that a long file is not read in quadratic time.
    std::unordered_set<std::string> names;
    // The set is seeded with the names already held, so a later read cannot repeat a section. Keys
    // are checked only within the section being read.
    for (const Section &s : sections_)
        names.insert(s.name);
    std::unordered_set<std::string_view> keys; // of the current section; views into text
    std::size_t number = 0;
    try {
        while (!text.empty()) {
            ++number;
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // A last line without "\n" is still read. A final "\n" adds no empty line, because the
            // loop stops once the text is empty.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            // Only one "\r" before the "\n" is dropped. A "\r" anywhere else is refused below as a
            // control character.
            if (line.ends_with('\r'))
                line.remove_suffix(1);

            if (!is_valid_utf8(line))
                throw std::runtime_error("the text is not valid UTF-8");
            if (has_control(line))
                throw std::runtime_error("the line holds a control character");

            const std::string_view trimmed = trim_blanks(line);
            // A comment keeps its whole line, leading blanks included, so serialize writes it back
            // unchanged. A blank line keeps nothing.
            if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';') {
                Line kept;
                kept.kind = trimmed.empty() ? Line::Kind::Blank : Line::Kind::Comment;
                if (!trimmed.empty())
                    kept.value = line;
                // Lines before the first header of a later text follow the last section, so the
                // document still writes them out in the order they were read.
                if (section)
                    section->lines.push_back(std::move(kept));
                else if (!sections_.empty())
                    sections_.back().lines.push_back(std::move(kept));
                else
                    preamble_.push_back(std::move(kept));
                continue;
            }

            if (trimmed.front() == '[') {
                const std::size_t close = trimmed.find(']');
                if (close == std::string_view::npos)
                    throw std::runtime_error("the section header has no closing \"]\"");
                // For example, "[main] # note" is refused, because a header line cannot carry a
                // comment.
                if (close + 1 != trimmed.size())
                    throw std::runtime_error("text follows the \"]\" of the section header");
                // "[ main ]" names the section "main". Since the first "]" must end the line, no
                // name holds "]".
                const std::string_view name = trim_blanks(trimmed.substr(1, close - 1));
                if (name.empty())
                    throw std::runtime_error("the section name is empty");
                if (!names.emplace(name).second)
                    throw std::runtime_error("section " + quoted(name) + " appears twice");
                sections_.push_back(Section{std::string(name), {}});
                // This is reset after each push_back, because growing sections_ may move its
                // elements.
                section = &sections_.back();
                keys.clear();
                continue;
            }

            const std::size_t equals = trimmed.find('=');
            // The split is at the first "=", so "a = b=c" gives the key "a" and the value "b=c".
            // An empty value, as in "a =", is allowed.
            const std::string_view key = trim_blanks(trimmed.substr(0, equals));
            if (equals == std::string_view::npos || key.empty())
                throw std::runtime_error("expected \"key = value\" or \"[section]\"");
            if (!section)
                throw std::runtime_error("entry outside of any section");
            // The keys are views into text, so they stay valid only during this call. The set is
            // cleared at each header.
            if (!keys.insert(key).second)
                throw std::runtime_error("key " + quoted(key) + " appears twice in section " +
                                         quoted(section->name));
            section->lines.push_back(Line{Line::Kind::Entry, std::string(key),
                                          std::string(trim_blanks(trimmed.substr(equals + 1)))});
        }
    } catch (const std::runtime_error &error) {
        throw std::runtime_error("line " + std::to_string(number) + ": " + error.what());
    }
}

std::string IniDocument::serialize() const
{
    std::string text;
    const auto write = [&text](const Line &line) {
        switch (line.kind) {
        case Line::Kind::Entry:
            // Entries are rewritten as "key = value" whatever their spacing was, so "a=1" comes
            // back as "a = 1".
            text += line.key + " = " + line.value;
            break;
        case Line::Kind::Comment:
            text += line.value;
            break;
        case Line::Kind::Blank:
            break;
        }
        // Every line ends with "\n", so text read with "\r\n" is written back with "\n" alone.
        text += '\n';
    };
    for (const Line &line : preamble_)
        write(line);
    for (const Section &section : sections_) {
        // A header is written as "[name]", so blanks inside the brackets are not kept.
        text += "[" + section.name + "]\n";
        for (const Line &line : section.lines)
            write(line);
    }
    return text;
}

bool IniDocument::has_section(std::string_view section) const
{
    return std::any_of(sections_.begin(), sections_.end(),
                       [section](const Section &s) { return s.name == section; });
}

const std::string *IniDocument::value(std::string_view section, std::string_view key) const
{
    for (const Section &s : sections_) {
        if (s.name != section)
            continue;
        for (const Line &line : s.lines) {
            if (line.kind == Line::Kind::Entry && line.key == key)
                return &line.value;
        }
        // Section names are unique, so the first section with the name decides.
        return nullptr;
    }
    return nullptr;
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value)
{
    const auto found = std::find_if(sections_.begin(), sections_.end(),
                                    [section](const Section &s) { return s.name == section; });
    // Each check comes before any change, so a refused set leaves the document as it was.
    if (found == sections_.end())
        throw std::runtime_error("no section " + quoted(section) + " in the settings");
    if (!is_valid_key(key))
        throw std::runtime_error("the key is not valid in the settings");
    if (has_control(value))
        throw std::runtime_error("the value holds a line break or another control character");
    // The file is read as UTF-8, so anything else would make it unreadable.
    if (!is_valid_utf8(value))
        throw std::runtime_error("the value is not valid UTF-8");

    std::vector<Line> &lines = found->lines;
    for (Line &line : lines) {
        if (line.kind == Line::Kind::Entry && line.key == key) {
            // An existing entry keeps its place; only its value changes.
            line.value = value;
            return;
        }
    }
    // After the last entry, so trailing comments (often about the next section) stay below; with no
    // entry yet, before the trailing blank lines, so a comment that introduces the key stays above.
    auto position = std::find_if(lines.rbegin(), lines.rend(), [](const Line &line) {
                        // base() points just past the last entry. With the lines Entry a, Comment,
                        // Blank, the new entry goes at index 1, after a and above the comment.
                        return line.kind == Line::Kind::Entry;
                    }).base();
    if (position == lines.begin()) {
        position = std::find_if(lines.rbegin(), lines.rend(), [](const Line &line) {
                       // With the lines Comment, Blank, Blank, the new entry goes at index 1,
                       // under the comment. With only blank lines, or none, it goes first.
                       return line.kind != Line::Kind::Blank;
                   }).base();
    }
    lines.insert(position, Line{Line::Kind::Entry, std::string(key), std::string(value)});
}

} // namespace core
