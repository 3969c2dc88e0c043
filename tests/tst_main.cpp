#include "runningmain.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QTest>

namespace {

enum class Broken { Nothing, Library, Plugin };

// What breaks the X plugin for one run of the program.
class Fixture
{
public:
    // A library that the X plugin needs and the program does not.
    static inline const QString library = "libQt6XcbQpa.so.6";
    // The platform that the plugin built for another Qt serves: a name as long as "xcb".
    static inline const QString otherQt = "xcn";

    bool make(Broken broken, QProcessEnvironment &environment)
    {
        if (broken == Broken::Library) {
            // An empty file of its name, first on the dynamic loader's path.
            QFile empty(dir.filePath(library));
            environment.insert("LD_LIBRARY_PATH", dir.path());
            return empty.open(QIODevice::WriteOnly);
        }
        if (broken == Broken::Plugin) {
            // A copy of the X plugin that says it was built for Qt 6.99, and serves a platform
            // of its own name: its metadata note starts with the format's version and Qt's major
            // and minor version, and names its keys.
            QFile plugin(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqxcb.so");
            if (!plugin.open(QIODevice::ReadOnly))
                return false;
            QByteArray bytes = plugin.readAll();
            const qsizetype note = bytes.indexOf(QByteArray("qt-project!\0", 12)) + 12;
            const qsizetype key = bytes.indexOf("\x63xcb", note);
            if (note < 12 || bytes[note + 1] != QT_VERSION_MAJOR || key < 0)
                return false;
            bytes[note + 2] = 99;
            bytes.replace(key + 1, 3, otherQt.toLatin1());
            QFile copy(dir.filePath("libqxcb.so"));
            environment.insert("QT_QPA_PLATFORM_PLUGIN_PATH", dir.path());
            return copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size();
        }
        return true;
    }

private:
    QTemporaryDir dir;
};

} // namespace
Q_DECLARE_METATYPE(Broken)

// The built program end to end: its window under a real window manager, real input, its exit.
class tst_Main : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void window();
    void icon();
    void argumentsIgnored();
    void focusAtStart();
    void sendRoundTrip();
    void waysOut_data();
    void waysOut();
    void cannotStart_data();
    void cannotStart();
    void qtsOwnFatal();
    void usersLoggingRules();
};

void tst_Main::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X server with a window manager");
    QVERIFY(QFileInfo(RunningMain::program()).isExecutable());
    qInfo("testing %s", qPrintable(RunningMain::program()));
}

void tst_Main::window()
{
    RunningMain main;
    DRIVE(main.start());
    XDisplay &display = RunningMain::display();
    QCOMPARE(display.geometry(main.window).size(), Oracle::window());
    QCOMPARE(main.frame(), QPoint(0, 0));

    // The window manager is told that the size is fixed, and keeps it so.
    const XDisplay::SizeHints hints = display.sizeHints(main.window);
    QCOMPARE(hints.minimum, Oracle::window());
    QCOMPARE(hints.maximum, Oracle::window());
    // A refused resize sends nothing back: wait until the window manager has handled the request,
    // and the program whatever followed from it.
    display.resize(main.window, {900, 600});
    QVERIFY(display.settleWindowManager(RunningMain::scaled(10000)));
    QVERIFY(display.settle(main.window, RunningMain::scaled(10000)));
    QCOMPARE(display.geometry(main.window).size(), Oracle::window());

    // The heading's pure red, at the top, in the middle only.
    const QImage image = main.shot();
    QCOMPARE(image.pixelColor(Oracle::window().width() / 2, 3), QColor(255, 0, 0));
    QVERIFY(image.pixelColor(200, 3) != QColor(255, 0, 0));
}

