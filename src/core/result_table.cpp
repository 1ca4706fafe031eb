#include "core/result_table.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace core {

namespace {

std::string escape_and_cut(std::string_view text)
{
    constexpr std::size_t max_bytes = 240;
    auto out = escape_text(text);
    if (out.size() > max_bytes) {
        auto cut = max_bytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80)
            --cut;
        out.resize(cut);
        out += "\u2026";
    }
    return out;
}

// nlohmann prefixes every description with "[json.exception.parse_error.101] ", which is not for
// users. Its "last read: '...'" excerpt quotes the body raw and whole (a long string token can
// make it megabytes), so it is escaped like any other text from the service, and cut.
std::string readable_description(const char *what)
{
    std::string_view text(what);
    if (text.starts_with("[json.exception.")) {
        if (const auto end = text.find("] "); end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return escape_and_cut(text);
}

const char *kind_with_article(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::null:
        return "null";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    default:
        return "something else";
    }
}

bool must_escape(std::int32_t c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e ||
           c == 0x200f || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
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
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(c >> shift) & 0xf];
}

// Decodes one code point at the start of text; an invalid byte gives -1 and length 1.
std::int32_t next_code_point(std::string_view text, std::size_t &length)
{
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80) {
        length = 1;
        return byte;
    }
    utf8proc_int32_t c = -1;
    const auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data()),
                                       static_cast<utf8proc_ssize_t>(text.size()), &c);
    if (used <= 0) {
        length = 1;
        return -1;
    }
    length = static_cast<std::size_t>(used);
    return c;
}

} // namespace

Json decode_answer(std::string_view body)
{
    // The callback sees each array or object before its contents, so an absurdly deep body is
    // refused at level 65 instead of being built first.
    const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t event, Json &) {
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= max_json_depth)
            throw std::runtime_error("the answer is nested more than " +
                                     std::to_string(max_json_depth) + " levels deep");
        return true;
    };
    Json answer;
    try {
        answer = Json::parse(body, limit_depth);
    } catch (const Json::exception &e) {
        throw std::runtime_error(readable_description(e.what()));
    }
    if (!answer.is_object())
        throw std::runtime_error(std::string("the answer is not a JSON object but ") +
                                 kind_with_article(answer));
    return answer;
}

std::string escape_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t kept = 0; // start of the run of bytes copied unchanged
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            ++i;
            continue;
        }
        std::size_t length = 1;
        const auto c = next_code_point(text.substr(i), length);
        if (c >= 0 && !must_escape(c)) {
            i += length;
            continue;
        }
        out.append(text, kept, i - kept);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            append_escaped(out, c);
        i += length;
        kept = i;
    }
    out.append(text, kept, text.size() - kept);
    return out;
}

std::string value_text(const Json &value)
{
    if (value.is_string())
        return escape_text(value.get_ref<const std::string &>());
    return escape_text(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::size_t display_width(std::string_view text)
{
    std::size_t width = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            ++width;
            ++i;
            continue;
        }
        std::size_t length = 1;
        const auto c = next_code_point(text.substr(i), length);
        if (c < 0)
            ++width;
        else if (const int w = utf8proc_charwidth(c); w > 0)
            width += static_cast<std::size_t>(w);
        i += length;
    }
    return width;
}

std::string result_table(const Json &object)
{
    if (!object.is_object())
        throw std::invalid_argument("result_table needs a JSON object");

    struct Row
    {
        std::string key;
        std::size_t width;
        std::string value;
    };
    std::vector<Row> rows;
    rows.reserve(object.size());
    std::size_t widest = 0;
    std::size_t size = 0;
    for (const auto &[key, value] : object.items()) {
        Row row{escape_text(key), 0, value_text(value)};
        row.width = display_width(row.key);
        widest = std::max(widest, row.width);
        size += row.key.size() + row.value.size() + 3; // two spaces and a line break
        rows.push_back(std::move(row));
    }

    std::string table;
    table.reserve(size + rows.size() * widest);
    for (const auto &row : rows) {
        if (&row != &rows.front())
            table += '\n';
        table += row.key;
        table.append(widest - row.width + 2, ' ');
        table += row.value;
    }
    return table;
}

} // namespace core
