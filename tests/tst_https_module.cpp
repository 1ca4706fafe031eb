// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/display_text.h"
#include "support/app_window.h"
#include "support/test_server.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const std::string answer = R"({"ip": "8.8.8.8", "city": "Mountain View"})";

// Whether libcurl is mapped into this process: the test program itself does not link it.
bool libcurl_loaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("libcurl");
}

void type_and_search(const AppWindow &app, const QString &typed)
{
    QTest::keyClicks(app.find<QLineEdit>("ip"), typed);
    app.find<QPushButton>("btnSearch")->click();
}

// Given as the only argument, it makes this program stand in for the real one in a child process.
constexpr const char *load_beside_me = "--load-the-module-beside-me";

// This program's folder, as the bytes the kernel has for it.
std::string own_folder()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0)
        qFatal("cannot read /proc/self/exe");
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

// As the program does: the window loads the module by itself (from where it looks by default) at
// the first key stroke. Succeeds only if the module beside this copy of the program is mapped.
int load_the_module_beside_me(int argc, char **argv)
{
    QApplication application(argc, argv);
    const WorkDir dir;
    AppWindow app;
    QTest::keyClick(app.find<QLineEdit>("ip"), Qt::Key_8);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray beside = QByteArray::fromStdString(own_folder() + "/vardelle-https.so");
    if (!maps.readAll().contains(beside)) {
        std::fputs("the module beside the program is not the one loaded\n", stderr);
        return 1;
    }
    return 0;
}

struct Exit
{
    int status = -1; // the child's exit status; -1 when it did not end by itself
    std::string output;
};

// Runs program (a path as bytes) with one argument, within a bound, and gathers what it writes.
Exit run(const std::string &program, const char *argument)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        qFatal("no pipe");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        char *const args[] = {const_cast<char *>(program.c_str()), const_cast<char *>(argument),
                              nullptr};
        ::execv(program.c_str(), args);
        _exit(127);
    }
    ::close(fds[1]);
    Exit exit;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        pollfd ready{fds[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR))
                break;
            if (got > 0)
                exit.output.append(buffer, static_cast<std::size_t>(got));
        }
        if (waited.elapsed() > 20000) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        exit.status = WEXITSTATUS(status);
    return exit;
}

} // namespace

class TestHttpsModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loaded_by_the_first_key_stroke_without_a_request();
    void one_client_made_by_the_first_key_stroke_or_search_data();
    void one_client_made_by_the_first_key_stroke_or_search();
    void a_bad_module_is_told_on_the_message_line_data();
    void a_bad_module_is_told_on_the_message_line();
    void shipped_defaults_reach_the_client();
    void found_beside_a_program_in_a_folder_that_is_not_utf8();
};

void TestHttpsModule::loaded_by_the_first_key_stroke_without_a_request()
{
    TestServer server;
    server.answer("/8.8.8.8/json", {200, answer});
    const WorkDir dir;
    AppWindow app(
        Vardelle::Services{.base_url = server.base_url(), .http = {.ca_file = server.ca_file()}});
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QVERIFY(!libcurl_loaded());

    QTest::keyClick(app.find<QLineEdit>("ip"), Qt::Key_8);
    QVERIFY(libcurl_loaded());
    QVERIFY(server.requests().empty());
    QCOMPARE(app.msg(), QString());

    type_and_search(app, QStringLiteral(".8.8.8"));
    QCOMPARE(app.msg(), QStringLiteral("Request ok."));
    QCOMPARE(server.requests().size(), std::size_t(1));
    QVERIFY(app.pane().startsWith("ip    8.8.8.8"));
}

namespace {

// The clients the recording stand-in has made.
int sessions_made()
{
    void *module = dlopen(VARDELLE_FAKE_RECORDING, RTLD_NOW);
    const auto sessions = reinterpret_cast<int (*)()>(dlsym(module, "vardelle_fake_sessions"));
    if (!sessions)
        qFatal("the recording stand-in has no vardelle_fake_sessions");
    const int made = sessions();
    dlclose(module);
    return made;
}

// services, with the HTTPS module at path. Set afterwards: a designated initializer that sets a
// string after http makes GCC 12 at -O3 warn falsely of an uninitialised string.
Vardelle::Services with_module(std::string path, Vardelle::Services services = {})
{
    services.https_module = std::move(path);
    return services;
}

} // namespace

// One client for the window: made by the first key stroke, or by Search when nothing was typed,
// and then used by every search.
void TestHttpsModule::one_client_made_by_the_first_key_stroke_or_search_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addRow("typed") << true;
    // Text set by the program, not typed: no edit signal.
    QTest::addRow("set, not typed") << false;
}

void TestHttpsModule::one_client_made_by_the_first_key_stroke_or_search()
{
    QFETCH(bool, typed);
    const WorkDir dir;
    const int before = sessions_made();
    AppWindow app(with_module(VARDELLE_FAKE_RECORDING));
    if (typed)
        QTest::keyClicks(app.find<QLineEdit>("ip"), QStringLiteral("8.8.8.8"));
    else
        app.find<QLineEdit>("ip")->setText(QStringLiteral("8.8.8.8"));
    QCOMPARE(sessions_made() - before, typed ? 1 : 0);
    app.find<QPushButton>("btnSearch")->click();
    QCOMPARE(app.msg(), QStringLiteral("Request ok."));
    app.search("8.8.8.8");
    QCOMPARE(app.msg(), QStringLiteral("Request ok."));
    QCOMPARE(sessions_made() - before, 1);
}

