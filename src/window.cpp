// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "vardelle.h"

#include "grid_cells.h"
#include "message_line.h"
#include "pane_scroll_bar.h"
#include "result_pane.h"
#include "window_icon.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include <utility>

using namespace grid_cells;

Vardelle::Vardelle(QWidget *window) : Vardelle(window, Services{}) {}

Vardelle::Vardelle(QWidget *window, Services services)
    : QObject(window), services_(std::move(services)), window(window)
{
    build_window();
    // The stored method is selected as a user's click selects it, which writes it back; a file
    // that cannot be read, or holds no method, selects Free.
    read_conf_file();
    QAbstractButton *stored = radios->checkedButton();
    (stored ? stored : radios->button(int(core::Method::Free)))->click();
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { close_window(); });
}

Vardelle::~Vardelle() = default;

void Vardelle::build_window()
{
    window->setWindowTitle(QString::fromUtf8(title));
    // The icon follows the first frame (install_icon).
    window->installEventFilter(this);
    window->setAttribute(Qt::WA_DeleteOnClose);

    auto *grid = tight_grid(window);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    auto *heading = plain_label(QStringLiteral("IP information from IPinfo"), window);
    heading->setObjectName("heading");
    heading->setFont(QFont(QStringLiteral("helvetica"), 16, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);
    place(grid, heading, 0, 0, 3, fill, {0, 10, 0});

    place(grid, build_search_frame(), 1, 0, 3, centred, {10, 10, 10});

    msg = new MessageLine(window);
    msg->setObjectName("msg");
    place(grid, msg, 2, 0, 3, centred, {0, 0, 5});

    result = new ResultPane(window);
    result->setObjectName("result");
    result->setAccessibleName(QStringLiteral("Result"));
    place(grid, result, 3, 0, 3, fill, {5, 5, 0});

    auto *scroll = new PaneScrollBar(Qt::Horizontal, window);
    scroll->setObjectName("scroll");
    scroll->setAccessibleName(QStringLiteral("Scroll result sideways"));
    scroll->setCursor(Qt::SizeHorCursor);
    QScrollBar *inner = result->horizontalScrollBar();
    scroll->setRange(inner->minimum(), inner->maximum());
    connect(inner, &QScrollBar::rangeChanged, scroll, [scroll, inner](int min, int max) {
        scroll->setPageStep(inner->pageStep());
        scroll->setRange(min, max);
    });
    connect(inner, &QScrollBar::valueChanged, scroll, &QScrollBar::setValue);
    connect(scroll, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    place(grid, scroll, 4, 0, 3, fill_bottom, {5, 0, 5});

    auto action_button = [this, grid](const char *name, const QString &text, int column) {
        auto *button = new QPushButton(text, window);
        button->setObjectName(QString::fromLatin1(name));
        button->setEnabled(false);
        place(grid, button, 5, column, 1, fill, {});
        return button;
    };
    btnCopy = action_button("btnCopy", QStringLiteral("Copy Result"), 0);
    btnClear = action_button("btnClear", QStringLiteral("Clear"), 1);
    btnPDF = action_button("btnPDF", QStringLiteral("To PDF"), 2);
    connect(btnCopy, &QPushButton::clicked, this, [this] { copy_to_clipboard(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { clear(); });
    connect(btnPDF, &QPushButton::clicked, this, [this] { pdf(); });

    // Tab follows the reading order. The side scroll bar takes no focus: the arrow keys scroll the
    // result pane, and the bar follows it.
    auto *search = window->findChild<QPushButton *>(QStringLiteral("btnSearch"));
    const QWidgetList order{radios->button(int(core::Method::Token)),
                            radios->button(int(core::Method::Free)),
                            methodButton,
                            ip,
                            search,
                            result,
                            btnCopy,
                            btnClear,
                            btnPDF};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    scroll->setFocusPolicy(Qt::NoFocus);

    ip->setFocus();
}

QWidget *Vardelle::build_search_frame()
{
    auto *frame = new QGroupBox(QStringLiteral("Search IP information"), window);
    frame->setObjectName("searchFrame");
    auto *grid = tight_grid(frame);
    grid->setContentsMargins(6, 6, 6, 6);

    place(grid, plain_label(QStringLiteral("Search method: "), frame), 1, 0, 3, centred, {});

    radios = new QButtonGroup(this);
    auto *token = new QRadioButton(QStringLiteral("Token"), frame);
    auto *free = new QRadioButton(QStringLiteral("Free"), frame);
    token->setObjectName("radioToken");
    free->setObjectName("radioFree");
    radios->addButton(token, int(core::Method::Token));
    radios->addButton(free, int(core::Method::Free));
    place(grid, token, 2, 0, 1, centred, {});
    place(grid, free, 2, 1, 1, centred, {});
    // A method chosen by any means (a click, the arrow keys, an assistive technology's toggle) runs
    // search_method once; so does a click on the method already checked, as the file may have
    // changed since.
    connect(radios, &QButtonGroup::idPressed, this,
            [this](int id) { pressed_checked_ = radios->button(id)->isChecked(); });
    connect(radios, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked)
            return;
        // Tab enters the group on the checked method, as the desktops' convention is; Qt's own
        // rule enters it on the method focused last. The arrow keys still move between them.
        for (QAbstractButton *button : radios->buttons())
            button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
        if (!showing_method_) {
            selection = id;
            search_method();
        }
    });
    connect(radios, &QButtonGroup::idClicked, this, [this](int id) {
        if (std::exchange(pressed_checked_, false)) {
            selection = id;
            search_method();
        }
    });

    methodButton = new QPushButton(QStringLiteral("Edit Token"), frame);
    methodButton->setObjectName("methodButton");
    methodButton->setEnabled(false);
    place(grid, methodButton, 3, 0, 3, fill, {2, 2, 2});
    connect(methodButton, &QPushButton::clicked, this, [this] { edit_token(); });

    auto *ip_label = plain_label(QStringLiteral("Search IP: "), frame);
    place(grid, ip_label, 4, 0, 1, centred, {});
    ip = new QLineEdit(frame);
    ip->setObjectName("ip");
    ip->setAccessibleName(QStringLiteral("IP address"));
    ip->setMinimumWidth(20 * ip->fontMetrics().horizontalAdvance(QLatin1Char('0')));
    ip_label->setBuddy(ip);
    // The first key stroke loads the HTTPS client (code only, nothing is sent), so that the first
    // search does not wait for it. A failure is told when Search is pressed.
    connect(ip, &QLineEdit::textEdited, this, [this] {
        if (http_ || https_tried_)
            return;
        https_tried_ = true;
        try {
            https_session();
        } catch (const std::exception &) {
        }
    });
    place(grid, ip, 4, 1, 1, centred, {5, 10, 10});

    auto *search = new QPushButton(QStringLiteral("Search"), frame);
    search->setObjectName("btnSearch");
    place(grid, search, 5, 0, 3, fill, {2, 2, 2});
    connect(search, &QPushButton::clicked, this, [this] { search_ip(ip->text()); });

    return frame;
}

void Vardelle::delete_msg()
{
    // setText(), unlike clear(), tells screen readers that the line is empty now.
    msg->setText(QString());
}

void Vardelle::delete_result()
{
    result->clear_table();
}

void Vardelle::install_icon()
{
    if (icon_installed_)
        return;
    icon_installed_ = true;
    // A missing icon file, or no memory to read it, leaves the windows without an icon.
    try {
        QApplication::setWindowIcon(window_icon(QString::fromUtf8(icon)));
    } catch (const std::exception &) {
    }
}

bool Vardelle::eventFilter(QObject *watched, QEvent *event)
{
    // The first frame does not show the icon, so it is decoded and installed right after that
    // frame, off the start-up path. A top-level window opened before then installs it first.
    if (watched == window && event->type() == QEvent::Paint) {
        window->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { install_icon(); });
    }
    return QObject::eventFilter(watched, event);
}

void Vardelle::buttons_action_state(bool state)
{
    for (QPushButton *button : {btnCopy, btnClear, btnPDF})
        button->setEnabled(state);
}

void Vardelle::close_window()
{
    window->close();
}

void Vardelle::show_msg(const QString &text, const char *colour)
{
    msg->show_message(text, QColor(QString::fromLatin1(colour)));
}

void Vardelle::show_failure(const char *format, const std::exception &error)
{
    show_msg(QString::fromUtf8(format).arg(QString::fromUtf8(error.what())), "red");
}
