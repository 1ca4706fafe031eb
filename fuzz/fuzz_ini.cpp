// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// Settings text: read, written and read again must give the same document and the same text, and
// set() on a section that exists must keep it that way.
//
// The input is INI text, optionally followed by a NUL, a key, a NUL and a value for one more set().
// A form feed in the INI text splits it in two texts read one after the other into one document.
// Neither character belongs to a readable file, so the splits take nothing away from the reader.
#include "checks.h"
#include "core/ini_document.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using core::IniDocument;

std::string_view trim_blanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool same_lines(const std::vector<IniDocument::Line> &a, const std::vector<IniDocument::Line> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].key != b[i].key || a[i].value != b[i].value)
            return false;
    }
    return true;
}

bool same_document(const IniDocument &a, const IniDocument &b)
{
    if (!same_lines(a.preamble(), b.preamble()) || a.sections().size() != b.sections().size())
        return false;
    for (std::size_t i = 0; i < a.sections().size(); ++i) {
        if (a.sections()[i].name != b.sections()[i].name ||
            !same_lines(a.sections()[i].lines, b.sections()[i].lines))
            return false;
    }
    return true;
}

// Reads text into doc; false when it is refused.
bool read(IniDocument &doc, std::string_view text)
{
    try {
        doc.read(text);
    } catch (const std::runtime_error &error) {
        fuzz::check(std::string_view(error.what()).starts_with("line "),
                    "read error does not name its line");
        return false;
    }
    return true;
}

bool has_entry(const IniDocument::Section &section, std::string_view key)
{
    for (const IniDocument::Line &line : section.lines) {
        if (line.kind == IniDocument::Line::Kind::Entry && line.key == key)
            return true;
    }
    return false;
}

// Reads what serialize() wrote, which must always be readable.
IniDocument reread(const std::string &text)
{
    IniDocument doc;
    try {
        doc.read(text);
    } catch (const std::runtime_error &) {
        fuzz::fail("serialized text does not read back");
    }
    return doc;
}

// The document written and read back is the same document, and writes the same text.
void check_round_trip(const IniDocument &doc, const char *what)
{
    const std::string text = doc.serialize();
    fuzz::check(fuzz::is_valid_utf8(text), "serialized text is not valid UTF-8");
    const IniDocument again = reread(text);
    if (!same_document(doc, again) || again.serialize() != text)
        fuzz::fail(what);
}

// Every entry of before, except those set since, still holds its value in after.
void check_kept(const IniDocument &before, const IniDocument &after, std::string_view set_key)
{
    fuzz::check(after.sections().size() == before.sections().size(), "set() changed the sections");
    for (const IniDocument::Section &section : before.sections()) {
        for (const IniDocument::Line &line : section.lines) {
            if (line.kind != IniDocument::Line::Kind::Entry || line.key == set_key)
                continue;
            const std::string *value = after.value(section.name, line.key);
            fuzz::check(value && *value == line.value, "set() changed another entry");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string_view extra_key, extra_value;
    bool has_extra = false;
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        const std::string_view rest = text.substr(nul + 1);
        text = text.substr(0, nul);
        if (const auto second = rest.find('\0'); second != std::string_view::npos) {
            extra_key = rest.substr(0, second);
            extra_value = rest.substr(second + 1);
            has_extra = true;
        }
    }

    std::string_view later;
    if (const auto split = text.find('\f'); split != std::string_view::npos) {
        later = text.substr(split + 1);
        text = text.substr(0, split);
    }

    IniDocument doc;
    const bool refused = !read(doc, text) || !read(doc, later);
    if (refused) {
        (void)doc.serialize(); // a partial document is never written, but must not crash either
        return 0;
    }
    check_round_trip(doc, "read, serialize, read, serialize is not stable");
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (!text.empty() && text != bom && !later.empty() && !later.starts_with(bom)) {
        // Reading a second text appends it as if it followed the first in one file.
        std::string joined(text);
        if (!joined.ends_with('\n'))
            joined += '\n';
        joined += later;
        IniDocument whole;
        fuzz::check(read(whole, joined), "two texts read one after the other but not joined");
        fuzz::check(same_document(doc, whole), "a second read() differs from reading both joined");
    }

    for (const IniDocument::Section &section : doc.sections())
        fuzz::check(doc.has_section(section.name), "has_section() misses a section");
    // No section name can hold a line break.
    fuzz::check(!doc.has_section("a\nb"), "has_section() finds an impossible name");
    try {
        IniDocument copy = doc;
        copy.set("a\nb", "k", "v");
        fuzz::fail("set() on an absent section was accepted");
    } catch (const std::runtime_error &) {
    }

    IniDocument changed = doc;
    for (const IniDocument::Section &section : doc.sections()) {
        const std::string *old_value = doc.value(section.name, "k");
        fuzz::check(!old_value == !has_entry(section, "k"), "value() disagrees with the lines");
        try {
            changed.set(section.name, "k", "v");
        } catch (const std::runtime_error &) {
            fuzz::fail("set(section, \"k\", \"v\") refused on a section that exists");
        }
        const std::string *value = changed.value(section.name, "k");
        fuzz::check(value && *value == "v", "set() value does not read back");
    }
    check_round_trip(changed, "set(section, \"k\", \"v\") broke the round trip");
    check_kept(doc, changed, "k");

    if (!has_extra || doc.sections().empty())
        return 0;
    const std::string &name = doc.sections().back().name;
    IniDocument extra = doc;
    try {
        extra.set(name, extra_key, extra_value);
    } catch (const std::runtime_error &) {
        return 0;
    }
    const IniDocument again = reread(extra.serialize());
    const std::string *value = again.value(name, extra_key);
    // A value padded with blanks is documented to read back trimmed; anything else is kept whole.
    fuzz::check(value && *value == trim_blanks(extra_value), "accepted set() does not read back");
    if (trim_blanks(extra_value) == extra_value)
        check_round_trip(extra, "accepted set() broke the round trip");
    check_kept(doc, again, extra_key);
    return 0;
}
