// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "vardelle.h"

#include "grid_cells.h"
#include "save_file.h"

#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>

#include <stdexcept>

#include <sys/stat.h>

using namespace grid_cells;

namespace {

constexpr qint64 max_conf_size = 1 << 20;

std::runtime_error conf_missing()
{
    return std::runtime_error(std::string("Config file not exists: ") + Vardelle::conf);
}

std::runtime_error file_error(const QFileDevice &file)
{
    return std::runtime_error(file.errorString().toStdString());
}

// True when the file already holds exactly these bytes and is readable by its owner only: writing
// it again would change nothing.
bool already_saved(const QString &path, const std::string &bytes)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & 07777) != 0600 || status.st_size != off_t(bytes.size()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray held = file.read(qint64(bytes.size()) + 1);
    return file.error() == QFileDevice::NoError &&
           std::string_view(held.constData(), std::size_t(held.size())) == bytes;
}

// Replaces the settings file in one step: a failed write leaves the old content whole. A symbolic
// link is written through, so the link itself stays. A file that already holds the document and
// is owner-only is left untouched.
void write_settings(const core::IniDocument &document)
{
    const QFileInfo info(QString::fromUtf8(Vardelle::conf));
    if (!info.isFile())
        throw conf_missing();
    const QString path = info.canonicalFilePath();
    const std::string bytes = document.serialize();
    if (already_saved(path, bytes))
        return;
    // Without the fallback a writable file in a read-only folder could not be saved at all.
    save_file(path, bytes, {.owner_only = true, .direct_write_fallback = true});
}

// A token copied from a terminal or a web page often brings its line break along: line breaks at
// the very start and end are dropped, and everything else is kept as typed.
std::string without_outer_line_breaks(const QString &typed)
{
    const std::string text = typed.toStdString();
    const auto first = text.find_first_not_of("\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of("\r\n") - first + 1);
}

} // namespace

bool Vardelle::read_conf_file()
{
    try {
        const QString path = QString::fromUtf8(conf);
        if (!QFileInfo(path).isFile())
            throw conf_missing();
        token_config.emplace();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw file_error(file);
        if (file.size() > max_conf_size)
            throw std::runtime_error("the file is larger than 1 MiB");
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw file_error(file);
        token_config->read(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        return true;
    } catch (const std::exception &error) {
        show_failure("Problem reading config file:\n%1", error);
        return false;
    }
}

void Vardelle::update_token(const std::string &id, const std::string &use, bool delete_token)
{
    try {
        if (!token_config)
            throw conf_missing();
        if (!token_config->complete())
            throw std::runtime_error("the file could not be read whole, so it is left as it is");
        if (delete_token)
            token_config->set("token", "id", "");
        if (!id.empty())
            token_config->set("token", "id", id);
        if (!use.empty()) {
            token_config->set("token", "use", use);
            delete_msg();
        }
        write_settings(*token_config);
        if (!id.empty())
            show_msg(QStringLiteral("Token updated."), "green");
        if (delete_token)
            show_msg(QStringLiteral("Token deleted."), "green");
    } catch (const std::exception &error) {
        show_failure("Problem updating Token:\n%1", error);
    }
    if (use.empty())
        close_token();
}

void Vardelle::search_method()
{
    if (!read_conf_file())
        return;
    const bool token_mode = selection == 1;
    methodButton->setEnabled(token_mode);
    update_token({}, token_mode ? "True" : "False");
}

void Vardelle::edit_token()
{
    if (!read_conf_file())
        return;

    install_icon();
    auto *dialog = new QDialog(window);
    edit_token_window = dialog;
    dialog->setObjectName("editTokenWindow");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Token"));
    dialog->setWindowModality(Qt::ApplicationModal);

    auto *grid = tight_grid(dialog);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    auto pad = [grid](QWidget *widget, int row, int column, int span, int x, int top, int bottom) {
        place(grid, widget, row, column, span, fill, {x, top, bottom});
    };

    // A file without a stored token shows an empty field.
    const std::string *stored = token_config->value("token", "id");
    auto *old_label = plain_label(QStringLiteral("Old Token"), dialog);
    auto *old_token =
        new QLineEdit(QString::fromStdString(stored ? *stored : std::string()), dialog);
    old_token->setObjectName("oldToken");
    old_token->setReadOnly(true);
    old_token->setEchoMode(QLineEdit::Password);
    old_token->setContextMenuPolicy(Qt::NoContextMenu);
    old_token->setDragEnabled(false);
    old_token->setFocusPolicy(Qt::NoFocus);
    // Room for a whole token of usual length, shown from its start: the cursor that setText()
    // leaves at the end would scroll the first mask characters out of a narrower field.
    const QChar mask(
        old_token->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, old_token));
    old_token->setMinimumWidth(old_token->fontMetrics().horizontalAdvance(QString(22, mask)));
    old_token->setCursorPosition(0);
    old_label->setBuddy(old_token);
    pad(old_label, 0, 1, 1, 10, 10, 10);
    pad(old_token, 0, 2, 1, 10, 10, 5);

    auto *new_label = plain_label(QStringLiteral("New Token"), dialog);
    auto *new_token = new QLineEdit(dialog);
    new_token->setObjectName("newToken");
    new_label->setBuddy(new_token);
    pad(new_label, 1, 1, 1, 0, 0, 0);
    pad(new_token, 1, 2, 1, 10, 5, 10);

    auto button = [dialog, pad](const char *name, const QString &text, int row) {
        auto *push = new QPushButton(text, dialog);
        push->setObjectName(QString::fromLatin1(name));
        // Only Escape is bound in the dialog: Return must not press a button.
        push->setAutoDefault(false);
        pad(push, row, 0, 3, 0, 0, 0);
        return push;
    };
    auto *update = button("btnUpdateToken", QStringLiteral("Update Token"), 2);
    auto *remove = button("btnDeleteToken", QStringLiteral("Delete Token"), 3);
    auto *cancel = button("btnCancel", QStringLiteral("Cancel"), 4);
    connect(update, &QPushButton::clicked, this,
            [this, new_token] { update_token(without_outer_line_breaks(new_token->text()), {}); });
    connect(remove, &QPushButton::clicked, this, [this] { update_token({}, {}, true); });
    connect(cancel, &QPushButton::clicked, this, [this] { close_token(); });

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    connect(escape, &QShortcut::activated, this, [this] { close_token(); });

    // Top to bottom; the masked old token takes no focus, so Tab passes it by.
    QWidget::setTabOrder(new_token, update);
    QWidget::setTabOrder(update, remove);
    QWidget::setTabOrder(remove, cancel);

    dialog->show();
    new_token->setFocus();
}

void Vardelle::close_token()
{
    if (edit_token_window)
        edit_token_window->close();
}
