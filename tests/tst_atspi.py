#!/usr/bin/python3
"""The running program, read through the AT-SPI bus as a screen reader reads it.

Usage: dbus-run-session -- tst_atspi.py PATH-TO-MAIN QT-VERSION PATH-TO-QTWORDS PATH-TO-XDRIVE,
on an X server with a window manager, with the locales C.UTF-8, en_US.UTF-8, pt_BR.UTF-8,
de_DE.UTF-8 and ar_EG.UTF-8.
Starts the accessibility bus of the private session, turns accessibility on as a screen reader
does, and reads the tree of roles and names, the labels and the focus after Tab presses.
"""

import os
import signal
import subprocess
import sys
import time
import unittest

from gi.repository import GLib

MAIN = sys.argv.pop(1)
QT_VERSION = tuple(int(n) for n in sys.argv.pop(1).split("."))
QTWORDS = sys.argv.pop(1)
XDRIVE = sys.argv.pop(1)

# Lines that Qt 6.11 (Debian testing) writes in this test's session for any program of its kind,
# tolerated by their exact text, on those releases only:
# - the screen reader's own library (libatspi, as Debian testing has it) asks every application it
#   reads for a bus of its own, GetApplicationBusAddress, which Qt does not implement, and says so:
#   a Qt window with one label prints it too;
# - in a KDE session, Qt registers a program that names its desktop entry with the desktop portal,
#   which this test's session lacks (a Plasma session has it).
QT_SAYS = [
    'qt.accessibility.atspi: AtSpiAdaptor::applicationInterface does not implement '
    '"GetApplicationBusAddress" "/org/a11y/atspi/accessible/root"\n',
    'qt.qpa.services: Failed to register with host portal QDBusError('
    '"org.freedesktop.DBus.Error.ServiceUnknown", "The name org.freedesktop.portal.Desktop was '
    'not provided by any .service files")\n',
] if QT_VERSION >= (6, 11) else []


def read_form():
    """The form as the tests expect it (xdrive form, from the oracle): the window's interior size,
    and each widget's text and place in it, by name, in the order the widgets are made."""
    table = subprocess.run([XDRIVE, "form"], check=True, capture_output=True,
                           encoding="utf-8").stdout
    rows = [line.split("\t") for line in table.splitlines()]
    return {name: (text, int(x), int(y)) for name, text, _, x, y in rows}


ROWS = read_form()
FORM = {name: (x, y) for name, (_, x, y) in ROWS.items()}
# The buttons, by the texts that name them.
BUTTONS = [text for name, (text, _, _) in ROWS.items() if name.startswith("botao")]


# Timeouts grow by the one factor that the test runner sets where programs run slower.
SCALE = max(1, int(os.environ.get("TEST_TIMEOUT_SCALE") or 1))


def wait_for(condition, timeout=10.0):
    """Looks at what the program tells the bus until CONDITION holds: a poll, as the screen reader's
    library gives no event for a program joining the bus, nor for a property it has been asked."""
    end = time.monotonic() + timeout * SCALE
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    return condition()


def until_event(kind, action, condition, timeout=10.0, listener=lambda event: None):
    """Does ACTION, then reads the bus's events of KIND as they come, each handed to LISTENER,
    until CONDITION holds; returns what it returned, or None where no such event came within
    TIMEOUT seconds."""
    context = GLib.MainContext.default()
    expired = []
    pyatspi.Registry.registerEventListener(listener, kind)
    timer = GLib.timeout_add(int(timeout * SCALE * 1000), lambda: expired.append(True))
    try:
        action()
        while not (result := condition()) and not expired:
            context.iteration(True)
        return result or None
    finally:
        if not expired:
            GLib.source_remove(timer)
        pyatspi.Registry.deregisterEventListener(listener, kind)


def xdrive(*arguments, window="Orvindel"):
    """Input to one of the program's windows (the form's, unless named), as the other suites send
    it: each key or click once the program has read the one before."""
    subprocess.run([XDRIVE, window, *arguments], check=True, timeout=30 * SCALE)


