// The tests' X driver from the command line, for the suites not written in C++: input to the
// window with a given title, each key or click sent once the program has read the one before.
//
// Usage: xdrive TITLE active         status 0 where the window is shown and active, else 1
//        xdrive TITLE geometry       prints the window's interior size and where its frame
//                                    stands on the screen: WIDTHxHEIGHT+X+Y
//        xdrive TITLE focus          waits until the window has the keyboard focus for good (see
//                                    XDisplay::focusForGood); status 0, else 1 after 10 s
//        xdrive TITLE key KEY...      keys by X's names, combined with + ("ctrl+a", "shift+Tab")
//        xdrive TITLE type TEXT
//        xdrive TITLE click X Y [BUTTON]  at a point of the window's interior; 1 the left button

#include "xdisplay.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    if (arguments.size() < 2) {
        std::fputs("usage: xdrive TITLE active|geometry|focus|key KEY...|type TEXT|click X Y "
                   "[BUTTON]\n",
                   stderr);
        return 2;
    }
    XDisplay x; // fails, saying why, with status 1
    const QString title = arguments.takeFirst(), command = arguments.takeFirst();
    const xcb_window_t window = x.find(title);
    if (command == "active")
        return window && x.active() == window ? 0 : 1;
    if (!window) {
        std::fprintf(stderr, "xdrive: no window titled %s\n", qPrintable(title));
        return 1;
    }
    if (command == "geometry") {
        const QRect interior = x.geometry(window);
        const QPoint frame = interior.topLeft()
            - QPoint(x.frameExtents(window).left(), x.frameExtents(window).top());
        std::printf("%dx%d+%d+%d\n", interior.width(), interior.height(), frame.x(), frame.y());
    } else if (command == "focus") {
        if (!x.focusForGood([&] { return x.focused() == window ? window : 0; }, scaled(10000))) {
            std::fprintf(stderr, "xdrive: %s did not get the keyboard focus within %d s\n",
                         qPrintable(title), scaled(10000) / 1000);
            return 1;
        }
    } else if (command == "key") {
        x.key(arguments.join(' '), window);
    } else if (command == "type" && arguments.size() == 1) {
        x.type(arguments.first(), window);
    } else if (command == "click" && (arguments.size() == 2 || arguments.size() == 3)) {
        const QPoint at(arguments[0].toInt(), arguments[1].toInt());
        x.click(x.geometry(window).topLeft() + at, window,
                arguments.size() == 3 ? arguments[2].toInt() : 1);
    } else {
        std::fprintf(stderr, "xdrive: no command %s\n", qPrintable(command));
        return 2;
    }
    return 0;
}
