#pragma once

#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <xcb/xcb.h>

#include <functional>

#include <vector>

// A timeout in milliseconds, grown by the one factor that the test runner sets where programs run
// slower, as under an emulator: TEST_TIMEOUT_SCALE, 1 where not set.
int scaled(int milliseconds);

// An X display as the tests see it: windows found and measured from the server's own replies,
// and input sent as a person's, through XTest. Each key or click is sent only once the program
// has read the one before (see settle()). A step that fails says why in failure(), and returns
// false for the test to check where it stands; outside a test, it ends the process with status 1,
// saying why. Once a step has failed, or the running test has, input is not sent and waits return
// at once: what follows a failure would only wait its full time.
class XDisplay
{
public:
    // The display in DISPLAY, or the one named (":3", say).
    explicit XDisplay(const QString &name = {});
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // The viewable top-level window with this title, or 0.
    xcb_window_t find(const QString &title);
    QString title(xcb_window_t w);
    // The window that has the keyboard focus, and the one the window manager calls active.
    xcb_window_t focused();
    xcb_window_t active();
    // A window's interior on the screen, and the frame the window manager draws around it (left,
    // right, top, bottom, as it publishes them; all 0 where it draws none).
    QRect geometry(xcb_window_t w);
    QMargins frameExtents(xcb_window_t w);
    // The minimum and maximum size and the position the window asks the window manager for; an
    // empty size or a null point where it asks for none.
    struct SizeHints
    {
        QSize minimum, maximum;
        QPoint position;
        bool positioned = false;
    };
    SizeHints sizeHints(xcb_window_t w);
    // The pictures the window gives window managers and task lists for its icon (_NET_WM_ICON),
    // as it orders them.
    std::vector<QImage> icons(xcb_window_t w);
    void resize(xcb_window_t w, QSize size);

    // Input. Keys by X's names, combined with + and separated by spaces ("ctrl+a Tab space");
    // text as typed, character by character; clicks of a button (1 the left, 3 the right), on the
    // screen.
    // `program` is a window of the program that reads them: each key or click waits until it has
    // read the one before (with 0, for nothing).
    bool key(const QString &keys, xcb_window_t program);
    bool type(const QString &text, xcb_window_t program);
    bool click(QPoint at, xcb_window_t program, int button = 1);

    // The key code for a character; characters the keyboard map lacks get a spare key code,
    // given back when this object ends. The flag says Shift is needed.
    std::pair<xcb_keycode_t, bool> code(char32_t ch);
    xcb_keycode_t keysym(xcb_keysym_t sym);
    // Presses and releases one key, with Shift, Control and Alt held if asked; clicks at a point,
    // and waits until the server has let the click through to the window under it (false, and
    // the test fails, if it does not). Neither waits for the program: see settle().
    void stroke(xcb_keycode_t code, bool shift = false, bool ctrl = false, bool alt = false);
    bool press(QPoint at, int button = 1);

    // Waits until the server has handled everything sent so far.
    void sync();
    // Waits until the program that owns window w has read everything sent so far, as a hand
    // waits to see what a key did before the next: it answers the window manager's ping in the
    // order it reads its events. False if it does not answer within the timeout (milliseconds).
    bool settle(xcb_window_t w, int timeout);
    // Waits until the window manager has acted on everything asked of it so far (the focus a
    // window asked for, say): it answers a request for the frame extents of a window of this
    // connection's, never shown, in the order it reads its requests. False if it does not answer
    // within the timeout (milliseconds).
    bool settleWindowManager(int timeout);
    // Waits until `holder` names a window (the one with the focus, as the caller judges it), then
    // until its program and the window manager have read everything so far, and says whether
    // `holder` still names one. A window manager may give the focus twice, as a window shows and
    // as its program asks for it, and a key sent between the two is lost.
    bool focusForGood(const std::function<xcb_window_t()> &holder, int timeout);
    // Waits until `done` holds (a window shown, say), looking again each time the window manager
    // has acted on everything asked of it so far. A window manager can read a request (a window
    // to map) while it handles another and sleep with it unhandled until something else reaches
    // it (openbox 3.6 does): the request settleWindowManager() sends is that something.
    bool waitFor(const std::function<bool()> &done, int timeout);

    // Why a step failed, since forgetFailure(); empty where none has. fail() records the first.
    const QString &failure() const { return failed; }
    void forgetFailure() { failed.clear(); }
    bool fail(const QString &why);

    qint64 events = 0; // input events sent

private:
    xcb_atom_t atom(const char *name);
    QByteArray property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type, uint32_t longs = 256);
    void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0);
    bool stopped() const; // a step, or the running test, has failed
    bool settled(xcb_window_t program); // fails if the program does not answer
    // Reads events until one is the answer (true), the timeout passes (false), or window
    // `unless`, where given, is gone (true).
    bool awaitEvent(const std::function<bool(const xcb_generic_event_t *)> &answer, int timeout,
                    xcb_window_t unless = 0);

    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_window_t unshown = 0; // see settleWindowManager()
    xcb_atom_t protocols = 0, ping = 0, utf8 = 0, netName = 0;
    uint32_t pings = 0;
    xcb_keycode_t first = 0;
    int perCode = 0;
    std::vector<xcb_keysym_t> keysyms;
    std::vector<xcb_keycode_t> lent;
    QString failed;
};
