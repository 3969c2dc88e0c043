/*
 * Sends synthetic input to X programs and reads their windows' state, over one xcb connection.
 * Callers look a window up by title, then press, key or type at it; the input goes out through
 * XTEST, and a ping sent after it comes back once the program has read that far. Waits on the
 * window manager work alike, with a request whose answer shows as a property change. The keyboard
 * map is read once at the start and kept as a local table, which must change together with the
 * server's whenever a key code is lent. The first failure is remembered, and later input calls
 * then return false without sending anything.
 */
#include "xdisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QStringList>
#include <QTest>

#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>

namespace {

// The keys the tests name, by X's names for them.
const QHash<QString, xcb_keysym_t> named = {
    {"space", 0x20},       {"Tab", 0xff09},   {"Return", 0xff0d}, {"Escape", 0xff1b},
    {"BackSpace", 0xff08}, {"Home", 0xff50},  {"End", 0xff57},    {"Left", 0xff51},
    {"Up", 0xff52},        {"Right", 0xff53}, {"Down", 0xff54},   {"F4", 0xffc1},
};
constexpr xcb_keysym_t shiftL = 0xffe1, controlL = 0xffe3, altL = 0xffe9;

// Owns a reply that xcb allocated with malloc, and frees it at the end of the scope. The reply may
// be null, when the request failed or the connection broke, so test it before using the arrow.
// Keep it in one place: a copy would free the same reply again.
template<class Reply> struct Freed
{
    Reply *r;
    ~Freed() { free(r); }
    Reply *operator->() const { return r; }
    explicit operator bool() const { return r; }
};

} // namespace

XDisplay::XDisplay(const QString &name)
{
    const QByteArray display = name.toLocal8Bit();
    // A null name makes xcb take the server from DISPLAY. xcb_connect gives back an object even
    // when it fails, so the error has to be asked for separately.
    c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        fail("cannot connect to the X server " + (name.isEmpty() ? "in DISPLAY" : name));
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    root = xcb_setup_roots_iterator(setup).data->root;
    // The program answers a ping on the root window, where this connection listens: Qt's answer
    // goes to those that select structure events there, Wine's to those that select the
    // substructure's.
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &structure);
    protocols = atom("WM_PROTOCOLS");
    ping = atom("_NET_WM_PING");
    utf8 = atom("UTF8_STRING");
    netName = atom("_NET_WM_NAME");
    first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Freed map {
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr)};
    if (!map) {
        fail("no keyboard map");
        return;
    }
    perCode = map->keysyms_per_keycode;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map.r);
    // One flat table, perCode keysyms for each key code from `first` on. With first 8 and 7 per
    // code, index 15 is key code 8 + 15 / 7 = 10, column 15 % 7 = 1, the shifted one.
    keysyms.assign(syms, syms + count * perCode);
}

XDisplay::~XDisplay()
{
    if (!xcb_connection_has_error(c)) {
        // Give back the key codes lent to characters the keyboard map lacked.
        for (xcb_keycode_t code : lent) {
            // A row of zeros is what code() takes for a spare key, so the next connection can lend
            // it again.
            std::vector<xcb_keysym_t> none(perCode, 0);
            xcb_change_keyboard_mapping(c, 1, code, perCode, none.data());
        }
        // The server must have carried the changes out before the connection closes.
        sync();
    }
    xcb_disconnect(c);
}

// Returns false in a test, so that callers can write `return fail(...)`. Only the first reason is
// kept, as later ones tend to follow from it; in a tool the process ends here.
bool XDisplay::fail(const QString &why)
{
    if (!QTest::currentTestFunction()) { // a tool, where nothing that follows could be right
        std::fprintf(stderr, "X display: %s\n", qPrintable(why));
        std::exit(1);
    }
    if (failed.isEmpty())
        failed = why;
    return false;
}

// Also true once the running test has failed by a check of its own, so input stops there too.
bool XDisplay::stopped() const
{
    return !failed.isEmpty() || (QTest::currentTestFunction() && QTest::currentTestFailed());
}

