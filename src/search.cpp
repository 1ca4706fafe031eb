// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "vardelle.h"

#include "core/lookup_address.h"
#include "https_loader.h"
#include "input_hold.h"
#include "result_pane.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <optional>
#include <stdexcept>
#include <utility>

https::HttpSession &Vardelle::https_session()
{
    if (!http_)
        http_ = open_https_module(services_.https_module);
    return *http_;
}

std::string Vardelle::lookup_url(const core::Address &address, std::string *shown_url) const
{
    std::optional<std::string> token;
    if (token_config.method() == core::Method::Token)
        token = token_config.token();
    core::LookupAddress url = core::lookup_address(services_.base_url, address.text, token);
    *shown_url = std::move(url.shown);
    return std::move(url.target);
}

void Vardelle::search_ip(const QString &text)
{
    // Declared first, so it ends last: input stays dropped until the result is shown.
    std::optional<InputHold> hold;
    delete_msg();
    delete_result();
    try {
        const std::string typed = text.toStdString();
        const core::Address address = core::parse_address(typed);
        if (!core::is_public(address))
            throw std::runtime_error("The IP is not public: " + address.text);
        // Held before the settings are read: a method switched while the hold paints the window
        // (a screen reader's toggle is no input event) is the one the URL is made for.
        hold.emplace();
        // A missing file leaves the settings read before in force; a file read only in part
        // stops the lookup with its reason (lookup_url).
        read_conf_file();
        std::string shown_url;
        const std::string target = lookup_url(address, &shown_url);
        request = https_session().get(target, services_.http);
        if (request.status != 200)
            throw std::runtime_error("Problem with the request.\nURL: " + shown_url);
        show_msg(QStringLiteral("Request ok."), "green");
        json_val = core::decode_answer(request.body);
        json_address_ = address.text;
        result->show_table(core::result_table(json_val));
        buttons_action_state(true);
    } catch (const std::exception &error) {
        show_failure("Error searching the IP:\n%1", error);
        buttons_action_state(false);
    }
    ip->clear();
}
