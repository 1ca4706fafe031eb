// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Checks shared by the fuzz targets. They decode UTF-8 on their own, independently of the code
// under test, so a fault there cannot hide itself.
namespace fuzz {

// Stops the run with a message; libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

// Calls visit(code_point) for each character of strict UTF-8 text (no overlong forms, no
// surrogates, nothing past U+10FFFF); false as soon as the text is not such UTF-8.
template <typename Visit> bool each_code_point(std::string_view text, Visit visit)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t c = lead;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            c = lead & 0x1fu;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            c = lead & 0x0fu;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            c = lead & 0x07u;
        } else if (lead >= 0x80) {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3fu);
        }
        constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < smallest[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
        visit(c);
        i += length;
    }
    return true;
}

inline bool is_valid_utf8(std::string_view text)
{
    return each_code_point(text, [](std::uint32_t) {});
}

inline bool is_bidi_override(std::uint32_t c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// C0, DEL, C1, and the Unicode line and paragraph separators.
inline bool is_control_or_break(std::uint32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Whether some character of the text, read as UTF-8, is one that pred picks.
template <typename Pred> bool any_code_point(std::string_view text, Pred pred)
{
    bool found = false;
    each_code_point(text, [&](std::uint32_t c) { found = found || pred(c); });
    return found;
}

} // namespace fuzz
