// One start of a program, watched from outside without polling: the time from exec to its
// "FIRST_FRAME" line and to the first non-black pixel at a probe point of the screen. The X server
// reports every change of the screen (XDamage on the root window) and the probe is read only then,
// so the watcher takes no processor time from the program it measures.
//
//   start_watch PROBE_X PROBE_Y TIMEOUT_S -- PROGRAM [ARGS...]
//
// Prints "start <monotonic ms>", then the program's own output lines, then "signal <ms>",
// "pixels <ms>" (after exec) and "rss <KiB at the signal>". Exit status 1 when either figure is
// missing at the timeout. The program is ended when both are in and it has logged its window's
// paint, or 300 ms later.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

namespace {
double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

bool probeLit(Display* d, Window root, int x, int y) {
    XImage* img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    bool lit = (XGetPixel(img, 0, 0) & 0xffffff) != 0;
    XDestroyImage(img);
    return lit;
}

long rssKiB(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || std::string(argv[4]) != "--") {
        std::fprintf(stderr, "usage: start_watch PROBE_X PROBE_Y TIMEOUT_S -- PROGRAM [ARGS...]\n");
        return 2;
    }
    const int px = std::atoi(argv[1]), py = std::atoi(argv[2]);
    const double timeoutMs = std::atof(argv[3]) * 1000.0;
    Display* d = XOpenDisplay(nullptr);
    int evBase = 0, errBase = 0;
    if (!d || !XDamageQueryExtension(d, &evBase, &errBase)) {
        std::fprintf(stderr, "start_watch: no X display with the DAMAGE extension\n");
        return 2;
    }
    Window root = DefaultRootWindow(d);
    Damage damage = XDamageCreate(d, root, XDamageReportNonEmpty);
    XSync(d, False);

    int out[2];
    if (pipe(out) != 0) return 2;
    const double start = nowMs();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    close(out[1]);
    std::printf("start %.3f\n", start);

    std::optional<double> signalAt, pixelsAt, settle;
    long rss = 0;
    bool drawnLogged = false, stagesSeen = false, outOpen = true;
    std::string pending;
    if (probeLit(d, root, px, py)) pixelsAt = nowMs() - start;
    while (nowMs() - start < timeoutMs) {
        if (signalAt && pixelsAt) {
            if (!settle) settle = nowMs() + 300;
            if (drawnLogged || !stagesSeen || nowMs() > *settle) break;
        }
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {out[0], short(outOpen ? POLLIN : 0), 0}};
        double until = settle ? *settle : start + timeoutMs;
        // A reply read by Xlib (the probe's image) may have queued events with it: the socket then has
        // nothing more to say about them.
        poll(fds, 2, XEventsQueued(d, QueuedAlready) > 0 ? 0 : int(std::max(1.0, until - nowMs())));
        bool damaged = false;
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == evBase + XDamageNotify) damaged = true;
        }
        if (damaged) {
            XDamageSubtract(d, damage, None, None);
            if (!pixelsAt && probeLit(d, root, px, py)) pixelsAt = nowMs() - start;
        }
        if (outOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[4096];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) {
                outOpen = false;
                if (!signalAt) break;
                continue;
            }
            pending.append(buf, size_t(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                std::string line = pending.substr(0, nl);
                if (line == "FIRST_FRAME" && !signalAt) {
                    signalAt = nowMs() - start;
                    rss = rssKiB(pid);
                }
                if (line.rfind("STAGE ", 0) == 0) stagesSeen = true;
                if (line.rfind("STAGE window drawn", 0) == 0) drawnLogged = true;
                std::printf("%s\n", line.c_str());
            }
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XDamageDestroy(d, damage);
    XCloseDisplay(d);
    if (signalAt) std::printf("signal %.3f\nrss %ld\n", *signalAt, rss);
    if (pixelsAt) std::printf("pixels %.3f\n", *pixelsAt);
    return signalAt && pixelsAt ? 0 : 1;
}