void tst_Main::icon()
{
    RunningMain main;
    DRIVE(main.start());
    // Title bars, task lists and switchers take the size nearest theirs: 16 and 32 px, and one of
    // 48 or more, each packaging's picture (its corner clear, its red heading in the middle).
    QList<int> sides;
    QString listed;
    for (const QImage &image : RunningMain::display().icons(main.window)) {
        const int side = image.width();
        const QString which = QString("the icon of %1x%2").arg(side).arg(image.height());
        QVERIFY2(image.height() == side, qPrintable(which));
        QVERIFY2(image.pixelColor(0, 0).alpha() == 0, qPrintable(which));
        QVERIFY2(image.pixelColor(side / 2, side * 31 / 128) == QColor(255, 0, 0),
                 qPrintable(which + ": " + image.pixelColor(side / 2, side * 31 / 128).name()));
        sides << side;
        listed += ' ' + QString::number(side);
    }
    QVERIFY2(sides.contains(16) && sides.contains(32) && !sides.isEmpty()
                 && *std::max_element(sides.begin(), sides.end()) >= 48,
             qPrintable("the icon's sizes:" + listed));
}

void tst_Main::argumentsIgnored()
{
    QImage plain;
    {
        RunningMain main;
        DRIVE(main.start());
        plain = main.shot();
    }
    DRIVE(RunningMain::waitForWindow("Orvindel", false));

    RunningMain main;
    QVERIFY(main.start({"-reverse", "-geometry", "300x200+50+50", "-platformpluginpath", "/tmp/x",
                        "-style", "windows", "--help"}));
    QCOMPARE(main.frame(), QPoint(0, 0));
    QCOMPARE(main.shot(), plain);
}

void tst_Main::focusAtStart()
{
    RunningMain main;
    DRIVE(main.start());
    // Keys typed at once reach no field and press no button (a box opened by Return would take
    // the Tab and Space that follow), and the first Tab lands on "Enviar".
    DRIVE(main.type("abc"));
    DRIVE(main.key("Return Tab space"));
    DRIVE(RunningMain::waitForWindow("Submit"));
    QCOMPARE(RunningMain::findWindow("Resultado"), 0u);
    DRIVE(main.key("Return"));
    DRIVE(RunningMain::waitForWindow("Submit", false));
    DRIVE(main.focusBack());

    // From "Enviar", past "Cancelar" and "Concluido", to the ID field.
    DRIVE(main.key("Tab Tab Tab"));
    DRIVE(main.type("7"));
    QCOMPARE(main.field(0), "7");
    QCOMPARE(main.field(1), "");
}

void tst_Main::sendRoundTrip()
{
    RunningMain main;
    DRIVE(main.start());
    DRIVE(main.click(RunningMain::inField(0)));
    DRIVE(main.type("42"));
    DRIVE(main.key("Tab"));
    DRIVE(main.type("Torno mecanico"));
    DRIVE(main.key("Tab"));
    DRIVE(main.type("T-1000"));
    QCOMPARE(main.field(0), "42");
    QCOMPARE(main.field(1), "Torno mecanico");
    QCOMPARE(main.field(2), "T-1000");

    DRIVE(main.click(RunningMain::enviar()));
    DRIVE(RunningMain::waitForWindow("Submit"));
    // The box is modal: the form takes no clicks or typing while it is open. The click gives the
    // form the keyboard focus for a moment (Qt does so, past the window manager, for a window
    // whose transient has it) until the box takes it back: the box's key waits for that.
    DRIVE(main.click(RunningMain::inField(0)));
    DRIVE(main.type("x"));
    DRIVE(RunningMain::waitForFocus("Submit"));
    DRIVE(main.key("Return"));
    DRIVE(RunningMain::waitForWindow("Submit", false));
    DRIVE(main.focusBack());

    for (int i : {0, 1, 2})
        QCOMPARE(main.field(i), "");

    DRIVE(main.answer(RunningMain::concluido(), "Resultado", "Escape"));
    QCOMPARE(main.process.state(), QProcess::Running);
}

void tst_Main::waysOut_data()
{
    QTest::addColumn<bool>("cancel"); // "Cancelar", or the window manager's close (Alt+F4)
    QTest::newRow("Cancelar") << true;
    QTest::newRow("close control") << false;
}

