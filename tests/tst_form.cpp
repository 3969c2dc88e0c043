#include "formulario.h"
#include "oracle.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QOperatingSystemVersion>
#include <QProxyStyle>
#include <QPushButton>
#include <QRawFont>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <functional>

// The form in-process: what every widget shows and where, how the focus moves, and what the
// three buttons do.
class tst_Form : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void widgets_data();
    void widgets();
    void sizes();
    void buttonRow_data();
    void buttonRow();
    void window();
    void styles_data();
    void styles();
    void darkPalette();
    void rightToLeft();

    void noFocusAtStart();
    void focusChain_data();
    void focusChain();
    void clickFocus();
    void enterDoesNothing();
    void longText();

    void boxes_data();
    void boxes();
    void boxIcons();
    void boxStyle();

    void accessibility_data();
    void accessibility();
    void accessibleBoxes();

private:
    static QWidget *find(const QString &name) { return janela->findChild<QWidget *>(name); }
    // Keys sent to no widget in particular: QTest sends them where the keyboard focus is, as a
    // person's keys go.
    static constexpr QWidget *keyboard = nullptr;
    static void fill();
    static QStringList fields();
    static void rebuild();
    // Runs `press`, and hands the message box it opens to `check`. The box is closed afterwards
    // whatever the check found. False, and the test has failed, if no box opened or a check
    // failed.
    static bool withBox(const std::function<void()> &press,
                        const std::function<void(QMessageBox *)> &check);
    // Runs `press`, which should press no button and open no box, and says what it did instead.
    // A box it opens is closed at once: the test fails rather than waiting inside the key press.
    static QString pressedBy(const std::function<void()> &press);
};

// Qt's offscreen platform, which the suite runs on, has no window manager to tell of a window's
// fixed size, and says so for every such window it shows: that one line alone is left out, and
// everything else goes on to QTest.
static QtMessageHandler qtest = nullptr;
static void withoutSizeHints(QtMsgType type, const QMessageLogContext &context,
                             const QString &message)
{
    if (type == QtWarningMsg && QGuiApplication::platformName() == "offscreen"
        && message == "This plugin does not support propagateSizeHints()")
        return;
    qtest(type, context, message);
}

void tst_Form::initTestCase()
{
    qtest = qInstallMessageHandler(withoutSizeHints);
    usarEstiloComIconesPartilhados();
}

void tst_Form::init()
{
    criarJanela();
    janela->show();
    QVERIFY(QTest::qWaitForWindowActive(janela));
}

void tst_Form::cleanup()
{
    delete janela;
    janela = nullptr;
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Form::rebuild()
{
    delete janela;
    criarJanela();
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela));
}

bool tst_Form::withBox(const std::function<void()> &press,
                       const std::function<void(QMessageBox *)> &check)
{
    bool seen = false;
    QTimer poll; // ends with this call: nothing of it runs in a later test
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seen = true;
        const auto close = qScopeGuard([box] {
            if (box->isVisible())
                box->reject();
        });
        check(box);
    });
    poll.start(5);
    press(); // returns once the box, if it is modal, is closed
    if (!seen)
        QTest::qFail("no message box opened", __FILE__, __LINE__);
    return seen && !QTest::currentTestFailed();
}

QString tst_Form::pressedBy(const std::function<void()> &press)
{
    QStringList did;
    QList<QMetaObject::Connection> watches;
    for (QPushButton *b : {botao_1, botao_2, botao_3})
        watches.append(QObject::connect(b, &QPushButton::clicked,
                                        [&did, b] { did.append(b->objectName() + " pressed"); }));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            did.append("box \"" + box->windowTitle() + "\" opened");
            box->close();
        }
    });
    poll.start(5);
    // Whatever a key does, the form does within the key press: it queues nothing for later.
    press();
    for (const auto &watch : std::as_const(watches))
        QObject::disconnect(watch);
    return did.join(", ");
}

void tst_Form::fill()
{
    caixa_1->setText("42");
    caixa_2->setText("Torno");
    caixa_3->setText("T-1000");
}

QStringList tst_Form::fields()
{
    return {caixa_1->text(), caixa_2->text(), caixa_3->text()};
}

void tst_Form::widgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("points"); // 0: the toolkit's default font
    QTest::addColumn<QPoint>("pos");

    for (const Oracle::Widget &w : Oracle::widgets())
        QTest::newRow(qPrintable(w.name)) << w.name << w.text << w.points << w.at;
}