class ScreenReader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bus = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        has_bus = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                   "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"]
        assert wait_for(lambda: "true" in subprocess.run(has_bus, capture_output=True, text=True).stdout)
        # What a screen reader does when it starts.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                        "string:IsEnabled", "variant:boolean:true"], check=True, stdout=subprocess.DEVNULL)
        global pyatspi
        import pyatspi  # connects to the bus: only once it is there

    @classmethod
    def tearDownClass(cls):
        os.killpg(cls.bus.pid, signal.SIGTERM)
        cls.bus.wait()

    def setUp(self):
        self.start()

    def start(self, environment=None):
        self.program = subprocess.Popen([MAIN], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        env=environment)
        self.app = wait_for(self.application)
        self.assertIsNotNone(self.app, "main is not on the accessibility bus")
        self.assertEqual(self.app.name, "Orvindel")
        self.window = wait_for(lambda: self.child(self.app, "Orvindel"))
        self.assertIsNotNone(self.window)
        xdrive("wait", "active")

    def tearDown(self):
        self.stop()

    def stop(self):
        """Ends the program; returns what it wrote to stderr."""
        if self.program.returncode is not None:
            return ""
        self.program.kill()
        said = self.program.communicate()[1].decode()
        for line in QT_SAYS:
            said = said.replace(line, "", 1)
        return said

    def start_in(self, language):
        """Starts the program anew in a desktop whose language is LANG alone."""
        self.stop()
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
        self.start(dict(environment, LANG=language))

    def menu(self):
        """Right-clicks the ID field; returns the entries of the menu that opens as the screen reader
        reads them, without their shortcuts, and closes it. The menu is not among the
        application's children: the event that says it is showing carries it."""
        entries = []

        def showing(event):
            if event.detail1 and event.source.getRole() in (pyatspi.ROLE_POPUP_MENU,
                                                            pyatspi.ROLE_MENU):
                entries.extend(c.name.split("\t")[0] for c in event.source
                               if c.getRole() == pyatspi.ROLE_MENU_ITEM)

        came = until_event("object:state-changed:showing",
                           lambda: xdrive("click", "caixa_1", "3"), lambda: entries,
                           listener=showing)
        self.assertIsNotNone(came, "the field's menu did not show within 10 s")
        xdrive("key", "Escape")
        return entries

    @staticmethod
    def words(language):
        """The menu's entries as Qt's own translation for the language has them."""
        return subprocess.run([QTWORDS, language], check=True, capture_output=True,
                              text=True).stdout.splitlines()

    def geometry(self):
        """Each widget's name and place in the window's interior, as the screen reader reads it."""
        return [(c.name, tuple(c.queryComponent().getExtents(pyatspi.WINDOW_COORDS)))
                for c in self.window]

    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.program.pid:
                return app
        return None

    def windows(self):
        """How many windows the program has open, as the application itself counts them: a window
        that is closing is not asked for its name, which Qt would answer with a warning once it
        is gone."""
        return self.app.childCount

    @staticmethod
    def child(parent, name):
        for c in parent:
            if c is not None and c.name == name:
                return c
        return None

    # Roles are compared as AT-SPI's enumeration: their names differ between releases ("push
    # button", later "button").
    def focused(self):
        for c in self.window:
            if c.getState().contains(pyatspi.STATE_FOCUSED):
                return (c.getRole(), c.name)
        return None

    def focus_after(self, keys, expected):
        """Presses KEYS; returns the focused widget once it is EXPECTED, None if it never is."""
        return until_event("object:state-changed:focused", lambda: xdrive("key", *keys),
                           lambda: self.focused() == expected and expected, 5)

    def test_tree(self):
        tree = [(c.getRole(), c.name) for c in self.window]
        print("\n" + self.window.getRoleName(), repr(self.window.name))
        for c in self.window:
            print("   ", c.getRoleName(), repr(c.name))
        self.assertEqual(tree, [
            (pyatspi.ROLE_LABEL, "Orvindel!"),
            (pyatspi.ROLE_LABEL, "ID"),
            (pyatspi.ROLE_LABEL, "Tipo de equipamento"),
            (pyatspi.ROLE_LABEL, "Modelo"),
            (pyatspi.ROLE_PUSH_BUTTON, "Enviar"),
            (pyatspi.ROLE_PUSH_BUTTON, "Cancelar"),
            (pyatspi.ROLE_PUSH_BUTTON, "Concluido"),
            (pyatspi.ROLE_TEXT, "ID"),
            (pyatspi.ROLE_TEXT, "Tipo de equipamento"),
            (pyatspi.ROLE_TEXT, "Modelo"),
        ])

        # Each field is labelled by its caption, and the caption says so too.
        captions = list(self.window)[1:4]
        fields = list(self.window)[7:10]
        for caption, field in zip(captions, fields):
            labelled_by = [r for r in field.getRelationSet()
                           if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
            self.assertEqual(len(labelled_by), 1)
            self.assertEqual(labelled_by[0].getTarget(0), caption)
            label_for = [r for r in caption.getRelationSet()
                         if r.getRelationType() == pyatspi.RELATION_LABEL_FOR]
            self.assertEqual(label_for[0].getTarget(0), field)

    def test_focus(self):
        self.assertIsNone(self.focused())
        for keys, expected in [
            (["Tab"], (pyatspi.ROLE_PUSH_BUTTON, "Enviar")),
            (["Tab", "Tab"], (pyatspi.ROLE_PUSH_BUTTON, "Concluido")),
            (["Tab"], (pyatspi.ROLE_TEXT, "ID")),
            (["Tab", "Tab"], (pyatspi.ROLE_TEXT, "Modelo")),
            (["Tab"], (pyatspi.ROLE_PUSH_BUTTON, "Enviar")),
            (["shift+Tab"], (pyatspi.ROLE_TEXT, "Modelo")),
        ]:
            self.assertEqual(self.focus_after(keys, expected), expected, keys)

    def test_boxes(self):
        for button, title, message in [(4, "Submit", "Parabens por Enviar"),
                                       (6, "Resultado", "Parabéns, você conseguiu")]:
            press = list(self.window)[button].queryAction().doAction
            box = until_event("window", lambda: press(0), lambda: self.child(self.app, title))
            self.assertIsNotNone(box, title)
            texts = [c.name for c in box if c.getRole() == pyatspi.ROLE_LABEL]
            self.assertIn(message, texts)
            # The box takes the key once it has the focus for good.
            xdrive("wait", "focused", window=title)
            self.assertTrue(until_event("window", lambda: xdrive("key", "Return", window=title),
                                        lambda: self.windows() == 1))

    def test_kde_session(self):
        # A Plasma session: Qt takes KDE's platform theme and, where it is installed, the Breeze
        # style. The form keeps its layout: every widget where it stands in a plain session, none
        # covering more than a row or a column of another, and nothing said on stderr.
        plain = self.geometry()
        self.assertEqual(self.stop(), "")
        self.start(dict(os.environ, XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true",
                        KDE_SESSION_VERSION="6"))
        kde = self.geometry()
        print()
        for (name, (x, y, w, h)), (_, (px, py, pw, ph)) in zip(kde, plain):
            print(f"    {name!r}: {x},{y} {w}x{h} (plain session: {px},{py} {pw}x{ph})")
        self.assertEqual([(name, extents[:2]) for name, extents in kde],
                         [(name, extents[:2]) for name, extents in plain])
        # Window coordinates count from the frame: the ID caption's place gives its offset.
        dx, dy = kde[1][1][0] - FORM["tabel_1"][0], kde[1][1][1] - FORM["tabel_1"][1]
        self.assertEqual([(x - dx, y - dy) for _, (x, y, _, _) in kde[1:]],
                         [at for name, at in FORM.items() if name not in ("janela", "texto")])
        self.assertEqual(kde[0][1][1] - dy, 0)
        for i, (a, (ax, ay, aw, ah)) in enumerate(kde):
            for b, (bx, by, bw, bh) in kde[i + 1:]:
                across = min(ax + aw, bx + bw) - max(ax, bx)
                down = min(ay + ah, by + bh) - max(ay, by)
                self.assertFalse(across > 1 and down > 1, f"{a!r} covers {b!r}")
        self.assertEqual(self.stop(), "")

    def test_languages(self):
        # Qt's own words follow the desktop's language, from Qt's translations where it has one
        # for it; the form's own texts and Tab order stay, and nothing is said.
        tree = lambda: [(c.getRole(), c.name) for c in self.window]
        self.start_in("C.UTF-8")
        plain = tree()
        for language, words in [("C.UTF-8", "C"), ("en_US.UTF-8", "en"),
                                ("pt_BR.UTF-8", "pt_BR"), ("de_DE.UTF-8", "de"),
                                ("ar_EG.UTF-8", "ar")]:
            with self.subTest(language):
                self.start_in(language)
                entries = self.menu()
                print(f"\n    {language}: {', '.join(entries)}", end="")
                self.assertEqual(entries, self.words(words))
                self.assertEqual(tree(), plain)
                # The right click gave the ID field the focus; Tab goes on from there.
                for keys, expected in [(["Tab"], (pyatspi.ROLE_TEXT, "Tipo de equipamento")),
                                       (["Tab", "Tab"], (pyatspi.ROLE_PUSH_BUTTON, "Enviar"))]:
                    self.assertEqual(self.focus_after(keys, expected), expected, keys)
                self.assertEqual(self.stop(), "")
        print()

    def layout(self):
        """Where the widgets stand; how far from its field's left edge the text entered there starts,
        Latin in the ID field and Arabic in the next; and on which side of its message a box
        shows its icon."""
        geometry = self.geometry()
        starts = []
        for name, text in [("caixa_1", "abc"), ("caixa_2", "\u0645\u0631\u062d\u0628\u0627")]:
            xdrive("click", name)
            field = list(self.window)[7 if name == "caixa_1" else 8]
            if text.isascii():
                xdrive("type", text)
            else:
                # Typed through the screen reader's own interface: the keyboard lacks these letters,
                # and a busy program can read a key lent to one before it reads the new keyboard map.
                field.queryEditableText().setTextContents(text)

            def laid_out():
                """Each character's extents, once every one typed is laid out."""
                if field.queryText().characterCount != len(text):
                    return None
                extents = [field.queryText().getCharacterExtents(i, pyatspi.WINDOW_COORDS)
                           for i in range(len(text))]
                return extents if all(width > 0 for _, _, width, _ in extents) else None
            extents = wait_for(laid_out, 5)
            self.assertIsNotNone(extents, text)
            left = field.queryComponent().getExtents(pyatspi.WINDOW_COORDS)[0]
            starts.append(min(x for x, _, _, _ in extents) - left)
        list(self.window)[4].queryAction().doAction(0)
        box = wait_for(lambda: self.child(self.app, "Submit"))
        self.assertIsNotNone(box)
        x = {c.getRole(): c.queryComponent().getExtents(pyatspi.WINDOW_COORDS)[0] for c in box}
        ok = pyatspi.findDescendant(box, lambda c: c.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        ok.queryAction().doAction(0)
        self.assertTrue(wait_for(lambda: self.windows() == 1))
        return geometry, starts, "left" if x[pyatspi.ROLE_IMAGE] < x[pyatspi.ROLE_LABEL] else "right"

    def test_right_to_left(self):
        # A right-to-left language turns Qt's words and the platform's own boxes, whose look is
        # the platform's; the form, Portuguese and placed to the pixel, stays left to right.
        self.start_in("C.UTF-8")
        geometry, starts, icon = self.layout()
        print(f"\n    text starts {starts} px from its field's left edge")
        self.assertLess(max(starts), 10)
        self.assertEqual(icon, "left")
        self.assertEqual(self.stop(), "")
        self.start_in("ar_EG.UTF-8")
        # The translation took effect.
        self.assertNotEqual(self.menu()[0], self.words("en")[0])
        arabic, arabic_starts, arabic_icon = self.layout()
        self.assertEqual((arabic_starts, arabic_icon), (starts, "right"))
        # Every widget at its place, left to right. The buttons' font is the desktop's, which the
        # font library may take from another face for the language's script: their sizes follow
        # it, and the rest, in Arial, stay as they were.
        self.assertEqual([(name, extents[:2]) for name, extents in arabic],
                         [(name, extents[:2]) for name, extents in geometry])
        buttons = [extents for name, extents in arabic if name in BUTTONS]
        self.assertEqual(len(buttons), 3)
        for (x, _, width, _), (next_x, _, _, _) in zip(buttons, buttons[1:]):
            self.assertLess(x + width, next_x)
        self.assertEqual([entry for entry in arabic if entry[0] not in BUTTONS],
                         [entry for entry in geometry if entry[0] not in BUTTONS])
        self.assertEqual(self.stop(), "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