void tst_Main::waysOut()
{
    QFETCH(bool, cancel);
    RunningMain main;
    DRIVE(main.start());
    DRIVE(main.click(RunningMain::inField(2)));
    DRIVE(main.type("meio escrito"));
    if (cancel)
        DRIVE(main.click(RunningMain::cancelar()));
    else
        DRIVE(main.key("alt+F4"));

    // At once, with status 0, with no question and nothing said.
    DRIVE(main.ended());
    QCOMPARE(main.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(main.process.exitCode(), 0);
    QCOMPARE(main.process.readAllStandardError(), QByteArray());
    QCOMPARE(RunningMain::findWindow("Orvindel"), 0u);
}

void tst_Main::cannotStart_data()
{
    QTest::addColumn<QString>("display"); // X; "up": the test's own; empty: not set
    QTest::addColumn<QString>("wayland"); // WAYLAND_DISPLAY; empty: not set
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: not set
    QTest::addColumn<Broken>("broken");
    QTest::addColumn<QString>("calledAs"); // a link's name to start it by; empty: its own
    QTest::addColumn<bool>("noRuntime"); // XDG_RUNTIME_DIR not set
    // The whole line after the name it was started by; with something broken, how it starts.
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("names"); // what else the line names, with something broken

    auto row
        = [](const char *name, const QString &display, const QString &wayland,
             const QString &platform, Broken broken, const QString &said,
             const QStringList &names = {}, const QString &calledAs = {}, bool noRuntime = false) {
              QTest::newRow(name) << display << wayland << platform << broken << calledAs
                                  << noRuntime << said << names;
          };
    // The line names the displays looked for, as the platforms take them.
    const QString noDisplay = "no display could be opened: ";
    const QString x = noDisplay + "X display :4711\n";
    // What kept a platform from being tried comes first.
    const QString missing = "Qt platform plugin not installed: nonesuch";
    row("DISPLAY not set", {}, {}, {}, Broken::Nothing,
        noDisplay + "neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    row("no server there", ":4711", {}, {}, Broken::Nothing, x);
    // A host that cannot exist: a name with an empty label, which the C library's resolver
    // refuses at once, without asking a name server (which a busy or offline machine may take
    // long to answer for a name that is merely unknown).
    row("no such host", "nowhere..invalid:0", {}, {}, Broken::Nothing,
        noDisplay + "X display nowhere..invalid:0\n");
    row("no X, no compositor", {}, "wayland-4711", {}, Broken::Nothing,
        noDisplay + "Wayland display wayland-4711\n");
    row("no server for either", ":4711", "wayland-4711", {}, Broken::Nothing,
        noDisplay + "X display :4711, Wayland display wayland-4711\n");
    // libwayland finds no compositor without a runtime directory, and would say so itself: the
    // program says it.
    row("no X, no runtime directory", "", "wayland-4711", {}, Broken::Nothing,
        noDisplay + "Wayland display wayland-4711 (XDG_RUNTIME_DIR is not set)\n", {}, {}, true);
    row("platform named for Qt", ":4711", {}, "xcb", Broken::Nothing, x);
    row("platform not installed", ":4711", {}, "nonesuch", Broken::Nothing, missing + '\n');
    row("one of two platforms not installed", ":4711", {}, "xcb;nonesuch", Broken::Nothing,
        missing + "; " + x);
    // The name is the one it was started by, not its file's.
    row("started by another name", ":4711", {}, {}, Broken::Nothing, x, {}, "formulario");

    // The X plugin is there but cannot be loaded: that is said, display or none, with the
    // loader's own reason, which names the library at fault.
    const QString xcb = "Qt platform plugin xcb could not be loaded: ";
    const QStringList library = {Fixture::library};
    row("X plugin's library broken, display up", "up", {}, {}, Broken::Library, xcb, library);
    row("X plugin's library broken, no display", ":4711", {}, {}, Broken::Library, xcb, library);
    row("X plugin's library broken, no compositor", {}, "wayland-4711", {}, Broken::Library, xcb,
        {Fixture::library, "; no display could be opened: Wayland display wayland-4711\n"});
    row("plugin built for another Qt", "up", {}, Fixture::otherQt, Broken::Plugin,
        "Qt platform plugin " + Fixture::otherQt + " could not be loaded: ",
        {"libqxcb.so", "6.99"});
}

void tst_Main::cannotStart()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, platform);
    QFETCH(Broken, broken);
    QFETCH(QString, calledAs);
    QFETCH(bool, noRuntime);
    QFETCH(QString, said);
    QFETCH(QStringList, names);
    RunningMain main;
    const QString x = qEnvironmentVariable("DISPLAY");
    main.environment.remove("DISPLAY");
    main.environment.remove("WAYLAND_DISPLAY");
    if (!display.isEmpty())
        main.environment.insert("DISPLAY", display == "up" ? x : display);
    if (!wayland.isEmpty())
        main.environment.insert("WAYLAND_DISPLAY", wayland);
    if (!platform.isEmpty())
        main.environment.insert("QT_QPA_PLATFORM", platform);
    if (noRuntime)
        main.environment.remove("XDG_RUNTIME_DIR");
    Fixture fixture;
    QVERIFY(fixture.make(broken, main.environment));
    QTemporaryDir links;
    if (!calledAs.isEmpty()) {
        main.executable = links.filePath(calledAs);
        QVERIFY(QFile::link(RunningMain::program(), main.executable));
    }
    said.prepend(QFileInfo(main.executable).fileName() + ": ");

    QVERIFY(!main.start());
    RunningMain::display().forgetFailure(); // as it should
    QCOMPARE(main.process.state(), QProcess::NotRunning);
    QCOMPARE(main.process.exitStatus(), QProcess::NormalExit); // not killed by a signal
    QCOMPARE(main.process.exitCode(), 1);
    const QString line = QString::fromLocal8Bit(main.process.readAllStandardError());
    if (names.isEmpty()) {
        QCOMPARE(line, said);
    } else {
        QVERIFY2(line.startsWith(said) && line.count('\n') == 1 && line.endsWith('\n'),
                 qPrintable(line));
        for (const QString &name : std::as_const(names))
            QVERIFY2(line.contains(name), qPrintable(line));
    }
}