// Arial's advance widths in its design units, 2048 to the em, for the characters of the form and
// then some. A face made to stand in for Arial (Liberation Sans, Arimo) has the same.
static const std::pair<const char *, int> arialAdvances[] = {
    {"ijl", 455},
    {" !ftI", 569},
    {"-r", 682},
    {"cksvxyzJ", 1024},
    {"abdeghnopquL0123456789éã", 1139},
    {"FTZ", 1251},
    {"ABEKPSVXY", 1366},
    {"wCDHNRU", 1479},
    {"GOQ", 1593},
    {"mM", 1706},
    {"W", 1933},
};

void tst_Form::widgets()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, points);
    QFETCH(QPoint, pos);

    QWidget *w = find(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), janela);
    QVERIFY(w->isVisible());
    QCOMPARE(w->property("text").toString(), text);

    if (points) {
        QCOMPARE(w->font().family(), "Arial");
        QCOMPARE(w->font().pointSize(), points);
        QCOMPARE(QFontInfo(w->font()).pointSize(), points);
        // Arial itself, or a face made with its metrics, whatever the desktop calls it.
        const QString face = QFontInfo(w->font()).family();
        QRawFont arial = QRawFont::fromFont(w->font());
        QVERIFY2(arial.unitsPerEm() == 2048, qPrintable(face));
        arial.setPixelSize(2048); // the font's design units
        QVERIFY2(arial.ascent() == 1854 && arial.descent() == 434, qPrintable(face));
        for (const auto &[characters, advance] : arialAdvances) {
            const QString sample = QString::fromUtf8(characters);
            const auto advances
                = arial.advancesForGlyphIndexes(arial.glyphIndexesForString(sample));
            for (qsizetype i = 0; i < sample.size(); ++i)
                QVERIFY2(qRound(advances.value(i).x()) == advance,
                         qPrintable(QString("%1: '%2'").arg(face, sample[i])));
        }
    } else {
        QCOMPARE(w->font(), QApplication::font(w));
    }

    if (pos.x() < 0) // centred
        pos.setX((janela->width() - w->width()) / 2);
    QCOMPARE(w->pos(), pos);
    QCOMPARE(w->height(), w->sizeHint().height());
    if (qobject_cast<QLabel *>(w))
        QCOMPARE(w->size(), w->sizeHint());
}

// The widths that the form's rules give: a field 60 average characters of its own font, a button
// 25, each with what its style draws around that much text (asked of the style, which differs from
// one Qt release to the next).
static int ruledWidth(QLineEdit *c)
{
    QStyleOptionFrame frame;
    frame.initFrom(c);
    frame.lineWidth = c->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, c);
    frame.state |= QStyle::State_Sunken;
    const QFontMetrics fm = c->fontMetrics();
    // A line edit keeps 2 px of its own on either side of its text.
    const QSize text(60 * fm.averageCharWidth() + 2 * 2, fm.height());
    return c->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, text, c).width();
}

// A button, besides, ends at least 8 px before the next one, or at the window's edge: with a wide
// or large font, it takes all the room it has there.
static int ruledWidth(QPushButton *b)
{
    QStyleOptionButton button;
    button.initFrom(b);
    button.text = b->text();
    const QFontMetrics fm = b->fontMetrics();
    const QSize text(25 * fm.averageCharWidth(), fm.height());
    const int wanted
        = b->style()->sizeFromContents(QStyle::CT_PushButton, &button, text, b).width();
    const QStringList row = {"botao_1", "botao_2", "botao_3"};
    const qsizetype next = row.indexOf(b->objectName()) + 1;
    const int end
        = next < row.size() ? Oracle::widget(row[next]).at.x() - 8 : Oracle::window().width();
    return std::min(wanted, end - Oracle::widget(b->objectName()).at.x());
}

