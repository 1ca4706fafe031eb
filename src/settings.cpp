// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "vardelle.h"

#include "grid_cells.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QStyle>
#include <QValidator>

#include <functional>
#include <limits>

using namespace grid_cells;

namespace {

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

// Refuses an edit that makes the text longer than limit, and tells whoever asked.
class LengthLimit : public QValidator
{
public:
    LengthLimit(std::size_t limit, QObject *parent, std::function<void()> refused)
        : QValidator(parent), limit_(limit), refused_(std::move(refused))
    {}
    State validate(QString &input, int &) const override
    {
        if (std::size_t(input.size()) <= limit_)
            return Acceptable;
        refused_();
        return Invalid;
    }

private:
    std::size_t limit_;
    std::function<void()> refused_;
};

} // namespace

bool Vardelle::read_conf_file()
{
    try {
        token_config.load();
    } catch (const std::exception &error) {
        show_failure("Problem reading config file:\n%1", error);
        return false;
    }
    // A switch under way shows the method once it is saved, not the one it replaces meanwhile.
    if (!switching_)
        show_method_in_force();
    return true;
}

void Vardelle::show_method_in_force()
{
    core::Method method;
    try {
        method = token_config.method();
    } catch (const std::exception &) {
        return; // no method a search could use: the window stays as it is
    }
    selection = int(method);
    showing_method_ = true;
    radios->button(selection)->setChecked(true);
    showing_method_ = false;
    methodButton->setEnabled(method == core::Method::Token);
}

void Vardelle::update_token(const std::string &id, const std::string &use, bool delete_token)
{
    try {
        core::SettingsChange change;
        if (delete_token)
            change.token = std::string();
        if (!id.empty())
            change.token = id;
        if (!use.empty()) {
            change.use = use;
            delete_msg();
        }
        token_config.save(change);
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
    const auto method = core::Method(selection);
    const QScopedValueRollback<bool> switching(switching_, true);
    if (read_conf_file()) {
        methodButton->setEnabled(method == core::Method::Token);
        update_token({}, core::SettingsFile::use_value(method));
    }
    // The method saved, or where it could not be, the one in force, which a search would use.
    show_method_in_force();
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
    auto *old_label = plain_label(QStringLiteral("Old Token"), dialog);
    auto *old_token = new QLineEdit(QString::fromStdString(token_config.token_or_empty()), dialog);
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
    // An entry cuts a paste past its length limit without a word (and slowly, for a long one):
    // instead, an edit that makes the text longer than the settings file can hold is refused, and
    // the message line says so.
    new_token->setMaxLength(std::numeric_limits<int>::max());
    new_token->setValidator(new LengthLimit(core::SettingsFile::max_size, new_token, [this] {
        show_msg(QStringLiteral("Problem updating Token:\nthe text is longer than the settings "
                                "file can hold (1 MiB)"),
                 "red");
    }));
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
