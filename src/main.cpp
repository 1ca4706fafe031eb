#include "vardelle.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    auto *window = new QWidget;
    new Vardelle(window);
    window->show();
    return app.exec();
}