void tst_Form::sizes()
{
    for (QLineEdit *c : {caixa_1, caixa_2, caixa_3}) {
        QCOMPARE(c->width(), ruledWidth(c));
        QVERIFY(c->geometry().right() < janela->width());
    }
    for (QPushButton *b : {botao_1, botao_2, botao_3})
        QCOMPARE(b->width(), ruledWidth(b));
    qInfo("field %dx%d (%s, %d px average character), button %dx%d (%s, %d px)", caixa_1->width(),
          caixa_1->height(), qPrintable(QFontInfo(caixa_1->font()).family()),
          caixa_1->fontMetrics().averageCharWidth(), botao_1->width(), botao_1->height(),
          qPrintable(QFontInfo(botao_1->font()).family()),
          botao_1->fontMetrics().averageCharWidth());

    // One row of buttons, none overlapping the next.
    QVERIFY(botao_1->geometry().right() < botao_2->x());
    QVERIFY(botao_2->geometry().right() < botao_3->x());
    QVERIFY(botao_3->geometry().right() < janela->width());

    // The heading's red covers its own box only.
    QCOMPARE(texto->palette().color(QPalette::Window), QColor(255, 0, 0));
    QVERIFY(texto->autoFillBackground());
    QVERIFY(texto->width() < janela->width() / 2);
    const QImage shot = janela->grab().toImage();
    QCOMPARE(shot.pixelColor(texto->geometry().center().x(), 1), QColor(255, 0, 0));
    QCOMPARE(shot.pixelColor(texto->x() - 1, 1), janela->palette().color(QPalette::Window));
}

void tst_Form::buttonRow_data()
{
    QTest::addColumn<int>("points"); // the desktop's font size; 0: the toolkit's default
    QTest::newRow("default font") << 0;
    QTest::newRow("12 pt") << 12;
    QTest::newRow("14 pt") << 14;
    QTest::newRow("20 pt") << 20;
}

void tst_Form::buttonRow()
{
    QFETCH(int, points);
    const QFont standard = QApplication::font();
    if (points) {
        QFont larger = standard;
        larger.setPointSize(points);
        QApplication::setFont(larger);
        rebuild();
        QApplication::setFont(standard);
    }

    // Each button at its place, 25 average characters and the style's padding wide where they
    // fit before the next, all the room there where not, and its text shown whole.
    QStringList widths;
    for (QPushButton *b : {botao_1, botao_2, botao_3}) {
        QCOMPARE(b->pos(), Oracle::widget(b->objectName()).at);
        QCOMPARE(b->width(), ruledWidth(b));
        QVERIFY(b->fontMetrics().horizontalAdvance(b->text()) < b->width() - 8);
        widths << QString::number(b->width());
    }
    qInfo("%s: buttons %s px wide", QTest::currentDataTag(), qPrintable(widths.join(", ")));
}

void tst_Form::window()
{
    QCOMPARE(janela->objectName(), "janela");
    QCOMPARE(janela->windowTitle(), "Orvindel");
    QCOMPARE(janela->size(), Oracle::window());
    QCOMPARE(janela->minimumSize(), Oracle::window());
    QCOMPARE(janela->maximumSize(), Oracle::window());
    QCOMPARE(janela->pos(), QPoint(0, 0));

    janela->resize(900, 600);
    QCOMPARE(janela->size(), Oracle::window());
}

void tst_Form::styles_data()
{
    QTest::addColumn<QString>("style");
    for (const QString &key : QStyleFactory::keys())
        QTest::newRow(qPrintable(key)) << key;
}

void tst_Form::styles()
{
    // The desktop's style, whichever it is, changes nothing in the form's layout: every widget
    // stands where and as large as under the default style.
    QFETCH(QString, style);
    auto layout = [] {
        QList<QRect> l;
        for (QWidget *w : janela->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            l << w->geometry();
        return l;
    };
    const QList<QRect> standard = layout();
    QApplication::setStyle(style);
    rebuild();
    const QList<QRect> under = layout();
    usarEstiloComIconesPartilhados(); // the program's application style again
    QCOMPARE(under, standard);

    // No widget covers more than a row or a column of another: every caption and field shows whole.
    const QWidgetList widgets = janela->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        for (qsizetype j = i + 1; j < widgets.size(); ++j) {
            const QRect both = under[i] & under[j];
            QVERIFY2(both.width() <= 1 || both.height() <= 1,
                     qPrintable(widgets[i]->objectName() + " covers " + widgets[j]->objectName()));
        }
    }
}

