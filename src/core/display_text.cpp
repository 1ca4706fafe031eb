// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/display_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

namespace core {

namespace {

// Control characters, line and paragraph separators, and every character that renders as nothing.
bool must_escape(std::int32_t c)
{
    // This covers the C0 controls, DEL and the C1 controls (0x80 to 0x9f). Tab, newline and
    // carriage return fall under c < 0x20 and get the short escapes in append_escaped.
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
           is_default_ignorable(c);
}

void append_escaped(std::string &out, std::int32_t c)
{
    switch (c) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    static constexpr char hex[] = "0123456789abcdef";
    const auto unit = [&out](std::int32_t u) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(u >> shift) & 0xf];
    };
    // Past U+FFFF as JSON writes it: a surrogate pair.
    if (c > 0xffff) {
        unit(0xd800 + ((c - 0x10000) >> 10));
        unit(0xdc00 + ((c - 0x10000) & 0x3ff));
    } else {
        unit(c);
    }
}

void append_escaped_text(std::string &out, std::string_view text,
                         const std::function<bool(std::int32_t)> &shown)
{
    // Unchanged bytes are not copied one by one. The run from kept to i is appended only when a
    // character must change, and once more at the end.
    std::size_t kept = 0; // start of the run of bytes copied unchanged
    for (std::size_t i = 0, length = 1; i < text.size(); i += length) {
        const std::int32_t c = next_character(text.substr(i), length);
        // ASCII never reaches shown, and a null shown accepts every character that need not be
        // escaped.
        if (c >= 0 && !must_escape(c) && (c < 0x80 || !shown || shown(c)))
            continue;
        out.append(text, kept, i - kept);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            append_escaped(out, c);
        // An undecodable byte has a length of 1, so only that byte becomes U+FFFD and the scan
        // resumes at the next one.
        kept = i + length;
    }
    out.append(text, kept, text.size() - kept);
}

} // namespace

std::int32_t next_character(std::string_view text, std::size_t &length)
{
    // The length is set before any return, so a caller's loop always advances by at least one
    // byte. The text must not be empty, since front() is read.
    length = 1;
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80)
        return byte;
    utf8proc_int32_t c = -1;
    const auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data()),
                                       static_cast<utf8proc_ssize_t>(text.size()), &c);
    // A sequence utf8proc cannot decode leaves length at 1 and is reported as -1.
    if (used <= 0)
        return -1;
    length = static_cast<std::size_t>(used);
    return c;
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t i = 0, length = 1; i < text.size(); i += length) {
        if (next_character(text.substr(i), length) < 0)
            return false;
    }
    return true;
}

bool is_default_ignorable(std::int32_t c)
{
    // Besides the code points utf8proc flags as ignorable, U+2065, U+FFF0 to U+FFF8 and the whole
    // U+E0000 to U+E0FFF block count.
    return utf8proc_get_property(c)->ignorable || c == 0x2065 || (c >= 0xfff0 && c <= 0xfff8) ||
           (c >= 0xe0000 && c <= 0xe0fff);
}

bool has_right_to_left(std::string_view text)
{
    for (std::size_t i = 0, length = 1; i < text.size(); i += length) {
        const std::int32_t c = next_character(text.substr(i), length);
        // Undecodable bytes (-1) and ASCII skip the property lookup, since neither holds a
        // right-to-left letter.
        if (c < 0x80)
            continue;
        const auto bidi = utf8proc_get_property(c)->bidi_class;
        if (bidi == UTF8PROC_BIDI_CLASS_R || bidi == UTF8PROC_BIDI_CLASS_AL)
            return true;
    }
    return false;
}

void append_escaped_text(std::string &out, std::string_view text)
{
    append_escaped_text(out, text, nullptr);
}

std::string escape_text(std::string_view text, const std::function<bool(std::int32_t)> &shown)
{
    std::string out;
    // The result is never shorter than the input, because each byte is either copied or replaced
    // by a longer form.
    out.reserve(text.size());
    append_escaped_text(out, text, shown);
    return out;
}

std::string quote_text(std::string_view text, std::size_t max_bytes, Keep keep)
{
    // Escaped one character at a time, so that a cut keeps an escaped form whole. Keeping the end
    // needs the last max_bytes of the text, and three more where they start inside a character.
    std::string out;
    const auto append_character = [&out, &text](std::size_t at) {
        std::size_t length = 1;
        next_character(text.substr(at), length);
        append_escaped_text(out, text.substr(at, length));
        return at + length;
    };
    if (keep == Keep::Start) {
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t before = out.size();
            i = append_character(i);
            // For example, with max_bytes 5 and text "abc\ndef", "abc" plus the escaped "\n" fill
            // 5 bytes. "d" would make 6, so it is dropped and "abc\n…" is returned. The "…" adds 3
            // bytes beyond max_bytes.
            if (out.size() > max_bytes) {
                out.resize(before);
                return out + "\u2026";
            }
        }
        return out;
    }
    // For example, a 100-byte text with max_bytes 40 is escaped from byte 57 onward.
    const std::size_t from = text.size() > max_bytes + 3 ? text.size() - max_bytes - 3 : 0;
    std::vector<std::size_t> starts; // where each character's escaped form starts in out
    for (std::size_t i = from; i < text.size();) {
        starts.push_back(out.size());
        i = append_character(i);
    }
    // The whole text was escaped and fits, so nothing is cut and no "…" is added.
    if (from == 0 && out.size() <= max_bytes)
        return out;
    // This is the first character whose escaped form starts at or after the cut point, so the tail
    // is at most max_bytes and is never split inside an escape. For example, with out 50 bytes,
    // max_bytes 40 and starts {0, 4, 8, 14}, the tail starts at 14. Here out.size() exceeds
    // max_bytes, so the subtraction cannot wrap.
    const auto start = std::lower_bound(starts.begin(), starts.end(), out.size() - max_bytes);
    return "\u2026" + out.substr(start == starts.end() ? out.size() : *start);
}

std::size_t display_width(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0, length = 1; i < text.size(); i += length) {
        const std::int32_t c = next_character(text.substr(i), length);
        // An undecodable byte counts as one column. Characters whose utf8proc width is not
        // positive add nothing.
        if (c < 0)
            ++width;
        else if (const int w = utf8proc_charwidth(c); w > 0)
            width += static_cast<std::size_t>(w);
    }
    return width;
}

} // namespace core
