#include "runningmain.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The built program as the desktops of its users run it: a Wayland session with and without X
// beside it, a larger desktop font, a high-DPI screen, and an X session with no session bus.
class tst_Desktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void waylandWithX();
    void waylandOnly();
    void largeFont();
    void highDpi();
    void noSessionBus_data();
    void noSessionBus();
};

namespace {

void stop(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(RunningMain::scaled(5000)))
        p.kill();
    p.waitForFinished();
}

// A headless Wayland compositor of its own, with XWayland beside it where asked for.
class Weston
{
public:
    // Ready when weston says so, as it tells a service manager: "READY=1" on the socket that
    // NOTIFY_SOCKET names. Its XWayland is ready to start when weston says where it listens.
    bool start(bool withX = true)
    {
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray socketPath = QFile::encodeName(runtime.filePath("notify"));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (socketPath.size() >= qsizetype(sizeof address.sun_path)) {
            log = "the runtime directory's path is too long for a socket: " + socketPath;
            return false;
        }
        std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
        notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (notify < 0
            || bind(notify, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            log = "no socket for weston's word: " + QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("NOTIFY_SOCKET", QString::fromLocal8Bit(socketPath));
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments = {"--backend=headless-backend.so",
                                 "--modules=systemd-notify.so",
                                 "--socket=wayland-t",
                                 "--idle-time=0",
                                 "--width=1280",
                                 "--height=1024"};
        if (withX)
            arguments << "--xwayland";
        process.start("weston", arguments);
        // XWayland starts on the first X client; weston names its display as it loads it.
        const QRegularExpression listening("xserver listening on display (:\\d+)");
        bool ready = false;
        const bool done = QTest::qWaitFor(
            [&] {
                char said[256];
                ssize_t n;
                while ((n = recv(notify, said, sizeof said - 1, 0)) > 0)
                    ready = ready || QByteArray(said, n).split('\n').contains("READY=1");
                log += process.readAll();
                xDisplay = listening.match(log).captured(1);
                return (ready && (!withX || !xDisplay.isEmpty()))
                    || process.state() == QProcess::NotRunning;
            },
            RunningMain::scaled(10000));
        if (!done || process.state() == QProcess::NotRunning) {
            log += QString("\nweston %1; it said it was ready: %2")
                       .arg(process.state() == QProcess::NotRunning ? "has ended" : "still runs")
                       .arg(ready ? "yes" : "no");
            return false;
        }
        return true;
    }
    ~Weston()
    {
        stop(process);
        if (notify >= 0)
            close(notify);
    }

    // The environment of a client in its session: DISPLAY, if given, is its XWayland.
    QProcessEnvironment client(bool withX) const
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("WAYLAND_DISPLAY", "wayland-t");
        env.insert("XDG_SESSION_TYPE", "wayland");
        if (withX)
            env.insert("DISPLAY", xDisplay);
        return env;
    }

    QProcess process;
    QString log;
    QString xDisplay;

private:
    QTemporaryDir runtime;
    int notify = -1;
};

// This process's children that are still running, by pid and name.
QStringList runningChildren()
{
    QStringList found;
    const QRegularExpression parent("\\nPPid:\\s+" + QString::number(getpid()) + "\\n");
    for (const QString &pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
        QFile status("/proc/" + pid + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QString s = QString::fromUtf8(status.readAll());
        if (parent.match(s).hasMatch() && !s.contains("\nState:\tZ"))
            found << pid + ' ' + s.section('\n', 0, 0).section('\t', 1);
    }
    return found;
}

} // namespace

void tst_Desktop::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X server with a window manager");
    for (const char *tool : {"weston", "Xwayland", "xrdb", "dbus-launch"})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
}