void tst_Form::darkPalette()
{
    // A dark colour scheme reaches every widget of the form; the heading stays red.
    const QPalette standard = QApplication::palette();
    QPalette dark = standard;
    for (auto [role, colour] : {std::pair {QPalette::Window, QColor(0x20, 0x20, 0x20)},
                                {QPalette::Base, QColor(0x10, 0x10, 0x10)},
                                {QPalette::Button, QColor(0x30, 0x30, 0x30)},
                                {QPalette::WindowText, QColor(Qt::white)},
                                {QPalette::Text, QColor(Qt::white)},
                                {QPalette::ButtonText, QColor(Qt::white)}})
        dark.setColor(role, colour);
    QApplication::setPalette(dark);
    const auto restore = qScopeGuard([&] { QApplication::setPalette(standard); });
    rebuild();
    const QImage shot = janela->grab().toImage();

    // The window's own background, in its bottom-left corner, where no widget stands.
    const QPoint corner(1, janela->height() - 2);
    QVERIFY(!janela->childAt(corner));
    QCOMPARE(shot.pixelColor(corner), QColor(0x20, 0x20, 0x20));
    QCOMPARE(shot.pixelColor(caixa_2->geometry().center()), QColor(0x10, 0x10, 0x10));
    QCOMPARE(shot.pixelColor(texto->geometry().center().x(), 1), QColor(255, 0, 0));
    for (QWidget *w : {static_cast<QWidget *>(tabel_2), static_cast<QWidget *>(botao_2)})
        QCOMPARE(w->palette().color(w->foregroundRole()), QColor(Qt::white));
}

// A translator for a right-to-left language, as Qt's Arabic, Hebrew or Persian translation is to
// Qt: it turns the application's layout direction, and nothing else.
class RightToLeft : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return QByteArray(context) == "QGuiApplication"
                && QByteArray(source) == "QT_LAYOUT_DIRECTION"
            ? "RTL"
            : QString();
    }
    bool isEmpty() const override { return false; }
};

void tst_Form::rightToLeft()
{
    // The application turns right to left, its boxes with it; the form, Portuguese and placed to
    // the pixel, stays left to right.
    RightToLeft translator;
    QCoreApplication::installTranslator(&translator);
    const auto remove = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
    QTRY_COMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    rebuild();
    const QList<QWidget *> form = janela->findChildren<QWidget *>() << janela;
    for (QWidget *w : form)
        QVERIFY2(w->layoutDirection() == Qt::LeftToRight, qPrintable(w->objectName()));
    QVERIFY(withBox(Submit,
                    [](QMessageBox *box) { QCOMPARE(box->layoutDirection(), Qt::RightToLeft); }));
}

void tst_Form::noFocusAtStart()
{
    const QWidget *f = QApplication::focusWidget();
    QVERIFY2(!f || f == janela, f ? qPrintable(f->objectName()) : "");

    // Keys typed before a click or a Tab reach no field and press no button. One at a time: after
    // a box, the window might not have the focus back for the next.
    for (const QChar k : QString("abc 123\r")) {
        QCOMPARE(pressedBy([k] { QTest::keyClick(keyboard, k.toLatin1()); }), QString());
        QCOMPARE(QApplication::activeWindow(), janela);
    }
    QCOMPARE(fields(), QStringList({"", "", ""}));
}

void tst_Form::focusChain_data()
{
    // T for Tab, B for Shift+Tab, pressed from the start.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("focus");

    QTest::newRow("first Tab") << "T"
                               << "botao_1";
    QTest::newRow("buttons in a row") << "TTT"
                                      << "botao_3";
    QTest::newRow("then the fields") << "TTTT"
                                     << "caixa_1";
    QTest::newRow("last field") << "TTTTTT"
                                << "caixa_3";
    QTest::newRow("wraps forward") << "TTTTTTT"
                                   << "botao_1";
    QTest::newRow("Shift+Tab wraps back") << "TB"
                                          << "caixa_3";
    QTest::newRow("Shift+Tab field to button") << "TTTTB"
                                               << "botao_3";
    QTest::newRow("Shift+Tab at start") << "B"
                                        << "caixa_3";
    QTest::newRow("twice round and back") << "TTTTTTTTTTTTTBB"
                                          << "caixa_2";
}

void tst_Form::focusChain()
{
    QFETCH(QString, keys);
    QFETCH(QString, focus);

    for (QChar k : keys) {
        const bool back = k == 'B';
        QTest::keyClick(keyboard, back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
    }
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
}

void tst_Form::clickFocus()
{
    // A click on a button leaves the focus where it was: see boxes().
    QTest::mouseClick(caixa_2, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), caixa_2);
    QTest::mouseClick(caixa_1, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), caixa_1);
}