xcb_atom_t XDisplay::atom(const char *name)
{
    Freed r {xcb_intern_atom_reply(c, xcb_intern_atom(c, false, strlen(name), name), nullptr)};
    return r ? r->atom : XCB_NONE;
}

// `longs` counts units of 4 bytes, and a longer value is cut there. A missing property gives a
// null array; one that exists but is empty gives an empty array that is not null, and title()
// relies on the difference.
QByteArray XDisplay::property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type, uint32_t longs)
{
    Freed r {
        xcb_get_property_reply(c, xcb_get_property(c, false, w, name, type, 0, longs), nullptr)};
    if (!r || r->type == XCB_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(r.r)),
                      xcb_get_property_value_length(r.r));
}

QString XDisplay::title(xcb_window_t w)
{
    // Falls back to the older WM_NAME only where _NET_WM_NAME is missing: a title set to nothing
    // stays empty.
    const QByteArray name = property(w, netName, utf8);
    return QString::fromUtf8(name.isNull() ? property(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY) : name);
}

// Walks the tree depth first with a stack. The server lists children from bottom to top and the
// last one pushed is taken first, so among siblings the topmost is looked at first. Returns 0 if
// no viewable window has the title.
xcb_window_t XDisplay::find(const QString &wanted)
{
    std::vector<xcb_window_t> windows {root};
    while (!windows.empty()) {
        const xcb_window_t w = windows.back();
        windows.pop_back();
        Freed attributes {
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)};
        // Leaves out the whole subtree of a window that is not viewable, and a window that was
        // destroyed since its parent was asked.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (w != root && title(w) == wanted)
            return w;
        Freed tree {xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)};
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree.r);
            windows.insert(windows.end(), children,
                           children + xcb_query_tree_children_length(tree.r));
        }
    }
    return 0;
}

xcb_window_t XDisplay::focused()
{
    Freed r {xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
    const xcb_window_t w = r ? r->focus : 0;
    return w > 1 ? w : 0; // neither None nor PointerRoot
}

xcb_window_t XDisplay::active()
{
    const QByteArray a = property(root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
    return a.size() == 4 ? *reinterpret_cast<const uint32_t *>(a.constData()) : 0;
}

// The window's own position is relative to its parent, which may be a window manager's frame, so
// its origin is translated to the root's coordinates. A window that is gone gives a null
// rectangle.
QRect XDisplay::geometry(xcb_window_t w)
{
    Freed g {xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr)};
    Freed t {
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr)};
    return g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
}

