// The tests' X driver from the command line, for the suites and scripts not written in C++: input
// to the window with a given title, each key or click sent once the program has read the one
// before, and the form as the tests expect it (the oracle's, tests/form.tsv).
//
// Usage: xdrive form                 prints the form as the tests expect it, tab-separated: the
//                                    window (janela, its title, 0, its interior's width and
//                                    height), then each widget in the order it is made: its name,
//                                    text, font size in points (0: the toolkit's), x (-1: centred)
//                                    and y in the window's interior
//        xdrive TITLE wait shown|active|focused|gone [SECONDS]
//                                    waits until the window is shown, is the active one, has the
//                                    keyboard focus for good (see XDisplay::focusForGood), or is
//                                    gone; status 0, else 1, saying so, after SECONDS (10), grown
//                                    by TEST_TIMEOUT_SCALE
//        xdrive TITLE geometry       prints the window's interior size and where its frame
//                                    stands on the screen: WIDTHxHEIGHT+X+Y
//        xdrive TITLE key KEY...      keys by X's names, combined with + ("ctrl+a", "shift+Tab")
//        xdrive TITLE type TEXT
//        xdrive TITLE click WIDGET [BUTTON]  well inside the form's widget of that name (botao_1,
//                                    say), where a click is meant for it, scaled as the window's
//                                    interior is to the form's size; 1 the left button

#include "oracle.h"
#include "xdisplay.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    if (arguments == QStringList {"form"}) {
        std::printf("janela\t%s\t0\t%d\t%d\n", qPrintable(Oracle::title()),
                    Oracle::window().width(), Oracle::window().height());
        for (const Oracle::Widget &w : Oracle::widgets())
            std::printf("%s\t%s\t%d\t%d\t%d\n", qPrintable(w.name), qPrintable(w.text), w.points,
                        w.at.x(), w.at.y());
        return 0;
    }
    if (arguments.size() < 2) {
        std::fputs("usage: xdrive form | TITLE wait shown|active|focused|gone [SECONDS]|geometry|"
                   "key KEY...|type TEXT|click WIDGET [BUTTON]\n",
                   stderr);
        return 2;
    }
    XDisplay x; // fails, saying why, with status 1
    const QString title = arguments.takeFirst(), command = arguments.takeFirst();
    if (command == "wait" && (arguments.size() == 1 || arguments.size() == 2)) {
        const QString state = arguments.first();
        const int timeout = scaled(1000 * (arguments.size() == 2 ? arguments[1].toInt() : 10));
        auto holds = [&](xcb_window_t (XDisplay::*which)()) {
            const xcb_window_t w = x.find(title);
            return w && (x.*which)() == w ? w : 0;
        };
        bool done;
        if (state == "shown" || state == "gone")
            done = x.waitFor([&] { return bool(x.find(title)) == (state == "shown"); }, timeout);
        else if (state == "active")
            done = x.waitFor([&] { return holds(&XDisplay::active) != 0; }, timeout);
        else if (state == "focused")
            done = x.focusForGood([&] { return holds(&XDisplay::focused); }, timeout);
        else {
            std::fprintf(stderr, "xdrive: no state %s\n", qPrintable(state));
            return 2;
        }
        if (!done)
            std::fprintf(stderr, "xdrive: the window titled %s: not %s within %d s\n",
                         qPrintable(title), qPrintable(state), timeout / 1000);
        return done ? 0 : 1;
    }
    const xcb_window_t window = x.find(title);
    if (!window) {
        std::fprintf(stderr, "xdrive: no window titled %s\n", qPrintable(title));
        return 1;
    }
    if (command == "geometry") {
        const QRect interior = x.geometry(window);
        const QPoint frame = interior.topLeft()
            - QPoint(x.frameExtents(window).left(), x.frameExtents(window).top());
        std::printf("%dx%d+%d+%d\n", interior.width(), interior.height(), frame.x(), frame.y());
    } else if (command == "key") {
        x.key(arguments.join(' '), window);
    } else if (command == "type" && arguments.size() == 1) {
        x.type(arguments.first(), window);
    } else if (command == "click" && (arguments.size() == 1 || arguments.size() == 2)) {
        const QRect interior = x.geometry(window);
        const double scale = double(interior.width()) / Oracle::window().width();
        x.click(interior.topLeft() + Oracle::inside(arguments[0]) * scale, window,
                arguments.size() == 2 ? arguments[1].toInt() : 1);
    } else {
        std::fprintf(stderr, "xdrive: no command %s\n", qPrintable(command));
        return 2;
    }
    return 0;
}