void tst_Desktop::waylandWithX()
{
    Weston weston;
    QVERIFY2(weston.start(), qPrintable(weston.log));
    QProcess main;
    main.setProcessEnvironment(weston.client(true));
    main.start(RunningMain::program());

    // An X window through XWayland, which the program can place and fix in size.
    XDisplay x(weston.xDisplay);
    xcb_window_t window = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            window = x.find("Orvindel");
            return window || main.state() == QProcess::NotRunning;
        },
        RunningMain::scaled(10000)));
    QVERIFY(window);
    const XDisplay::SizeHints hints = x.sizeHints(window);
    QVERIFY(hints.positioned);
    QCOMPARE(hints.position, QPoint(0, 0));
    QCOMPARE(hints.minimum, Oracle::window());
    QCOMPARE(hints.maximum, Oracle::window());

    stop(main);
    QCOMPARE(main.readAllStandardError(), QByteArray());
}

void tst_Desktop::waylandOnly()
{
    Weston weston;
    QVERIFY2(weston.start(false), qPrintable(weston.log));
    QProcess main;
    auto env = weston.client(false);
    env.insert("WAYLAND_DEBUG", "client"); // the requests it sends, each on a line of its own
    main.setProcessEnvironment(env);
    main.start(RunningMain::program());

    // A Wayland client, whose window is shown (a buffer attached) with a fixed size.
    // A line of the Wayland client library's debug output, by its parts: a timestamp (seconds, or
    // a time of day), the queue it was sent or read on (newer releases name it), "discarded" for
    // an event no one listened to, "->" for a request, and the object (wl_surface@3, or
    // wl_surface#3) with the request or event and its arguments.
    const QRegularExpression request("^\\[ *(\\d+:)*\\d+\\.\\d+\\]" // timestamp
                                     "( \\{[^}\\n]*\\})?" // queue
                                     " +(discarded +)?(-> +)?" // direction
                                     "[\\w\\[\\]]+[@#]\\d+" // object
                                     "\\.\\w+\\(.*\\)$", // request or event, arguments
                                     QRegularExpression::MultilineOption);
    QString log;
    QVERIFY(QTest::qWaitFor(
        [&] {
            log += QString::fromUtf8(main.readAllStandardError());
            return log.contains(".attach(") || main.state() == QProcess::NotRunning;
        },
        RunningMain::scaled(10000)));
    stop(main);
    log += QString::fromUtf8(main.readAllStandardError());
    QVERIFY2(log.contains(".attach("), qPrintable(log.right(2000)));
    const QString size
        = QString("(%1, %2)").arg(Oracle::window().width()).arg(Oracle::window().height());
    for (const QString &sent :
         {"set_min_size" + size, "set_max_size" + size, QString("set_title(\"Orvindel\")"),
          QString("set_app_id(\"org.orvindel.orvindel\")")})
        QVERIFY2(log.contains(sent), qPrintable(sent));

    // Nothing else on stderr.
    QCOMPARE(log.remove(request).trimmed(), QString());
}

