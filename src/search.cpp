// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "vardelle.h"

#include "core/lookup_address.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <optional>
#include <stdexcept>
#include <utility>

namespace {

bool is_user_input(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Drops the user's input to every window while a lookup holds the event loop, so that no click
// or key given meanwhile acts, after the lookup, on a state the user never saw. Repaints and the
// window system's own events pass. An application-wide filter sees everything the application
// delivers, whether the window system sent it or it was posted, and to whichever object; before
// it goes, what queued up during the wait is taken from the queue while it still drops input.
class InputHold : public QObject
{
public:
    InputHold() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputHold() override
    {
        // Bounded: a queue that never empties (a busy timer) is left after 50 ms.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::instance()->removeEventFilter(this);
    }
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;

protected:
    bool eventFilter(QObject *, QEvent *event) override { return is_user_input(event->type()); }
};

// Shows the wait cursor while a blocking request holds the event loop.
class WaitCursor
{
public:
    WaitCursor()
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Paint the emptied message line and pane before the wait; user input waits (InputHold).
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

core::HttpSession &Vardelle::https_session()
{
    if (http_)
        return *http_;
    std::string path = services_.https_module;
    if (path.empty()) {
        // The build tree has the module next to the program; an installed program has it in its
        // private library folder, wherever the program itself is installed.
        const QString beside = QDir(QCoreApplication::applicationDirPath())
                                   .filePath(QString::fromLatin1(core::https_module_file));
        const QString installed =
            QStringLiteral(VARDELLE_MODULE_DIR "/") + QString::fromLatin1(core::https_module_file);
        path = (QFileInfo(beside).isFile() ? beside : installed).toStdString();
    }
    http_ = core::open_https_module(path);
    return *http_;
}

std::string Vardelle::token_entry(const char *key) const
{
    if (!token_config)
        throw std::runtime_error(std::string("Config file not exists: ") + conf);
    if (!token_config->has_section("token"))
        throw std::runtime_error("the settings have no section \"token\"");
    const std::string *value = token_config->value("token", key);
    if (!value)
        throw std::runtime_error(std::string("the settings have no entry \"") + key +
                                 "\" in section \"token\"");
    return *value;
}

std::string Vardelle::lookup_url(const core::Address &address, std::string *shown_url) const
{
    std::optional<std::string> token;
    if (token_entry("use") == "True")
        token = token_entry("id");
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
        const core::Address address = core::parse_address(core::trim(typed));
        if (!core::is_public(address))
            throw std::runtime_error("The IP is not public: " + address.text);
        // A file read only in part may hold a method or token that the window does not show.
        if (!read_conf_file() && token_config && !token_config->complete())
            throw std::runtime_error(
                "the settings file could not be read whole, so nothing was sent");
        std::string shown_url;
        const std::string target = lookup_url(address, &shown_url);
        hold.emplace();
        {
            const WaitCursor wait;
            core::HttpSession &session = https_session();
            core::HttpOptions options;
            options.ca_file = services_.ca_file;
            options.connect_timeout_ms = services_.connect_timeout_ms;
            options.total_timeout_ms = services_.total_timeout_ms;
            request = session.get(target, options);
        }
        if (request.status != 200)
            throw std::runtime_error("Problem with the request.\nURL: " + shown_url);
        show_msg(QStringLiteral("Request ok."), "green");
        json_val = core::decode_answer(request.body);
        // One statement each, so the UTF-8 table is gone before the pane makes its own copy.
        const QString table = QString::fromStdString(core::result_table(json_val));
        result->setPlainText(table);
        buttons_action_state(true);
    } catch (const std::exception &error) {
        show_failure("Error searching the IP:\n%1", error);
        buttons_action_state(false);
    }
    ip->clear();
}
