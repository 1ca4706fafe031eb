// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/answer.h"

#include "core/display_text.h"

#include <stdexcept>
#include <unordered_map>
#include <utility>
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

// Builds the decoded value from the parser's events, as nlohmann's own builder does (a repeated
// key keeps its first place and takes its last value), but finds an object's keys through an
// index: ordered_json looks each new key up by walking the members before it, which makes an
// answer of n members cost n²/2 comparisons (100,000 members: over ten seconds).
class Builder
{
public:
    Json take() { return std::move(root_); }

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &)
    {
        return add(Json(value));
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
            if (object.index.empty())
                for (std::size_t i = 0; i < members.size(); ++i)
                    object.index.emplace(std::hash<std::string>{}(members[i].first), i);
            const std::size_t hash = std::hash<std::string>{}(name);
            for (auto [at, end] = object.index.equal_range(hash); at != end && !member_; ++at)
                if (members[at->second].first == name)
                    member_ = &members[at->second].second;
            if (!member_)
                object.index.emplace(hash, members.size());
        }
        if (!member_)
            member_ = &members.emplace_back(name, Json()).second;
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

    struct Open
    {
        Json *value;
        std::unordered_multimap<std::size_t, std::size_t> index; // key hash to member, objects only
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

} // namespace

Json decode_answer(std::string_view body)
{
    Builder builder;
    try {
        Json::sax_parse(body, &builder);
    } catch (const Json::exception &e) {
        throw std::runtime_error(readable_description(e.what()));
    }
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
    if (value.is_string())
        append_escaped_text(out, value.get_ref<const std::string &>());
    else
        append_escaped_text(out, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace core