void tst_Desktop::largeFont()
{
    // A 14 point desktop font, as GNOME hands it to Qt through the GTK platform theme.
    QTemporaryDir config;
    QDir(config.path()).mkpath("gtk-3.0");
    QFile settings(config.filePath("gtk-3.0/settings.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[Settings]\ngtk-font-name=DejaVu Sans 14\n");
    settings.close();

    RunningMain main;
    main.environment.insert("XDG_CONFIG_HOME", config.path());
    main.environment.insert("QT_QPA_PLATFORMTHEME", "gtk3");
    DRIVE(main.start());

    // On the buttons' row, the window's own background shows between the buttons: at least
    // 8 px. The buttons have grown with the font, up to their room: each ends 8 px before the
    // next, the last at the window's edge.
    const QImage shot = main.shot();
    const int row = RunningMain::enviar().y();
    const int second = Oracle::widget("botao_2").at.x(), third = Oracle::widget("botao_3").at.x();
    const int ends[] = {second - 8, third - 8, Oracle::window().width()};
    const QColor background = shot.pixelColor(Oracle::widget("botao_1").at.x() / 2, row);
    for (int end : ends)
        QVERIFY2(shot.pixelColor(end - 12, row) != background, qPrintable(QString::number(end)));
    for (int start : {second, third}) {
        for (int x = start - 8; x < start; ++x)
            QCOMPARE(shot.pixelColor(x, row), background);
    }

    // A click near the right edge of "Enviar", and of "Concluido", presses that button.
    DRIVE(main.answer({ends[0] - 4, row}, "Submit"));
    DRIVE(main.answer({ends[2] - 4, row}, "Resultado"));
    QCOMPARE(main.process.state(), QProcess::Running);
    QCOMPARE(main.process.readAllStandardError(), QByteArray());
}

void tst_Desktop::highDpi()
{
    // Xft.dpi 192, as a desktop at scale 2 sets it; the server's resources are put back after.
    const QString resources = RunningMain::x("xrdb", {"-query"});
    DRIVE(RunningMain::display().failure().isEmpty());
    const auto restore = qScopeGuard([&] {
        QProcess xrdb;
        xrdb.start("xrdb", {"-load", "-"});
        xrdb.write(resources.toUtf8() + '\n');
        xrdb.closeWriteChannel();
        xrdb.waitForFinished();
    });
    QProcess xrdb;
    xrdb.start("xrdb", {"-merge", "-"});
    xrdb.write("Xft.dpi: 192\n");
    xrdb.closeWriteChannel();
    QVERIFY(xrdb.waitForFinished());

    // Everything doubled, in device pixels, and still at the top-left.
    RunningMain main;
    DRIVE(main.start());
    QCOMPARE(RunningMain::display().geometry(main.window).size(), Oracle::window() * 2);
    QCOMPARE(main.frame(), QPoint(0, 0));
}

void tst_Desktop::noSessionBus_data()
{
    // The desktop's theme, whose listeners would follow its settings over the session bus.
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::newRow("no desktop") << ""
                                << "";
    QTest::newRow("GNOME") << "XDG_CURRENT_DESKTOP"
                           << "GNOME";
    QTest::newRow("GTK theme") << "QT_QPA_PLATFORMTHEME"
                               << "gtk3";
}

void tst_Desktop::noSessionBus()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    // Whatever the program leaves running when it ends becomes this process's child.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const QStringList before = runningChildren();

    // On an X server of its own, with no window manager: no session bus can have been started for
    // it before. The program runs as the command of display/xserver, which says the display first.
    QTemporaryDir runtime;
    QProcess main;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    if (!variable.isEmpty())
        env.insert(variable, value);
    main.setProcessEnvironment(env);
    main.start(XSERVER_PATH,
               {"--bare", "sh", "-c", "echo \"$DISPLAY\" && exec \"$0\"", RunningMain::program()});
    QVERIFY(QTest::qWaitFor([&] { return main.canReadLine(); }, RunningMain::scaled(10000)));
    const QString display = QString::fromLatin1(main.readLine()).trimmed();
    XDisplay x(display);
    xcb_window_t window = 0;
    QVERIFY2(
        QTest::qWaitFor([&] { return (window = x.find("Orvindel")); }, RunningMain::scaled(10000)),
        qPrintable(QString("running: %1; stderr: %2")
                       .arg(main.state() == QProcess::Running)
                       .arg(QString::fromLocal8Bit(main.readAllStandardError()))));
    // With no frame around it, "Cancelar" is where it stands in the interior.
    // Shown and painted (see RunningMain::start()); the server ends with the program, so the
    // click waits for nothing but the server.
    QVERIFY(x.settle(window, RunningMain::scaled(10000))
            && x.settle(window, RunningMain::scaled(10000)));
    QVERIFY(x.press(RunningMain::cancelar()));
    QVERIFY(main.state() == QProcess::NotRunning
            || main.waitForFinished(RunningMain::scaled(5000)));
    QCOMPARE(main.exitStatus(), QProcess::NormalExit);
    QCOMPARE(main.exitCode(), 0);
    // Without a bus the theme cannot follow setting changes, as the program chose: nothing is said.
    QCOMPARE(main.readAllStandardError(), QByteArray());

    // Nothing to wait for: whatever the program left running became this process's child, or a
    // child's, when the program ended.
    QStringList left = runningChildren();
    for (const QString &child : before)
        left.removeAll(child);
    for (const QString &child : std::as_const(left))
        kill(child.section(' ', 0, 0).toInt(), SIGTERM);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
}

QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"
