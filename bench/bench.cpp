// Start-up, footprint and response of the form, against two toolkit floors (the smallest Qt window
// with a red label, and one that draws what the form's first frame must: its heading in Arial 23
// on red and a line in the toolkit's default font) and the display floor (a bare X window filled
// red), on the X server in DISPLAY: an Xvfb with no window manager. Prints one table and the
// ratios, each naming its floor. With ROUNDS 0, only the figures of the running form.
//
// Usage: bench MAIN FLOOR_QT FLOOR_FORM FLOOR_X11 [ROUNDS]

#include "oracle.h"
#include "xdisplay.h"

#include <QCoreApplication>
#include <QPixmapCache>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The server as the benchmark watches it, through libX11, as the display floor draws (the windows
// mapped, as the server tells them on its own stream, and the first pixel painted), and the
// tests' driver, which names the windows and sends the input.
Display *display;
Window root;
XDisplay *input;
Window form; // the running form's window
pid_t child; // ended with the benchmark, whichever way it ends (see main)

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(1);
}

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Pure red at the top of the window's heading: what a person sees first.
bool red()
{
    XImage *image
        = XGetImage(display, root, Oracle::window().width() / 2, 1, 1, 1, AllPlanes, ZPixmap);
    const bool is = image && (XGetPixel(image, 0, 0) & 0xffffff) == 0xff0000;
    if (image)
        XDestroyImage(image);
    return is;
}

// Waits for a top-level window with this title to be mapped, or for `gone` to be unmapped.
Window waitMap(const std::string &name, double timeout = 10000, Window gone = None)
{
    const double end = now() + timeout;
    while (now() < end) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (gone == None && e.type == MapNotify
                && input->title(e.xmap.window) == QString::fromStdString(name))
                return e.xmap.window;
            if (gone != None
                && ((e.type == UnmapNotify && e.xunmap.window == gone)
                    || (e.type == DestroyNotify && e.xdestroywindow.window == gone)))
                return gone;
        }
        usleep(100);
    }
    fail("timed out waiting for \"" + name + "\"");
}

void drain()
{
    XSync(display, False);
    while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
    }
}

pid_t spawn(const char *program)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    return child = pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    child = 0;
    const double end = now() + 2000;
    while (red() && now() < end)
        usleep(1000);
    drain();
}

std::map<std::string, long> memory(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::map<std::string, long> kb;
    std::string key;
    long value;
    std::string unit;
    while (in >> key) {
        if (key == "Rss:" || key == "Pss:") {
            in >> value >> unit;
            kb[key] = value;
        } else {
            in.ignore(1 << 16, '\n');
        }
    }
    return kb;
}

// One press of a button answered: returns the time from the click until its box is mapped.
double answer(const char *button, const char *title)
{
    const double t = now();
    input->press(Oracle::inside(button));
    const Window box = waitMap(title);
    const double latency = now() - t;
    // Keys sent before the box has the focus for good, and Qt has seen it get it, reach the
    // blocked form.
    const auto boxWindow = xcb_window_t(box);
    if (!input->focusForGood([&] { return input->focused() == boxWindow ? boxWindow : 0; }, 10000))
        fail(std::string("\"") + title + "\" did not get the keyboard focus within 10 s");
    input->key("Return", 0);
    waitMap(title, 10000, box);
    // A click sent before the form has read the box's end may reach a form still blocked.
    if (!input->settle(form, 10000))
        fail("the form did not answer within 10 s");
    return latency;
}

double sendOnce()
{
    return answer("botao_1", "Submit");
}

// Starts the form and waits until it has painted and is idle.
pid_t startIdle(const char *program)
{
    drain();
    const pid_t pid = spawn(program);
    form = waitMap("Orvindel");
    const double end = now() + 10000;
    while (!red()) {
        if (now() > end)
            fail(std::string(program) + " did not paint within 10 s");
        usleep(1000);
    }
    usleep(300000);
    return pid;
}

struct Run
{
    double map, paint, rss, pss, box;
};

Run measure(const char *program, const std::string &name, bool isMain)
{
    drain();
    Run run {};
    const double t0 = now();
    const pid_t pid = spawn(program);
    bool mapped = false;
    for (;;) {
        while (!mapped && XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == MapNotify
                && input->title(e.xmap.window) == QString::fromStdString(name)) {
                run.map = now() - t0;
                mapped = true;
                form = e.xmap.window;
            }
        }
        if (red()) {
            run.paint = now() - t0;
            break;
        }
        if (now() - t0 > 10000)
            fail(std::string(program) + " did not paint");
        usleep(1000);
    }
    if (!mapped)
        run.map = run.paint;
    usleep(500000); // idle a moment after the first paint
    const auto kb = memory(pid);
    run.rss = kb.count("Rss:") ? kb.at("Rss:") / 1024.0 : 0;
    run.pss = kb.count("Pss:") ? kb.at("Pss:") / 1024.0 : 0;
    if (isMain)
        run.box = sendOnce();
    stop(pid);
    return run;
}

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const double at = q * (v.size() - 1);
    const size_t i = static_cast<size_t>(at);
    return i + 1 < v.size() ? v[i] + (at - i) * (v[i + 1] - v[i]) : v[i];
}

