// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/answer.h"

#include "core/display_text.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

namespace {

// nlohmann prefixes every description with "[json.exception.parse_error.101] ", which is not for
// users. Its "last read: '...'" excerpt quotes the body raw and whole (a long string token can
// make it megabytes), so it is escaped like any other text from the service, and cut.
std::string readable_description(std::string_view text)
{
    if (text.starts_with("[json.exception.")) {
        if (const auto end = text.find("] "); end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return quote_text(text, 240);
}

// "an array", "a string", "null" and the like.
std::string kind_with_article(const Json &value)
{
    // A number's text is kept in a binary value.
    const std::string kind = value.is_binary() ? "number" : value.type_name();
    if (value.is_null())
        return kind;
    return (kind == "array" ? "an " : "a ") + kind;
}

// Marks a binary value as a number's text ('N').
constexpr Json::binary_t::subtype_type number_text_subtype = 0x4e;

// Where the parser takes the body to end: its first NUL byte outside a string. (One inside a
// string is a fault that the parser names itself.)
std::size_t nul_outside_strings(std::string_view body)
{
    bool in_string = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (in_string && body[i] == '\\')
            ++i;
        else if (body[i] == '"')
            in_string = !in_string;
        else if (body[i] == '\0' && !in_string)
            return i;
    }
    return std::string_view::npos;
}

std::runtime_error nul_refusal(std::size_t at)
{
    return std::runtime_error("the answer holds a NUL byte at byte " + std::to_string(at + 1) +
                              ", which JSON does not allow");
}

// Builds the decoded value from the parser's events, as nlohmann's own builder does (a repeated
// key keeps its first place and takes its last value), but finds a large object's keys through an
// ordered index, not by walking its members as ordered_json does, which is quadratic in their
// number (and not by a hash, whose values a server can make collide). A number but a 64-bit
// integer is kept as the parser's text of it.
class Builder
{
public:
    Json take() { return std::move(root_); }

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t, const Json::string_t &text)
    {
        // As the service wrote it: numbers are read in the C locale (use_c_numbers).
        return add(Json::binary(Json::binary_t::container_type(text.begin(), text.end()),
                                number_text_subtype));
    }
    bool string(Json::string_t &value) { return add(Json(value)); }
    bool binary(Json::binary_t &value) { return add(Json::binary(value)); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t &name)
    {
        Open &object = open_.back();
        auto &members =
            static_cast<Json::object_t::Container &>(*object.value->get_ptr<Json::object_t *>());
        member_ = nullptr;
        if (members.size() < indexed_from) {
            for (auto &member : members)
                if (member.first == name)
                    member_ = &member.second;
        } else {
            if (!object.index) {
                object.index.emplace(KeyOrder{&members});
                for (std::size_t i = 0; i < members.size(); ++i)
                    object.index->insert(object.index->end(), i);
            }
            if (const auto found = object.index->find(std::string_view(name));
                found != object.index->end())
                member_ = &members[*found].second;
        }
        if (!member_) {
            member_ = &members.emplace_back(name, Json()).second;
            if (object.index)
                object.index->insert(members.size() - 1);
        }
        return true;
    }

    // Rethrows the parser's own exception, as nlohmann's builder does.
    template <typename Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &error)
    {
        throw error;
    }

private:
    // Objects this small are searched member by member; larger ones get an index.
    static constexpr std::size_t indexed_from = 16;

    // Orders an object's members by key, found by their place; a key is looked up without a
    // copy. An order, not a hash: a server can send keys that all share one hash.
    struct KeyOrder
    {
        using is_transparent = void;
        const Json::object_t::Container *members;
        std::string_view key(std::size_t member) const { return (*members)[member].first; }
        bool operator()(std::size_t a, std::size_t b) const { return key(a) < key(b); }
        bool operator()(std::size_t a, std::string_view b) const { return key(a) < b; }
        bool operator()(std::string_view a, std::size_t b) const { return a < key(b); }
    };

    struct Open
    {
        Json *value;
        std::optional<std::set<std::size_t, KeyOrder>> index; // objects of many members only
    };

    // Places a value where the parser is: the whole answer, the next element, or the member
    // whose key came last.
    Json *place(Json &&value)
    {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json &container = *open_.back().value;
        if (container.is_array()) {
            container.get_ref<Json::array_t &>().push_back(std::move(value));
            return &container.get_ref<Json::array_t &>().back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool add(Json &&value)
    {
        place(std::move(value));
        return true;
    }

    // Arrays and objects are refused at level 65, before their contents are read.
    bool open(Json &&container)
    {
        if (open_.size() >= std::size_t(max_json_depth))
            throw std::runtime_error("the answer is nested more than " +
                                     std::to_string(max_json_depth) + " levels deep");
        Json *placed = place(std::move(container));
        open_.push_back({placed, {}});
        return true;
    }

    bool close()
    {
        open_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Open> open_;
    Json *member_ = nullptr;
};

std::string compact(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends the value as compact JSON, as the decoder writes it, but numbers as the service wrote
// them: the decoder keeps every number but a 64-bit integer as its text, in a binary value.
void append_compact(std::string &out, const Json &value)
{
    if (value.is_binary()) {
        out.append(value.get_binary().begin(), value.get_binary().end());
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto &[key, inner] : value.get_ref<const Json::object_t &>()) {
            out += first ? "" : ",";
            out += compact(Json(key)) + ':';
            append_compact(out, inner);
            first = false;
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json &inner : value.get_ref<const Json::array_t &>()) {
            out += first ? "" : ",";
            append_compact(out, inner);
            first = false;
        }
        out += ']';
    } else {
        out += compact(value);
    }
}

} // namespace

Json decode_answer(std::string_view body)
{
    // The parser takes a NUL byte for the end of its input; the whole body is the answer.
    const std::size_t nul = nul_outside_strings(body);
    Builder builder;
    try {
        Json::sax_parse(body, &builder);
    } catch (const Json::parse_error &e) {
        if (nul != std::string_view::npos && e.byte > nul)
            throw nul_refusal(nul);
        throw std::runtime_error(readable_description(e.what()));
    } catch (const Json::exception &e) {
        // Among them a number past a double's range: "number overflow parsing '1e400'".
        throw std::runtime_error(readable_description(e.what()));
    }
    if (nul != std::string_view::npos)
        throw nul_refusal(nul);
    Json answer = builder.take();
    if (!answer.is_object())
        throw std::runtime_error(std::string("the answer is not a JSON object but ") +
                                 kind_with_article(answer));
    return answer;
}

std::string value_text(const Json &value)
{
    std::string out;
    append_value_text(out, value);
    return out;
}

void append_value_text(std::string &out, const Json &value)
{
    if (value.is_string()) {
        append_escaped_text(out, value.get_ref<const std::string &>());
        return;
    }
    std::string compact;
    append_compact(compact, value);
    append_escaped_text(out, compact);
}

} // namespace core
