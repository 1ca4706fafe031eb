// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "app_setup.h"
#include "main_window.h"
#include "vardelle.h"

#include <csignal>

int main(int argc, char *argv[])
{
    keep_messages_off_console();
    // A write past a file size limit (ulimit -f) fails with its reason instead of ending the
    // program.
    std::signal(SIGXFSZ, SIG_IGN);
    // The program reads no command-line argument, and the toolkit is given its name alone, so that
    // none of the toolkit's own options (-reverse, -style, -platform, ...) acts. The window system
    // comes from the desktop session, as for every program.
    char fallback_name[] = "vardelle";
    char *name[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, nullptr};
    int count = 1;
    GuardedApplication app(count, name);
    use_c_numbers();
    // Lets the desktop match the window to its menu entry, and so to its icon at any scale.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vardelle.Vardelle"));
    auto *window = new MainWindow;
    new Vardelle(window);
    app.show_failures_on(window);
    window->show();
    return app.exec();
}
