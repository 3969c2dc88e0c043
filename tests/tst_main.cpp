#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// The built program end to end, on a real X server under a window manager, driven by real
// input events (XTest, through xdotool).
class tst_Main : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void window();
    void argumentsIgnored();
    void focusAtStart();
    void sendRoundTrip();
    void ways_out_data();
    void ways_out();
    void noDisplay_data();
    void noDisplay();

private:
    bool start(const QStringList &arguments = {});
    QString findWindow(const QString &title) const;
    QPoint interior() const;
    void click(int x, int y) const;
    void key(const QString &keys) const;
    void type(const QString &text) const;
    QString field(int y) const;
    QImage shot() const;

    QTemporaryDir runtime;
    QProcess *program = nullptr;
    QString id; // the form's X window
};

// Runs an X tool and returns what it printed.
static QString x(const QString &tool, const QStringList &arguments, int *status = nullptr)
{
    QProcess p;
    p.start(tool, arguments);
    if (!p.waitForFinished(10000))
        qWarning() << tool << arguments << "did not finish";
    if (status)
        *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Field centres, in the window's interior.
static constexpr int fieldX = 150;
static constexpr int idY = 90, typeY = 140, modelY = 190;

void tst_Main::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X server with a window manager");
    QVERIFY(QFileInfo(MAIN_PATH).isExecutable());
    QVERIFY(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_Main::cleanup()
{
    if (program) {
        if (program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished();
        }
        delete program;
        program = nullptr;
    }
}

// Starts the program and waits until its window is shown and active.
bool tst_Main::start(const QStringList &arguments)
{
    if (!findWindow("Orvindel").isEmpty()) {
        qWarning("a window of an earlier run is still open");
        return false;
    }
    program = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    program->setProcessEnvironment(env);
    program->start(MAIN_PATH, arguments);
    return program->waitForStarted()
        && QTest::qWaitFor([&] { return !(id = findWindow("Orvindel")).isEmpty(); }, 10000)
        && QTest::qWaitFor([&] { return x("xdotool", {"getactivewindow"}) == id; }, 10000);
}

QString tst_Main::findWindow(const QString &title) const
{
    return x("xdotool", {"search", "--onlyvisible", "--name", '^' + title + '$'});
}

// Top-left corner of the form's interior on the screen.
QPoint tst_Main::interior() const
{
    const QString info = x("xwininfo", {"-id", id});
    auto value = [&](const QString &name) {
        return QRegularExpression(name + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y")};
}

void tst_Main::click(int cx, int cy) const
{
    const QPoint at = interior() + QPoint(cx, cy);
    x("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

void tst_Main::key(const QString &keys) const
{
    x("xdotool", QStringList {"key", "--delay", "20"} + keys.split(' '));
}

void tst_Main::type(const QString &text) const
{
    x("xdotool", {"type", "--delay", "10", text});
}

// A field's text, as a person would get it: click into it, add a marker at its end, select all
// and copy.
QString tst_Main::field(int y) const
{
    click(fieldX, y);
    key("End");
    type("|");
    key("ctrl+a ctrl+c BackSpace");
    QString text;
    if (!QTest::qWaitFor(
            [&] { return (text = QGuiApplication::clipboard()->text()).endsWith('|'); }))
        return "(nothing copied)";
    return text.chopped(1);
}

QImage tst_Main::shot() const
{
    const QPoint at = interior();
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 700, 400).toImage();
}

void tst_Main::window()
{
    QVERIFY(start());
    const QString info = x("xwininfo", {"-id", id});
    QVERIFY2(info.contains("Width: 700") && info.contains("Height: 400"), qPrintable(info));

    // The frame's top-left corner is at the screen's.
    const QString extents = x("xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
    const QStringList e = extents.section('=', 1).split(',', Qt::SkipEmptyParts);
    QCOMPARE(e.size(), 4);
    QCOMPARE(interior() - QPoint(e[0].toInt(), e[2].toInt()), QPoint(0, 0));

    // The window manager is told that the size is fixed, and keeps it so.
    const QString hints = x("xprop", {"-id", id, "WM_NORMAL_HINTS"});
    QVERIFY2(hints.contains("minimum size: 700 by 400")
                 && hints.contains("maximum size: 700 by 400"),
             qPrintable(hints));
    x("xdotool", {"windowsize", id, "900", "600"});
    QTest::qWait(300); // a refused resize sends nothing back to wait for
    QVERIFY(x("xwininfo", {"-id", id}).contains("Width: 700"));

    // The heading's pure red, at the top, in the middle only.
    const QImage image = shot();
    QCOMPARE(image.pixelColor(350, 3), QColor(255, 0, 0));
    QVERIFY(image.pixelColor(200, 3) != QColor(255, 0, 0));
}

void tst_Main::argumentsIgnored()
{
    QVERIFY(start());
    const QImage plain = shot();
    program->kill();
    program->waitForFinished();
    QTRY_VERIFY(findWindow("Orvindel").isEmpty());
    cleanup();

    QVERIFY(start({"-reverse", "-geometry", "300x200+50+50", "-platformpluginpath", "/tmp/x",
                   "-style", "windows", "--help"}));
    const QString extents = x("xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
    const QStringList e = extents.section('=', 1).split(',', Qt::SkipEmptyParts);
    QCOMPARE(interior() - QPoint(e[0].toInt(), e[2].toInt()), QPoint(0, 0));
    QCOMPARE(shot(), plain);
}

void tst_Main::focusAtStart()
{
    QVERIFY(start());
    // Keys typed at once reach no field, and the first Tab lands on "Enviar".
    type("abc");
    key("Tab space");
    QTRY_VERIFY_WITH_TIMEOUT(!findWindow("Submit").isEmpty(), 5000);
    key("Return");
    QTRY_VERIFY_WITH_TIMEOUT(findWindow("Submit").isEmpty(), 5000);

    // From "Enviar", past "Cancelar" and "Concluido", to the ID field.
    key("Tab Tab Tab");
    type("7");
    QCOMPARE(field(idY), "7");
    QCOMPARE(field(typeY), "");
}

void tst_Main::sendRoundTrip()
{
    QVERIFY(start());
    click(fieldX, idY);
    type("42");
    key("Tab");
    type("Torno mecanico");
    key("Tab");
    type("T-1000");
    QCOMPARE(field(idY), "42");
    QCOMPARE(field(typeY), "Torno mecanico");
    QCOMPARE(field(modelY), "T-1000");

    click(150, 260); // "Enviar"
    QString box;
    QTRY_VERIFY_WITH_TIMEOUT(!(box = findWindow("Submit")).isEmpty(), 5000);
    // The box is modal: the form takes no typing while it is open.
    click(fieldX, idY);
    type("x");
    x("xdotool", {"windowactivate", "--sync", box});
    key("Return");
    QTRY_VERIFY_WITH_TIMEOUT(findWindow("Submit").isEmpty(), 5000);

    QCOMPARE(field(idY), "");
    QCOMPARE(field(typeY), "");
    QCOMPARE(field(modelY), "");

    click(530, 260); // "Concluido"
    QTRY_VERIFY_WITH_TIMEOUT(!findWindow("Resultado").isEmpty(), 5000);
    key("Return");
    QTRY_VERIFY_WITH_TIMEOUT(findWindow("Resultado").isEmpty(), 5000);
    QCOMPARE(program->state(), QProcess::Running);
}

void tst_Main::ways_out_data()
{
    QTest::addColumn<bool>("cancel"); // "Cancelar", or the window manager's close (Alt+F4)
    QTest::newRow("Cancelar") << true;
    QTest::newRow("close control") << false;
}

void tst_Main::ways_out()
{
    QFETCH(bool, cancel);
    QVERIFY(start());
    click(fieldX, modelY);
    type("meio escrito");
    if (cancel)
        click(340, 260);
    else
        key("alt+F4");

    // At once, with status 0, with no question and nothing said.
    QVERIFY(program->waitForFinished(5000));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    QCOMPARE(program->readAllStandardError(), QByteArray());
    QVERIFY(findWindow("Orvindel").isEmpty());
}

void tst_Main::noDisplay_data()
{
    QTest::addColumn<QString>("display"); // empty: not set
    QTest::newRow("DISPLAY not set") << "";
    QTest::newRow("no server there") << ":4711";
    QTest::newRow("no such host") << "nowhere.invalid:0";
}

void tst_Main::noDisplay()
{
    QFETCH(QString, display);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(MAIN_PATH);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit); // not killed by a signal
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.readAllStandardError(), "main: no display could be opened\n");
}

QTEST_MAIN(tst_Main)
#include "tst_main.moc"
