// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "app_setup.h"
#include "main_window.h"
#include "vardelle.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    keep_messages_off_console();
    QApplication app(argc, argv);
    use_c_numbers();
    // Lets the desktop match the window to its menu entry, and so to its icon at any scale.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vardelle.Vardelle"));
    auto *window = new MainWindow;
    new Vardelle(window);
    window->show();
    return app.exec();
}
