#include "runningmain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <csignal>
#include <unistd.h>

// This process's own session bus: where it is given none, Qt's accessibility bridge in it would
// start one on the display (autolaunch), which would outlive the suite. It is turned off before Qt
// starts; the program is given the environment as it was.
static const bool busDesligado = [] {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    return true;
}();

RunningMain::RunningMain()
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    if (busDesligado)
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    // A program built for another system runs through what TESTED_PROGRAM_RUNNER names (wine, say).
    wrapper = qEnvironmentVariable("TESTED_PROGRAM_RUNNER").split(' ', Qt::SkipEmptyParts);
    display().forgetFailure();
    current = this;
}

RunningMain::~RunningMain()
{
    if (!display().failure().isEmpty() && !QTest::currentTestFailed())
        QTest::qFail(qPrintable("a step failed unchecked: " + why()), __FILE__, __LINE__);
    if (current == this)
        current = nullptr;
    if (process.state() != QProcess::NotRunning) {
        // A wrapper's children live on where only the wrapper is killed: kill its whole group.
        if (wrapper.isEmpty())
            process.kill();
        else
            ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
    }
}

// The program under test: the one configured, or the one that TESTED_PROGRAM names in the
// environment for this run.
QString RunningMain::program()
{
    return qEnvironmentVariable("TESTED_PROGRAM", TESTED_PROGRAM);
}

bool RunningMain::start(const QStringList &arguments)
{
    // The server takes an ended run's window away once it has seen the run's connection close.
    if (!waitForWindow("Orvindel", false))
        return display().fail("a window of an earlier run is still open");
    process.setProcessEnvironment(environment);
    if (wrapper.isEmpty()) {
        process.start(executable, arguments);
    } else {
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(wrapper.first(), wrapper.mid(1) + QStringList(executable) + arguments);
    }
    if (!process.waitForStarted())
        return display().fail(executable + " did not start: " + process.errorString());
    // Each step says why it failed: the program has ended (why() says how, and what it said), or
    // which step it did not reach in time.
    const int timeout = scaled(10000);
    auto failed = [&](const QString &step) {
        return display().fail(process.state() == QProcess::NotRunning
                                  ? "the program ended before its window was " + step
                                  : QString("the program's window was not %1 within %2 s")
                                        .arg(step)
                                        .arg(timeout / 1000));
    };
    auto ended = [&] { return process.state() == QProcess::NotRunning; };
    if (!display().waitFor([&] { return ended() || (window = findWindow("Orvindel")); }, timeout)
        || ended())
        return failed("shown");
    if (!display().waitFor([&] { return ended() || display().active() == window; }, timeout)
        || ended())
        return failed("active");
    // And painted: the program paints what its events asked for before it reads the events that
    // follow them, so the second of two pings is answered after the first paint.
    if (!display().settle(window, timeout) || !display().settle(window, timeout) || ended())
        return failed("painted");
    return true;
}

bool RunningMain::ended(int timeout)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(scaled(timeout))
        || display().fail(
            QString("the program did not end within %1 s").arg(scaled(timeout) / 1000));
}

QString RunningMain::why()
{
    QString said = display().failure();
    if (!current)
        return said;
    QProcess &p = current->process;
    if (p.state() == QProcess::NotRunning)
        said += QString("; the program has ended, %1 %2")
                    .arg(p.exitStatus() == QProcess::NormalExit ? "with status" : "by signal")
                    .arg(p.exitCode());
    else
        said += "; the program still runs";
    // Peeked, not read: the test may read it too.
    p.setReadChannel(QProcess::StandardError);
    const QByteArray out = p.peek(p.bytesAvailable()).trimmed();
    p.setReadChannel(QProcess::StandardOutput);
    return said + "; it said on stderr: \"" + QString::fromLocal8Bit(out.right(2000)) + '"';
}

XDisplay &RunningMain::display()
{
    static XDisplay d;
    return d;
}

QString RunningMain::x(const QString &tool, const QStringList &arguments)
{
    QProcess p;
    const QString command = (QStringList(tool) + arguments).join(' ');
    auto failed = [&](const QString &why) {
        display().fail(command + ": " + why);
        return "(not run: " + command + ": " + why + ")";
    };
    p.start(tool, arguments);
    if (!p.waitForStarted(scaled(10000)))
        return failed(p.errorString());
    if (!p.waitForFinished(scaled(10000))) {
        p.kill();
        p.waitForFinished();
        return failed(QString("did not finish within %1 s").arg(scaled(10000) / 1000));
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return failed(p.errorString());
    if (p.exitCode() != 0)
        return failed(QString("status %1: %2")
                          .arg(p.exitCode())
                          .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

xcb_window_t RunningMain::findWindow(const QString &title)
{
    return display().find(title);
}

bool RunningMain::waitForWindow(const QString &title, bool shown, int timeout)
{
    return display().waitFor([&] { return bool(findWindow(title)) == shown; }, scaled(timeout))
        || display().fail(QString("the window titled %1 was %2 after %3 s")
                              .arg(title, shown ? "not shown" : "still there")
                              .arg(scaled(timeout) / 1000));
}

bool RunningMain::waitForFocus(const QString &title, int timeout)
{
    const xcb_window_t w = findWindow(title);
    return display().focusForGood([&] { return display().focused() == w ? w : 0; }, scaled(timeout))
        || display().fail(QString("the window titled %1 did not take the focus within %2 s")
                              .arg(title)
                              .arg(scaled(timeout) / 1000));
}

QPoint RunningMain::interior() const
{
    return display().geometry(window).topLeft();
}

// The outer frame's top-left corner, from the extents the window manager publishes.
QPoint RunningMain::frame() const
{
    const QMargins extents = display().frameExtents(window);
    if (extents.left() < 0)
        return {-1, -1};
    return interior() - QPoint(extents.left(), extents.top());
}

bool RunningMain::click(QPoint at) const
{
    return display().click(at + interior(), window);
}

bool RunningMain::key(const QString &keys) const
{
    return display().key(keys, window);
}

bool RunningMain::type(const QString &text) const
{
    return display().type(text, window);
}

// A field's text, as a person would get it: click into it, add a marker at its end, select all
// and copy, then take the marker away again.
QString RunningMain::field(int i) const
{
    QString text;
    if (!click(inField(i)) || !key("End") || !type("|") || !key("ctrl+a ctrl+c End BackSpace")
        || !(QTest::qWaitFor(
                 [&] { return (text = QGuiApplication::clipboard()->text()).endsWith('|'); },
                 scaled(5000))
             || display().fail(QString("nothing was copied from field %1 within %2 s")
                                   .arg(i)
                                   .arg(scaled(5000) / 1000))))
        return "(not read: " + why() + ")";
    return text.chopped(1);
}

bool RunningMain::answer(QPoint button, const QString &title, const QString &dismiss,
                         int timeout) const
{
    // The box takes the key once it has the focus for good.
    return click(button) && waitForWindow(title, true, timeout) && waitForFocus(title, timeout)
        && key(dismiss) && waitForWindow(title, false, timeout);
}

bool RunningMain::focusBack() const
{
    return display().focusForGood([&] { return display().active() == window ? window : 0; },
                                  scaled(10000))
        || display().fail(
            QString("the form did not get the focus back within %1 s").arg(scaled(10000) / 1000));
}

QImage RunningMain::shot() const
{
    const QPoint at = interior();
    const QSize size = Oracle::window();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), size.width(), size.height())
        .toImage();
}
