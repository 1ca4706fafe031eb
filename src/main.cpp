#include "vardelle.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    Vardelle::keep_messages_off_console();
    QApplication app(argc, argv);
    auto *window = new QWidget;
    new Vardelle(window);
    window->show();
    return app.exec();
}
