// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "main_window.h"
#include "vardelle.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Vardelle::keep_messages_off_console();
    QApplication app(argc, argv);
    auto *window = new MainWindow;
    new Vardelle(window);
    window->show();
    return app.exec();
}
