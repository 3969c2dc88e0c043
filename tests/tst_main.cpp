#include "runningmain.h"

#include <QFileInfo>
#include <QTest>

// The built program end to end: its window under a real window manager, real input, its exit.
class tst_Main : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void window();
    void argumentsIgnored();
    void focusAtStart();
    void sendRoundTrip();
    void waysOut_data();
    void waysOut();
    void noDisplay_data();
    void noDisplay();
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
    QVERIFY(main.start());
    const QString info = RunningMain::x("xwininfo", {"-id", main.window});
    QVERIFY2(info.contains("Width: 700") && info.contains("Height: 400"), qPrintable(info));
    QCOMPARE(main.frame(), QPoint(0, 0));

    // The window manager is told that the size is fixed, and keeps it so.
    const QString hints = RunningMain::x("xprop", {"-id", main.window, "WM_NORMAL_HINTS"});
    QVERIFY2(hints.contains("minimum size: 700 by 400")
                 && hints.contains("maximum size: 700 by 400"),
             qPrintable(hints));
    RunningMain::x("xdotool", {"windowsize", main.window, "900", "600"});
    QTest::qWait(300); // a refused resize sends nothing back to wait for
    QVERIFY(RunningMain::x("xwininfo", {"-id", main.window}).contains("Width: 700"));

    // The heading's pure red, at the top, in the middle only.
    const QImage image = main.shot();
    QCOMPARE(image.pixelColor(350, 3), QColor(255, 0, 0));
    QVERIFY(image.pixelColor(200, 3) != QColor(255, 0, 0));
}

void tst_Main::argumentsIgnored()
{
    QImage plain;
    {
        RunningMain main;
        QVERIFY(main.start());
        plain = main.shot();
    }
    QVERIFY(RunningMain::waitForWindow("Orvindel", false));

    RunningMain main;
    QVERIFY(main.start({"-reverse", "-geometry", "300x200+50+50", "-platformpluginpath", "/tmp/x",
                        "-style", "windows", "--help"}));
    QCOMPARE(main.frame(), QPoint(0, 0));
    QCOMPARE(main.shot(), plain);
}

void tst_Main::focusAtStart()
{
    RunningMain main;
    QVERIFY(main.start());
    // Keys typed at once reach no field, and the first Tab lands on "Enviar".
    main.type("abc");
    main.key("Tab space");
    QVERIFY(RunningMain::waitForWindow("Submit"));
    main.key("Return");
    QVERIFY(RunningMain::waitForWindow("Submit", false));

    // From "Enviar", past "Cancelar" and "Concluido", to the ID field.
    main.key("Tab Tab Tab");
    main.type("7");
    QCOMPARE(main.field(0), "7");
    QCOMPARE(main.field(1), "");
}

void tst_Main::sendRoundTrip()
{
    RunningMain main;
    QVERIFY(main.start());
    main.click({RunningMain::fieldX, RunningMain::fieldY[0]});
    main.type("42");
    main.key("Tab");
    main.type("Torno mecanico");
    main.key("Tab");
    main.type("T-1000");
    QCOMPARE(main.field(0), "42");
    QCOMPARE(main.field(1), "Torno mecanico");
    QCOMPARE(main.field(2), "T-1000");

    main.click(RunningMain::enviar);
    QVERIFY(RunningMain::waitForWindow("Submit"));
    // The box is modal: the form takes no clicks or typing while it is open.
    main.click({RunningMain::fieldX, RunningMain::fieldY[0]});
    main.type("x");
    main.key("Return");
    QVERIFY(RunningMain::waitForWindow("Submit", false));

    for (int i : {0, 1, 2})
        QCOMPARE(main.field(i), "");

    QVERIFY(main.answer(RunningMain::concluido, "Resultado", "Escape"));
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
    QVERIFY(main.start());
    main.click({RunningMain::fieldX, RunningMain::fieldY[2]});
    main.type("meio escrito");
    if (cancel)
        main.click(RunningMain::cancelar);
    else
        main.key("alt+F4");

    // At once, with status 0, with no question and nothing said.
    QVERIFY(main.process.waitForFinished(5000));
    QCOMPARE(main.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(main.process.exitCode(), 0);
    QCOMPARE(main.process.readAllStandardError(), QByteArray());
    QVERIFY(RunningMain::findWindow("Orvindel").isEmpty());
}

void tst_Main::noDisplay_data()
{
    QTest::addColumn<QString>("display"); // X; empty: not set
    QTest::addColumn<QString>("wayland"); // WAYLAND_DISPLAY; empty: not set
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: not set
    QTest::addColumn<QByteArray>("said");
    const QByteArray noDisplay = "main: no display could be opened\n";
    QTest::newRow("DISPLAY not set") << ""
                                     << ""
                                     << "" << noDisplay;
    QTest::newRow("no server there") << ":4711"
                                     << ""
                                     << "" << noDisplay;
    QTest::newRow("no such host") << "nowhere.invalid:0"
                                  << ""
                                  << "" << noDisplay;
    QTest::newRow("no X, no compositor") << ""
                                         << "wayland-4711"
                                         << "" << noDisplay;
    QTest::newRow("platform named for Qt") << ":4711"
                                           << ""
                                           << "xcb" << noDisplay;
    QTest::newRow("platform not installed")
        << ":4711"
        << ""
        << "nonesuch"
        << QByteArray("main: no display could be opened (Qt platform plugin not installed: "
                      "nonesuch)\n");
    QTest::newRow("one of two platforms not installed")
        << ":4711"
        << ""
        << "xcb;nonesuch"
        << QByteArray("main: no display could be opened (Qt platform plugin not installed: "
                      "nonesuch)\n");
}

void tst_Main::noDisplay()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, platform);
    QFETCH(QByteArray, said);
    RunningMain main;
    main.environment.remove("DISPLAY");
    main.environment.remove("WAYLAND_DISPLAY");
    if (!display.isEmpty())
        main.environment.insert("DISPLAY", display);
    if (!wayland.isEmpty())
        main.environment.insert("WAYLAND_DISPLAY", wayland);
    if (!platform.isEmpty())
        main.environment.insert("QT_QPA_PLATFORM", platform);
    QVERIFY(!main.start());
    QCOMPARE(main.process.state(), QProcess::NotRunning);
    QCOMPARE(main.process.exitStatus(), QProcess::NormalExit); // not killed by a signal
    QCOMPARE(main.process.exitCode(), 1);
    QCOMPARE(main.process.readAllStandardError(), said);
}

QTEST_MAIN(tst_Main)
#include "tst_main.moc"