void tst_Form::enterDoesNothing()
{
    fill();
    for (QLineEdit *c : {caixa_1, caixa_2, caixa_3}) {
        c->setFocus();
        QCOMPARE(pressedBy([] { QTest::keyClick(keyboard, Qt::Key_Return); }), QString());
        QCOMPARE(pressedBy([] { QTest::keyClick(keyboard, Qt::Key_Enter, Qt::KeypadModifier); }),
                 QString());
    }
    QCOMPARE(fields(), QStringList({"42", "Torno", "T-1000"}));
}

void tst_Form::longText()
{
    // No limit on the length, and the field keeps its width.
    const int width = caixa_3->width();
    const QString text(100000, QChar('m'));
    caixa_3->setFocus();
    caixa_3->setText(text);
    QTest::keyClicks(keyboard, "xyz");
    QCOMPARE(caixa_3->text().size(), text.size() + 3);
    QCOMPARE(caixa_3->width(), width);
}

using Dismiss = std::function<void(QMessageBox *)>;
Q_DECLARE_METATYPE(Dismiss)

void tst_Form::boxes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("byKeyboard"); // Space on the focused button, or a mouse click
    QTest::addColumn<Dismiss>("dismiss");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("empties");

    const Dismiss ok
        = [](QMessageBox *box) { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); };
    const Dismiss escape = [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); };
    const Dismiss close = [](QMessageBox *box) { box->close(); }; // the title bar's close control
    const QString sent = "Parabens por Enviar";
    const QString done = "Parabéns, você conseguiu";

    QTest::newRow("Enviar, OK") << "botao_1" << false << ok << "Submit" << sent << true;
    QTest::newRow("Enviar, Escape") << "botao_1" << false << escape << "Submit" << sent << true;
    QTest::newRow("Enviar, close control")
        << "botao_1" << false << close << "Submit" << sent << true;
    QTest::newRow("Enviar by Space") << "botao_1" << true << ok << "Submit" << sent << true;
    QTest::newRow("Concluido, OK") << "botao_3" << false << ok << "Resultado" << done << false;
    QTest::newRow("Concluido, close control")
        << "botao_3" << false << close << "Resultado" << done << false;
    QTest::newRow("Concluido by Space")
        << "botao_3" << true << escape << "Resultado" << done << false;
}

void tst_Form::boxes()
{
    QFETCH(QString, button);
    QFETCH(bool, byKeyboard);
    QFETCH(Dismiss, dismiss);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(bool, empties);

    auto *b = qobject_cast<QPushButton *>(find(button));
    QVERIFY(b);
    const QStringList typed({"42", "Torno", "T-1000"});

    // Twice: each press opens the box anew, and an empty form is answered as a full one.
    for (const QStringList &before : {typed, empties ? QStringList({"", "", ""}) : typed}) {
        caixa_1->setText(before[0]);
        caixa_2->setText(before[1]);
        caixa_3->setText(before[2]);
        janela->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(janela));
        caixa_2->setFocus();

        const auto pressed = withBox(
            [&] {
                if (byKeyboard) {
                    b->setFocus();
                    QTest::keyClick(keyboard, Qt::Key_Space);
                } else {
                    QTest::mouseClick(b, Qt::LeftButton);
                }
            },
            [&](QMessageBox *box) {
                QCOMPARE(box->parentWidget(), janela);
                QVERIFY(box->isModal());
                QCOMPARE(box->windowTitle(), title);
                QCOMPARE(box->text(), message);
                QCOMPARE(box->icon(), QMessageBox::Information);
                QCOMPARE(box->buttons().size(), 1);
                QVERIFY(box->button(QMessageBox::Ok));
                // The fields are untouched while the box is open.
                QCOMPARE(fields(), before);
                dismiss(box);
                QVERIFY(!box->isVisible());
            });
        if (!pressed)
            return;
        QTRY_VERIFY(!QApplication::activeModalWidget());

        QCOMPARE(fields(), empties ? QStringList({"", "", ""}) : before);
        // A click presses the button without taking the focus.
        QCOMPARE(janela->focusWidget(), byKeyboard ? static_cast<QWidget *>(b) : caixa_2);
    }
}