QMargins XDisplay::frameExtents(xcb_window_t w)
{
    const QByteArray e = property(w, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
    // Minus ones tell "no extents set" from a window whose frame is 0 wide.
    if (e.size() != 16)
        return {-1, -1, -1, -1};
    const auto *v = reinterpret_cast<const uint32_t *>(e.constData());
    // The property holds left, right, top, bottom; QMargins takes left, top, right, bottom.
    return QMargins(v[0], v[2], v[1], v[3]);
}

XDisplay::SizeHints XDisplay::sizeHints(xcb_window_t w)
{
    // WM_SIZE_HINTS: flags, x, y, width, height, minimum, maximum, ...
    const QByteArray h = property(w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
    SizeHints hints;
    // The fields read below go up to index 8, so nine values must be there; a shorter property
    // leaves the hints at their defaults.
    if (h.size() < 9 * 4)
        return hints;
    const auto *v = reinterpret_cast<const int32_t *>(h.constData());
    enum { USPosition = 1, PPosition = 4, PMinSize = 16, PMaxSize = 32 };
    hints.positioned = v[0] & (USPosition | PPosition);
    if (hints.positioned)
        hints.position = QPoint(v[1], v[2]);
    if (v[0] & PMinSize)
        hints.minimum = QSize(v[5], v[6]);
    if (v[0] & PMaxSize)
        hints.maximum = QSize(v[7], v[8]);
    return hints;
}

std::vector<QImage> XDisplay::icons(xcb_window_t w)
{
    // Width, height, then its pixels as ARGB, row after row; then the next.
    const QByteArray data = property(w, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 1 << 20);
    const auto *v = reinterpret_cast<const uint32_t *>(data.constData());
    const qsizetype n = data.size() / 4;
    std::vector<QImage> images;
    for (qsizetype i = 0; i + 2 <= n;) {
        const qsizetype width = v[i], height = v[i + 1];
        i += 2;
        // An icon that claims more pixels than are left ends the list, and those before it are
        // kept. With n = 258, a 16x16 icon leaves 258 - 2 = 256 values and just fits.
        if (width <= 0 || height <= 0 || width * height > n - i)
            break;
        QImage image(int(width), int(height), QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            std::copy_n(v + i + y * width, width, reinterpret_cast<uint32_t *>(image.scanLine(y)));
        i += width * height;
        images.push_back(image);
    }
    return images;
}

void XDisplay::resize(xcb_window_t w, QSize size)
{
    const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

// Finds the key code that yields a character and whether shift is needed, and lends a spare code
// to a character the map lacks. The code is 0 after a failure.
std::pair<xcb_keycode_t, bool> XDisplay::code(char32_t ch)
{
    // Latin-1 characters are their own keysyms; the others are the code point plus 0x1000000, so
    // U+20AC becomes 0x10020ac.
    const xcb_keysym_t sym = ch < 0x100 ? ch : 0x1000000 + ch;
    for (size_t i = 0; i < keysyms.size(); ++i) {
        // Only columns 0 and 1, plain and shifted, can be reached with the modifiers sent here.
        // With first 8 and 7 per code, a match at index 211 gives code 8 + 30 = 38 with shift, as
        // 211 % 7 is 1.
        if (keysyms[i] == sym && i % perCode < 2)
            return {xcb_keycode_t(first + i / perCode), i % perCode == 1};
    }
    for (size_t k = 0; perCode && k < keysyms.size() / perCode; ++k) {
        if (std::all_of(&keysyms[k * perCode], &keysyms[(k + 1) * perCode],
                        [](auto s) { return s == 0; })) {
            std::vector<xcb_keysym_t> row(perCode, 0);
            // The same keysym in both columns gives the character with shift or without.
            row[0] = row[1] = sym;
            xcb_change_keyboard_mapping(c, 1, xcb_keycode_t(first + k), perCode, row.data());
            // With the local table updated too, the next use of this character finds the row above
            // and lends no second code.
            std::copy(row.begin(), row.end(), &keysyms[k * perCode]);
            lent.push_back(xcb_keycode_t(first + k));
            return {xcb_keycode_t(first + k), false};
        }
    }
    fail("no spare key code for U+" + QString::number(ch, 16));
    return {0, false};
}

// Takes the first code that has the keysym in whatever column, and so says nothing of shift: it
// serves for named keys and modifiers, not for characters.
xcb_keycode_t XDisplay::keysym(xcb_keysym_t sym)
{
    for (size_t i = 0; i < keysyms.size(); ++i) {
        if (keysyms[i] == sym)
            return xcb_keycode_t(first + i / perCode);
    }
    fail("no key for keysym 0x" + QString::number(sym, 16));
    return 0;
}

// Each release comes 5 ms after its press, as no hand is faster. Presses and releases in the same
// millisecond now and then get lost between the window manager and Qt.
void XDisplay::fake(uint8_t type, uint8_t detail, int16_t x, int16_t y)
{
    const bool release = type == XCB_KEY_RELEASE || type == XCB_BUTTON_RELEASE;
    // The delay is in milliseconds. For a motion, the root window names the screen that x and y
    // are measured on.
    xcb_test_fake_input(c, type, detail, release ? 5 : 0,
                        type == XCB_MOTION_NOTIFY ? root : XCB_NONE, x, y, 0);
    ++events;
}

// Modifiers go down before the key and come up after it, so the program sees them held for the
// whole stroke. This only sends: key() and type() wait for the program afterwards.
void XDisplay::stroke(xcb_keycode_t code, bool shift, bool ctrl, bool alt)
{
    const xcb_keycode_t modifiers[]
        = {shift ? keysym(shiftL) : xcb_keycode_t(0), ctrl ? keysym(controlL) : xcb_keycode_t(0),
           alt ? keysym(altL) : xcb_keycode_t(0)};
    for (xcb_keycode_t m : modifiers) {
        if (m)
            fake(XCB_KEY_PRESS, m);
    }
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
    for (xcb_keycode_t m : modifiers) {
        if (m)
            fake(XCB_KEY_RELEASE, m);
    }
    xcb_flush(c);
}

bool XDisplay::press(QPoint at, int button)
{
    if (stopped())
        return false;
    fake(XCB_MOTION_NOTIFY, 0, at.x(), at.y());
    fake(XCB_BUTTON_PRESS, button);
    fake(XCB_BUTTON_RELEASE, button);
    // The window manager may hold the pointer while it decides what a press is for (openbox
    // does, to focus and raise the window): the server keeps the events that follow until it lets
    // them through. The click has reached the window once the server has let the release through:
    // the button is up again, with the pointer where it was pressed. The server tells this
    // connection nothing of it (the events go to the window under the pointer): the pointer is
    // asked for again every millisecond.
    QDeadlineTimer deadline(scaled(10000));
    for (;;) {
        Freed p {xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)};
        // The mask has one bit for each button, starting from button 1: for button 3 the shift is
        // by 2.
        if (p && !(p->mask & (XCB_BUTTON_MASK_1 << (button - 1)))
            && QPoint(p->root_x, p->root_y) == at)
            return true;
        if (!p || deadline.hasExpired())
            break;
        QCoreApplication::processEvents();
        QTest::qSleep(1);
    }
    return fail(QString("the click at %1,%2 was not let through within %3 s")
                    .arg(at.x())
                    .arg(at.y())
                    .arg(scaled(10000) / 1000));
}

// `keys` is a list of combinations split at spaces, such as "ctrl+a Tab", with the key last in
// each. Space is therefore written "space", and a plus sign has to go through type().
bool XDisplay::key(const QString &keys, xcb_window_t program)
{
    if (stopped())
        return false;
    for (const QString &combination : keys.split(' ', Qt::SkipEmptyParts)) {
        QStringList parts = combination.split('+');
        const QString name = parts.takeLast();
        xcb_keycode_t k = 0;
        bool shift = parts.contains("shift");
        if (named.contains(name)) {
            k = keysym(named.value(name));
        } else if (name.size() == 1) {
            // A capital letter brings its own shift: "ctrl+A" is sent as ctrl, shift and the
            // letter's key.
            const auto [letter, shifted] = code(name[0].unicode());
            k = letter;
            shift = shift || shifted;
        } else {
            return fail("no key named " + name);
        }
        // The lookup has already recorded the failure.
        if (!k)
            return false;
        stroke(k, shift, parts.contains("ctrl"), parts.contains("alt"));
        if (!settled(program))
            return false;
    }
    return true;
}

bool XDisplay::type(const QString &text, xcb_window_t program)
{
    if (stopped())
        return false;
    // By code points, so that a character outside the 16-bit range is one stroke and not two
    // halves.
    for (char32_t ch : text.toUcs4()) {
        const auto [k, shift] = code(ch);
        if (!k)
            return false;
        stroke(k, shift);
        if (!settled(program))
            return false;
    }
    return true;
}

bool XDisplay::click(QPoint at, xcb_window_t program, int button)
{
    return !stopped() && press(at, button) && settled(program);
}

void XDisplay::sync()
{
    // Any request with a reply would do: the server handles a connection's requests in order, so
    // the reply shows that the earlier ones are done.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Waits until the program has read the events sent to it before this call. The ping queues up
// behind them, and the program sends it back to the root window when it gets there. Also true if
// the window has gone; false on a timeout, which the caller has to report.
bool XDisplay::settle(xcb_window_t w, int timeout)
{
    sync();
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = ++pings; // stands for the time stamp, and tells the answers apart
    message.data.data32[2] = w;
    xcb_send_event(c, false, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char *>(&message));
    xcb_flush(c);
    // A program that has ended, as "Cancelar" ends it, answers nothing: its window is gone.
    return awaitEvent(
        [&](const xcb_generic_event_t *e) {
            const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(e);
            // The answer comes through a send request, which sets the top bit of the type: 0xa1 &
            // 0x7f gives 0x21, a client message. The count keeps a late answer to an earlier ping
            // from passing for this one.
            return (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->window == root
                && m->data.data32[0] == ping && m->data.data32[1] == pings;
        },
        timeout, w);
}

// Reads events until `answer` accepts one, and drops the others, so no later wait can count on an
// event that came during this one. With `unless` given, the end of that window counts as an
// answer.
bool XDisplay::awaitEvent(const std::function<bool(const xcb_generic_event_t *)> &answer,
                          int timeout, xcb_window_t unless)
{
    if (stopped())
        return false;
    QDeadlineTimer deadline(timeout);
    QDeadlineTimer look(50);
    pollfd connection {xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        // Empties xcb's own queue before polling: events read from the socket while waiting for
        // some reply would not wake poll().
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            const bool answered = answer(e);
            free(e);
            if (answered)
                return true;
        }
        if (xcb_connection_has_error(c) || deadline.hasExpired())
            return false;
        // This process goes on answering meanwhile: a paste asks it for its clipboard.
        QCoreApplication::processEvents();
        // Wakes early when the server sends something, and after 2 ms at the latest, so that this
        // process's own events and the deadline get their turn.
        poll(&connection, 1, 2);
        // Asking costs a round trip, so the window is looked for only every 50 ms.
        if (unless && look.hasExpired()) {
            look.setRemainingTime(50);
            Freed attributes {
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, unless), nullptr)};
            if (!attributes)
                return true;
        }
    }
}

// Waits until the window manager has got through to a request sent now, which it answers by
// setting the frame extents on a window of ours.
bool XDisplay::settleWindowManager(int timeout)
{
    // A window manager that answers no such request leaves nothing to wait for.
    const QByteArray supported = property(root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(supported.constData());
    const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
    if (std::find(atoms, atoms + supported.size() / 4, request) == atoms + supported.size() / 4)
        return true;
    // Created once and never mapped, so it takes no focus and gets no frame. It selects property
    // changes, as the answer comes as one.
    if (!unshown) {
        unshown = xcb_generate_id(c);
        const uint32_t properties = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, unshown, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &properties);
    }
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = unshown;
    message.type = request;
    // Sent to the root with the substructure masks, which is where a window manager listens for
    // requests.
    xcb_send_event(c, false, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<char *>(&message));
    xcb_flush(c);
    return awaitEvent(
        [&](const xcb_generic_event_t *e) {
            const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e);
            return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->window == unshown
                && p->atom == extents;
        },
        timeout);
}

// A window may hold the focus for a moment only, until the program or the window manager has
// worked off what is pending. So both are waited for, and the holder is asked for once more at the
// end. The timeout holds for each of the three waits, not for their sum.
bool XDisplay::focusForGood(const std::function<xcb_window_t()> &holder, int timeout)
{
    xcb_window_t w = 0;
    return waitFor([&] { return (w = holder()) != 0; }, timeout) && settle(w, timeout)
        && settleWindowManager(timeout) && holder() != 0;
}

bool XDisplay::waitFor(const std::function<bool()> &done, int timeout)
{
    // After a failure the condition is still looked at, but once and without waiting.
    if (stopped())
        return done();
    QDeadlineTimer deadline(timeout);
    return QTest::qWaitFor(
        [&] {
            // If the condition does not hold yet, the window manager is given time to finish,
            // within what is left of the timeout, and the condition is tried again.
            return done()
                || (settleWindowManager(std::max<qint64>(0, deadline.remainingTime())) && done());
        },
        timeout);
}

bool XDisplay::settled(xcb_window_t program)
{
    // A program of 0 means that there is nobody to wait for.
    if (!program || settle(program, scaled(10000)))
        return true;
    return fail(
        QString("the program did not read its input within %1 s").arg(scaled(10000) / 1000));
}

int scaled(int milliseconds)
{
    // An unset or unreadable variable counts as 0 and is raised to 1, so times are never
    // shortened; with a scale of 3, 10000 becomes 30000.
    return milliseconds * std::max(1, qEnvironmentVariableIntValue("TEST_TIMEOUT_SCALE"));
}
