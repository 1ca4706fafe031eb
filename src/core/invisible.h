// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <utf8proc.h>

#include <cstdint>

namespace core {

// Unicode's Default_Ignorable_Code_Point: characters that render as nothing (zero-width spaces and
// joiners, the soft hyphen, the byte-order mark, direction marks, variation selectors, tags).
// utf8proc flags the assigned ones; the property also holds code points not yet assigned, kept for
// more such characters, which fonts already draw as nothing.
inline bool is_default_ignorable(std::int32_t c)
{
    return utf8proc_get_property(c)->ignorable || c == 0x2065 || (c >= 0xfff0 && c <= 0xfff8) ||
           (c >= 0xe0000 && c <= 0xe0fff);
}

} // namespace core