void tst_Main::qtsOwnFatal()
{
    // Where Qt gives up while it starts for another reason than the display, it says why in its
    // own words, and the program does not say it had no display: here a warning made fatal, as
    // developers run programs (QT_FATAL_WARNINGS), about a value of the environment's, once a
    // platform has served. Qt ends the program itself after it.
    RunningMain main;
    main.environment.insert("QT_FATAL_WARNINGS", "1");
    main.environment.insert("QT_SCALE_FACTOR_ROUNDING_POLICY", "nonesuch");
    QVERIFY(!main.start());
    RunningMain::display().forgetFailure(); // as it should
    QCOMPARE(main.process.state(), QProcess::NotRunning);
    const QString said = QString::fromLocal8Bit(main.process.readAllStandardError());
    QVERIFY2(said.contains("nonesuch") && !said.contains("no display could be opened"),
             qPrintable(said));
    QVERIFY2(main.process.exitStatus() == QProcess::CrashExit || main.process.exitCode() != 1,
             qPrintable(said));
}

void tst_Main::usersLoggingRules()
{
    // What the program holds back while Qt tries the platforms, a user's QT_LOGGING_RULES still
    // shows: Qt's lines of the categories asked for, and then the program's own.
    RunningMain main;
    main.environment.insert("DISPLAY", ":4711");
    main.environment.insert("QT_LOGGING_RULES", "qt.qpa.*=true");
    main.environment.remove("QT_MESSAGE_PATTERN");
    QVERIFY(!main.start());
    RunningMain::display().forgetFailure(); // as it should
    QCOMPARE(main.process.exitCode(), 1);
    const QStringList lines
        = QString::fromLocal8Bit(main.process.readAllStandardError()).split('\n');
    QVERIFY2(lines.size() > 2 && lines.first().startsWith("qt.qpa."), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains(QFileInfo(main.executable).fileName()
                            + ": no display could be opened: X display :4711"),
             qPrintable(lines.join('\n')));
}

QTEST_MAIN(tst_Main)
#include "tst_main.moc"