void row(const char *what, const std::vector<double> &v, const char *unit)
{
    std::printf("  %-34s %9.1f %s   (p25 %.1f, p75 %.1f)\n", what, quantile(v, 0.5), unit,
                quantile(v, 0.25), quantile(v, 0.75));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench MAIN FLOOR_QT FLOOR_FORM FLOOR_X11 [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 15;
    // Qt tells its pixmap cache's limit to a Qt application alone.
    QCoreApplication application(argc, argv);
    // Figures with a point, whatever the language (Qt takes the environment's for the C library).
    std::setlocale(LC_NUMERIC, "C");
    std::atexit([] {
        if (child > 0)
            kill(child, SIGKILL);
    });
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench: no display\n");
        return 1;
    }
    XDisplay driver;
    input = &driver;
    root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);

    const struct
    {
        const char *program, *title, *label;
    } candidates[] = {{argv[1], "Orvindel", "main"},
                      {argv[2], "Floor", "toolkit floor (Qt, one red label)"},
                      {argv[3], "Floor", "form floor (Qt, Arial 23 on red, a default-font line)"},
                      {argv[4], "Floor", "display floor (bare X window)"}};
    const int count = sizeof candidates / sizeof *candidates;

    // Interleaved rounds, the first a warm-up; none with ROUNDS 0, for the response figures alone.
    std::vector<Run> runs[count];
    for (int round = 0; rounds > 0 && round <= rounds; ++round) {
        for (int c = 0; c < count; ++c) {
            const Run r = measure(candidates[c].program, candidates[c].title, c == 0);
            if (round > 0)
                runs[c].push_back(r);
        }
    }

    // Response and growth of main alone, with real input.
    std::vector<double> later;
    double rssFirst, rssAfter, rssBoxesFirst, rssBoxesAfter, rssBoxesLater;
    const int boxesFirst = 30, boxes = 2000;
    {
        const pid_t pid = startIdle(argv[1]);
        sendOnce();
        for (int i = 0; i < 20; ++i)
            later.push_back(sendOnce());

        auto cycle = [] {
            input->click(Oracle::inside("caixa_1"), form);
            input->key("a b c", form);
            sendOnce();
        };
        cycle();
        rssFirst = memory(pid)["Rss:"] / 1024.0;
        for (int i = 1; i < 500; ++i)
            cycle();
        usleep(200000);
        rssAfter = memory(pid)["Rss:"] / 1024.0;
        stop(pid);
    }
    {
        // A fresh start: "Enviar" and "Concluido" in turn.
        const pid_t pid = startIdle(argv[1]);
        auto box = [](int i) { i % 2 ? answer("botao_3", "Resultado") : sendOnce(); };
        for (int i = 0; i < boxesFirst; ++i)
            box(i);
        usleep(200000);
        rssBoxesFirst = memory(pid)["Rss:"] / 1024.0;
        for (int i = 0; i < boxes; ++i)
            box(i);
        usleep(200000);
        rssBoxesAfter = memory(pid)["Rss:"] / 1024.0;
        // As many again: a cache that fills up stops growing here, a leak goes on.
        for (int i = 0; i < boxes; ++i)
            box(i);
        usleep(200000);
        rssBoxesLater = memory(pid)["Rss:"] / 1024.0;
        stop(pid);
    }

    // Each figure over its budget is named in the last line, and the benchmark fails.
    std::vector<std::string> over;
    auto verdict = [&over](bool ok, const char *figure) {
        if (!ok)
            over.push_back(figure);
        return ok ? "within budget" : "OVER BUDGET";
    };
    // A median's run-to-run spread, from its rounds: the half-width of the interval that holds
    // the median of such rounds 95 times in 100 (1.57 times the interquartile range over the
    // root of the rounds). A median is over its budget only when beyond it by more than that.
    auto spread = [](const std::vector<double> &v) {
        return 1.57 * (quantile(v, 0.75) - quantile(v, 0.25)) / std::sqrt(double(v.size()));
    };
    if (rounds > 0) {
        std::printf("%d rounds (after one warm-up), candidates interleaved; medians\n\n", rounds);
        for (int c = 0; c < count; ++c) {
            std::vector<double> map, paint, rss, pss;
            for (const Run &r : runs[c]) {
                map.push_back(r.map);
                paint.push_back(r.paint);
                rss.push_back(r.rss);
                pss.push_back(r.pss);
            }
            std::printf("%s\n", candidates[c].label);
            row("map (exec to window mapped)", map, "ms ");
            row("first paint (exec to red on screen)", paint, "ms ");
            row("RSS, idle after first paint", rss, "MiB");
            row("PSS, idle after first paint", pss, "MiB");
        }
        std::vector<double> first;
        for (const Run &r : runs[0])
            first.push_back(r.box);
        std::printf("main, with real input\n");
        row("first \"Enviar\" to box mapped", first, "ms ");
    }
    row("later \"Enviar\" to box mapped", later, "ms ");
    std::printf("  %-34s %9.1f MiB after the first, %.1f MiB after 500\n", "RSS over send cycles",
                rssFirst, rssAfter);
    std::printf("  %-34s %9.1f MiB after %d, %.1f MiB after %d more,\n", "RSS over boxes",
                rssBoxesFirst, boxesFirst, rssBoxesAfter, boxes);
    std::printf("  %-34s %9.1f MiB after %d more\n\n", "", rssBoxesLater, boxes);

    const double growth = rssAfter - rssFirst, boxGrowth = rssBoxesAfter - rssBoxesFirst,
                 laterGrowth = rssBoxesLater - rssBoxesAfter;
    const double laterBox = quantile(later, 0.5);
    if (rounds > 0) {
        std::vector<double> paintRatio, paintFormRatio, pssRatio, boxRatio, firstBox;
        for (int i = 0; i < rounds; ++i) {
            paintRatio.push_back(runs[0][i].paint / runs[1][i].paint);
            paintFormRatio.push_back(runs[0][i].paint / runs[2][i].paint);
            pssRatio.push_back(runs[0][i].pss / runs[1][i].pss);
            boxRatio.push_back(runs[0][i].box / runs[1][i].paint);
            firstBox.push_back(runs[0][i].box);
        }
        const double p = quantile(paintRatio, 0.5), f = quantile(paintFormRatio, 0.5),
                     m = quantile(pssRatio, 0.5), b = quantile(boxRatio, 0.5),
                     firstMs = quantile(firstBox, 0.5);
        const double fs = spread(paintFormRatio), ms = spread(pssRatio), bs = spread(boxRatio);
        std::printf("first paint, main / toolkit floor:           %.2f +- %.2f\n", p,
                    spread(paintRatio));
        std::printf("first paint, main / form floor:              %.2f +- %.2f  (budget <= 1.10:"
                    " %s)\n",
                    f, fs, verdict(f - fs <= 1.10, "first paint"));
        std::printf("PSS, main / toolkit floor:                   %.2f +- %.2f  (budget <= 1.10:"
                    " %s)\n",
                    m, ms, verdict(m - ms <= 1.10, "PSS"));
        // The first box looks its icon up in the icon theme as it opens, where the first frame
        // would otherwise have waited for it: it may cost what a bare Qt window costs to start.
        std::printf("first box / toolkit floor's first paint:     %.2f +- %.2f  (budget <= 1.00:"
                    " %s; the first box costs no more than starting a bare Qt window)\n",
                    b, bs, verdict(b - bs <= 1.0, "first box"));
        std::printf("  first box %.1f ms, a later one %.1f ms\n", firstMs, laterBox);
        // One line for tables: bench/run.sh gathers them.
        std::printf(
            "figures: paint/form %.2f pss/toolkit %.2f box/toolkit-paint %.2f first-box-ms %.1f"
            " later-box-ms %.1f growth-500-cycles-mib %.2f growth-%d-boxes-mib %.2f then %.2f\n",
            f, m, b, firstMs, laterBox, growth, boxes, boxGrowth, laterGrowth);
    }
    // Memory may grow as Qt's pixmap cache fills (where a desktop's theme gives each box's button a
    // palette, and so a cache key, of its own: formulario.h), up to the cache's limit, a fifth more
    // for what holds its pixmaps, and 1 MiB; and then it stops: over as many boxes again, a leak
    // goes on growing and a full cache does not.
    const double cache = QPixmapCache::cacheLimit() / 1024.0, filled = cache * 1.2 + 1.0;
    std::printf(
        "RSS growth over 500 send cycles:             %.2f MiB  (budget <= %.0f MiB, as Qt's"
        " pixmap cache of %.0f MiB fills: %s)\n",
        growth, filled, cache, verdict(growth <= filled, "growth over send cycles"));
    std::printf("RSS growth over %d boxes after the first %d: %.2f MiB  (budget <= %.0f MiB: %s)\n",
                boxes, boxesFirst, boxGrowth, filled,
                verdict(boxGrowth <= filled, "growth over boxes"));
    std::printf("RSS growth over the %d boxes after those:   %.2f MiB  (budget <= 1 MiB, as a full"
                " cache grows no more and a leak goes on: %s)\n",
                boxes, laterGrowth, verdict(laterGrowth <= 1.0, "growth after the cache is full"));
    if (!over.empty()) {
        std::string names;
        for (const std::string &figure : over)
            names += (names.empty() ? "" : ", ") + figure;
        std::fprintf(stderr, "bench: over budget: %s\n", names.c_str());
        return 1;
    }
    return 0;
}
