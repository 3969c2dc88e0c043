// The smallest Qt Widgets window that shows a red label with text, at the form's size and place.
// Built as floor_form with FORM_FONTS, it draws what the form's first frame must draw beyond that:
// the label in Arial 23, and a line in the toolkit's default font.
// With --describe, it prints what the environment gives a Qt program instead: style, icon theme and
// font.
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QStyle>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--describe") == 0) {
        std::printf("style %s, icon theme %s, font %s\n", qPrintable(app.style()->name()),
                    qPrintable(QIcon::themeName()),
                    qPrintable(app.font().toString().section(',', 0, 1)));
        return 0;
    }
    QWidget window;
    window.setWindowTitle("Floor");
    auto *label = new QLabel("Orvindel!", &window);
#ifdef FORM_FONTS
    label->setFont(QFont("Arial", 23));
    auto *line = new QLabel("Enviar", &window);
    line->move(80, 250);
#endif
    QPalette red = label->palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    label->setPalette(red);
    label->setAutoFillBackground(true);
    label->adjustSize();
    label->move((700 - label->width()) / 2, 0);
    window.resize(700, 400);
    window.move(0, 0);
    window.show();
    return app.exec();
}
