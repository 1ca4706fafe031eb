// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "core/answer.h"
#include "core/ip_address.h"
#include "core/settings_file.h"
#include "https/https_module.h"
#include "version.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class MessageLine;
class QButtonGroup;
class QDialog;
class QLineEdit;
class QPushButton;
class ResultPane;
class QWidget;

// The application: builds the main window's controls on the window it is given, and runs every
// action the user can take. It lives as long as that window.
class Vardelle : public QObject
{
    Q_OBJECT

public:
    // "v-" and the version of project() in CMakeLists.txt, and the window's title made of it.
    static constexpr const char *version = VARDELLE_VERSION;
    static constexpr const char *title = VARDELLE_TITLE;
    static constexpr const char *icon = "files/nuevo-logo-3.png";
    static constexpr const char *conf = core::SettingsFile::path;
    static constexpr const char *url = "https://ipinfo.io";

    // What the program reaches outside itself; tests point these at local stand-ins.
    struct Services
    {
        std::string base_url = url;
        https::HttpOptions http = {};               // timeouts, caps, the CA to trust
        std::function<QString()> ask_pdf_path = {}; // empty: the save-file dialog
        // The HTTPS client module; empty: where the program finds it (https_loader.h).
        std::string https_module = {};
    };

    explicit Vardelle(QWidget *window);
    Vardelle(QWidget *window, Services services);
    ~Vardelle() override;

    // Application shell
    void delete_msg();
    void delete_result();
    void buttons_action_state(bool state);
    void close_window();

    // Settings
    bool read_conf_file();
    void update_token(const std::string &id, const std::string &use, bool delete_token = false);
    void search_method();
    void edit_token();
    void close_token();

    // Lookup
    void search_ip(const QString &text);

    // Result export
    void copy_to_clipboard();
    void clear();
    void pdf();

private:
    void build_window();
    QWidget *build_search_frame();
    void show_msg(const QString &text, const char *colour);
    // Checks the radio of the method the settings hold, and enables Edit Token for Token, without
    // running search_method; leaves the window as it is when they hold none.
    void show_method_in_force();
    // Shows a failure in red: the format's "%1" becomes the error's text.
    void show_failure(const char *format, const std::exception &error);
    std::string lookup_url(const core::Address &address, std::string *shown_url) const;
    QString ask_pdf_path();
    // Installs the window icon as every top-level window's default, once.
    void install_icon();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Loads the HTTPS module and makes the client, once; throws saying why it cannot.
    https::HttpSession &https_session();

    Services services_;
    // Made when the user first edits the address or searches: start-up loads no TLS library.
    std::unique_ptr<https::HttpSession> http_;
    bool https_tried_ = false; // an edit has tried to load the module once
    bool icon_installed_ = false;
    bool showing_method_ = false;  // show_method_in_force() is checking a radio
    bool pressed_checked_ = false; // the radio last pressed was checked already
    bool switching_ = false;       // search_method() is under way

    QWidget *window = nullptr;
    int selection = 0;
    QButtonGroup *radios = nullptr;
    QPushButton *methodButton = nullptr;
    QLineEdit *ip = nullptr;
    MessageLine *msg = nullptr;
    ResultPane *result = nullptr;
    QPushButton *btnCopy = nullptr;
    QPushButton *btnClear = nullptr;
    QPushButton *btnPDF = nullptr;
    core::SettingsFile token_config;
    QPointer<QDialog> edit_token_window;
    https::HttpResponse request;
    core::Json json_val;
    // The address json_val tells of, in its canonical text: the PDF's title and proposed name.
    std::string json_address_;
};
