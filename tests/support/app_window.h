#pragma once

#include "main_window.h"
#include "vardelle.h"

#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QtTest>

#include <utility>

// The main window with its application object, shown, as the program starts it; closed at the end
// of the test if it is still open.
class AppWindow
{
public:
    explicit AppWindow(Vardelle::Services services = {}) : window_(new MainWindow)
    {
        app_ = new Vardelle(window_, std::move(services));
        window_->show();
    }
    ~AppWindow() { delete window_.data(); }
    AppWindow(const AppWindow &) = delete;
    AppWindow &operator=(const AppWindow &) = delete;

    QWidget *window() const { return window_; }
    Vardelle *app() const { return app_; }
    bool open() const { return !window_.isNull(); }

    template <typename T> T *find(const char *name) const
    {
        T *child = window_->findChild<T *>(QString::fromLatin1(name));
        if (!child)
            qFatal("no child widget named %s", name);
        return child;
    }

    QString msg() const { return find<QLabel>("msg")->text(); }
    QColor msg_colour() const { return find<QLabel>("msg")->palette().color(QPalette::WindowText); }

private:
    QPointer<QWidget> window_;
    QPointer<Vardelle> app_;
};