void TestHttpsModule::a_bad_module_is_told_on_the_message_line_data()
{
    QTest::addColumn<QString>("module"); // "%DIR%" stands for a temporary folder
    QTest::addColumn<QString>("why");

    QTest::addRow("missing") << "%DIR%/vardelle-https.so"
                             << "the HTTPS module could not be loaded: %DIR%/vardelle-https.so: "
                                "cannot open shared object file: No such file or directory";
    QTest::addRow("not a library") << "%DIR%/text.so"
                                   << "the HTTPS module could not be loaded: %DIR%/text.so: ";
    // A path in a message is its last 80 bytes, however deep the build folder is.
    const auto shown = [](const char *path) {
        return QString::fromStdString(core::quote_text(path, 80, core::Keep::End));
    };
    QTest::addRow("no entry point")
        << VARDELLE_FAKE_NO_ENTRY
        << QStringLiteral("the HTTPS module %1 has no entry point vardelle_https_module")
               .arg(shown(VARDELLE_FAKE_NO_ENTRY));
    QTest::addRow("refuses") << VARDELLE_FAKE_REFUSING
                             << "the HTTPS module could not start: no TLS library today";
    // Its client is never made: the stand-in ends the program if it is asked for one.
    QTest::addRow("another interface version")
        << VARDELLE_FAKE_OTHER_VERSION
        << QStringLiteral("the HTTPS module %1 is of interface version %2, but this program "
                          "needs version %3")
               .arg(shown(VARDELLE_FAKE_OTHER_VERSION))
               .arg(https::interface_version + 1)
               .arg(https::interface_version);
}

void TestHttpsModule::a_bad_module_is_told_on_the_message_line()
{
    QFETCH(QString, module);
    QFETCH(QString, why);
    const QTemporaryDir temp;
    module.replace("%DIR%", temp.path());
    why.replace("%DIR%", temp.path());
    QFile text(temp.filePath("text.so"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("[token]\nid = \n");
    text.close();

    TestServer server;
    const WorkDir dir;
    AppWindow app(with_module(module.toStdString(), {.base_url = server.base_url(),
                                                     .http = {.ca_file = server.ca_file()}}));
    // Tried at the first key stroke, silently; told, and tried again, at each Search.
    for (int round = 0; round < 2; ++round) {
        type_and_search(app, QStringLiteral("8.8.8.8"));
        QVERIFY2(app.msg().startsWith("Error searching the IP:\n" + why), qPrintable(app.msg()));
        QCOMPARE(app.msg_colour(), QColor("red"));
        QVERIFY(!app.find<QPushButton>("btnCopy")->isEnabled());
        QCOMPARE(app.find<QLineEdit>("ip")->text(), QString());
    }
    QVERIFY(server.requests().empty());
}

// What the program ships with, seen where the client receives it: only the module is swapped.
void TestHttpsModule::shipped_defaults_reach_the_client()
{
    const WorkDir dir; // Free mode
    AppWindow app(with_module(VARDELLE_FAKE_RECORDING));
    app.search("8.8.8.8");
    QCOMPARE(app.msg(), QStringLiteral("Request ok."));

    void *module = dlopen(VARDELLE_FAKE_RECORDING, RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(module);
    const auto recorded = reinterpret_cast<void (*)(std::string *, https::HttpOptions *)>(
        dlsym(module, "vardelle_fake_recorded"));
    QVERIFY(recorded);
    std::string url;
    https::HttpOptions options{.ca_file = "not asked",
                               .connect_timeout_ms = 0,
                               .total_timeout_ms = 0,
                               .max_body = 0,
                               .max_redirects = 0};
    recorded(&url, &options);
    QCOMPARE(url, std::string("https://ipinfo.io/8.8.8.8/json"));
    QCOMPARE(options.ca_file, std::string()); // the system's certificate store
    QCOMPARE(options.connect_timeout_ms, 5000L);
    QCOMPARE(options.total_timeout_ms, 15000L);
    QCOMPARE(options.max_body, std::size_t(1) << 20);
    QCOMPARE(options.max_redirects, 5L);
}

// "café" in ISO-8859-1: a name that is not UTF-8, which a QString cannot carry.
void TestHttpsModule::found_beside_a_program_in_a_folder_that_is_not_utf8()
{
    const QTemporaryDir temp;
    const std::string folder = temp.path().toStdString() + "/caf\xe9";
    QVERIFY(::mkdir(folder.c_str(), 0700) == 0);
    // QTemporaryDir cannot name what is inside it.
    const struct Remove
    {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{folder};
    const std::string program = folder + "/vardelle";
    std::filesystem::copy_file("/proc/self/exe", program);
    // A file of its own, not the build tree's link, so the child can tell which one it loaded.
    std::filesystem::copy_file(std::filesystem::path(own_folder()) / "vardelle-https.so",
                               std::filesystem::path(folder + "/vardelle-https.so"));

    const Exit exit = run(program, load_beside_me);
    QVERIFY2(exit.status == 0, exit.output.c_str());
}

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], load_beside_me) == 0)
        return load_the_module_beside_me(argc, argv);
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestHttpsModule test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_https_module.moc"