void tst_Form::boxIcons()
{
    // Every box shows the same information icon and OK button as the first, made once: a copy of
    // their own for each box would stay in Qt's pixmap cache.
    qint64 icon = 0, ok = 0;
    for (QPushButton *b : {botao_1, botao_3, botao_1, botao_3}) {
        const bool pressed
            = withBox([b] { b->click(); },
                      [&](QMessageBox *box) {
                          QCOMPARE(box->icon(), QMessageBox::Information);
                          QVERIFY(!box->iconPixmap().isNull());
                          if (!icon) {
                              icon = box->iconPixmap().cacheKey();
                              ok = box->button(QMessageBox::Ok)->icon().cacheKey();
                          }
                          QCOMPARE(box->iconPixmap().cacheKey(), icon);
                          QCOMPARE(box->button(QMessageBox::Ok)->icon().cacheKey(), ok);
                      });
        if (!pressed)
            return;
    }
    QVERIFY(icon);
}

void tst_Form::boxStyle()
{
    // The boxes take the desktop's style, not the form's: on Windows, the one Qt has for the
    // Windows it runs on, Windows 11's from Windows 11 on (Qt 6.7 and later), else Vista's.
    const bool opened = withBox(
        [] { botao_1->click(); },
        [](QMessageBox *box) {
            QCOMPARE(box->style(), QApplication::style());
            auto *proxy = qobject_cast<QProxyStyle *>(box->style());
            const QString name = (proxy ? proxy->baseStyle() : box->style())->name();
            qInfo("the boxes' style: %s", qPrintable(name));
#ifdef Q_OS_WIN
            const bool eleven = QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
                && QOperatingSystemVersion::current() >= QOperatingSystemVersion::Windows11;
            QCOMPARE(name, eleven ? "windows11" : "windowsvista");
#endif
        });
    QVERIFY(opened);
}

void tst_Form::accessibility_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("labelledBy"); // the caption that names it

    QTest::newRow("window") << "janela" << QAccessible::Client << "Orvindel"
                            << "";
    QTest::newRow("heading") << "texto" << QAccessible::StaticText << "Orvindel!"
                             << "";
    QTest::newRow("caption ID") << "tabel_1" << QAccessible::StaticText << "ID"
                                << "";
    QTest::newRow("Enviar") << "botao_1" << QAccessible::Button << "Enviar"
                            << "";
    QTest::newRow("Cancelar") << "botao_2" << QAccessible::Button << "Cancelar"
                              << "";
    QTest::newRow("Concluido") << "botao_3" << QAccessible::Button << "Concluido"
                               << "";
    QTest::newRow("field ID") << "caixa_1" << QAccessible::EditableText << "ID"
                              << "tabel_1";
    QTest::newRow("field type") << "caixa_2" << QAccessible::EditableText << "Tipo de equipamento"
                                << "tabel_2";
    QTest::newRow("field model") << "caixa_3" << QAccessible::EditableText << "Modelo"
                                 << "tabel_3";
}

void tst_Form::accessibility()
{
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, accessibleName);
    QFETCH(QString, labelledBy);

    QWidget *w = name == "janela" ? janela : find(name);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    QVERIFY(a);
    QCOMPARE(a->role(), role);
    QCOMPARE(a->text(QAccessible::Name), accessibleName);

    const auto labels = a->relations(QAccessible::Label);
    if (labelledBy.isEmpty()) {
        QVERIFY(labels.isEmpty());
    } else {
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->object(), find(labelledBy));
    }
}

void tst_Form::accessibleBoxes()
{
    // Each box reports its title and its message.
    for (QPushButton *b : {botao_1, botao_3}) {
        QString title, message;
        const bool pressed
            = withBox([b] { b->click(); },
                      [&](QMessageBox *box) {
                          QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box);
                          QVERIFY(a);
                          title = a->text(QAccessible::Name);
                          message = a->text(QAccessible::Description);
                          if (message.isEmpty()) {
                              for (int i = 0; i < a->childCount(); ++i) {
                                  if (a->child(i)->role() == QAccessible::StaticText)
                                      message += a->child(i)->text(QAccessible::Name);
                              }
                          }
                      });
        if (!pressed)
            return;
        QCOMPARE(title, b == botao_1 ? "Submit" : "Resultado");
        QVERIFY2(
            message.contains(b == botao_1 ? "Parabens por Enviar" : "Parabéns, você conseguiu"),
            qPrintable(message));
    }
}

QTEST_MAIN(tst_Form)
#include "tst_form.moc"
