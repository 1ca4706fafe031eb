// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

// The program's top-level window. Screen readers are told it is a window, named by its title,
// as an application's window is; a plain QWidget would be announced as a mere filler.
class MainWindow : public QWidget
{
public:
    MainWindow()
    {
        // Once per process, after the application object: later factories are asked first.
        static const bool installed = [] {
            QAccessible::installFactory(&accessible);
            return true;
        }();
        Q_UNUSED(installed)
    }

private:
    // Asked for each class of an object, most derived first; answers for these windows only.
    static QAccessibleInterface *accessible(const QString &class_name, QObject *object)
    {
        if (class_name != QLatin1String("QWidget"))
            return nullptr;
        auto *window = dynamic_cast<MainWindow *>(object);
        return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
    }
};
