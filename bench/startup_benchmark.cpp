// Times the editor's start-up as a user sees it: from the moment its process
// is started to the moment its window is on the screen, in a private Xvfb.
//
// Two moments are taken in every run, both measured from just before fork():
//   mapped  - the X server reports the editor's top-level window as mapped
//             (a MapNotify on the root window, no polling);
//   painted - the window's pixels on the screen have changed: Xvfb keeps its
//             framebuffer in a file (-fbdir) that this program maps and
//             watches, so no X request competes with the editor's own.
// Then the window is closed as a window manager would (WM_DELETE_WINDOW) and
// the editor must exit. The first runs warm the caches and are not counted.
//
// With --vs OTHER a second program (bench/bare_window: Qt's own least window)
// is started in turn with the editor, one of each a round, in the same Xvfb,
// so that a machine that speeds up or slows down meanwhile weighs on both
// alike; the ratio of the two medians is printed too.
//
// Usage: startup_benchmark [--runs N] [--warmup N] [--json FILE] [--vs OTHER] EDITOR
// Needs Xvfb on PATH. Exit status: 0 measured, 1 failed, 2 usage.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Starts a private X server and launches the editor again and again on it, one run_once() per
// launch. A run finds the editor's window through X events, then watches the server's framebuffer
// in shared memory until enough pixels change, closes the window and waits for the process to end.
// The connection, framebuffer and server are shared by all runs, so each run first empties the
// event queue and takes a fresh picture of the screen. Main drops the warm-up runs and reports
// medians and minimums.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr double kWindowTimeout = 20.0;
constexpr double kPaintTimeout = 10.0;
constexpr double kExitTimeout = 10.0;
// A window is painted when this share of its sampled pixels differ from what
// the screen showed there before it was mapped.
constexpr double kPaintedShare = 0.5;
// Looks at every fifth column and row: 384 x 216 = 82944 samples for the whole screen instead of
// about two million pixels.
constexpr int kSampleStep = 5;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "startup_benchmark: %s\n", message.c_str());
    std::exit(1);
}

// The monotonic clock does not jump when the system time is set. Its zero is arbitrary, so only
// differences between two calls mean anything.
double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void sleep_for(double seconds) {
    timespec ts{};
    ts.tv_sec = time_t(seconds);
    ts.tv_nsec = long((seconds - double(ts.tv_sec)) * 1e9);
    // An interrupted nanosleep writes the time left back into ts, so the next turn sleeps just the
    // rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Puts the number together byte by byte, so it works whatever the machine's byte order: 00 00 00
// 20 gives 32.
std::uint32_t big_endian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// Xvfb's screen as an XWD file, mapped read-only: the server writes into it.
class Framebuffer {
  public:
    void open(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            die("cannot open Xvfb's framebuffer " + path + ": " + std::strerror(errno));
        }
        size_ = std::size_t(st.st_size);
        // A shared mapping shows what the server draws later without further reads. It outlives
        // the descriptor closed next and is kept until the process ends.
        void* data = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (data == MAP_FAILED) {
            die("cannot map Xvfb's framebuffer: " + std::string(std::strerror(errno)));
        }
        base_ = static_cast<const unsigned char*>(data);
        // XWD header: big-endian 32-bit fields.
        const std::uint32_t header_size = big_endian32(base_);
        // Fields are addressed as index times 4 bytes: 11 is bits per pixel, 12 bytes per line, 4
        // and 5 width and height, 19 the number of colour entries.
        const std::uint32_t bits_per_pixel = big_endian32(base_ + 11 * 4);
        bytes_per_line_ = big_endian32(base_ + 12 * 4);
        width_ = int(big_endian32(base_ + 4 * 4));
        height_ = int(big_endian32(base_ + 5 * 4));
        const std::uint32_t colours = big_endian32(base_ + 19 * 4);
        // The pixels follow the header and the colour table, whose entries take 12 bytes each: 256
        // colours would take 3072 bytes.
        pixels_ = base_ + header_size + colours * 12;
        // sample() reads whole 32-bit pixels without further bounds checks, so both the format and
        // the full extent of the picture are settled here.
        if (bits_per_pixel != 32 ||
            pixels_ + std::size_t(bytes_per_line_) * height_ > base_ + size_) {
            die("Xvfb's framebuffer is not the 32-bit screen expected");
        }
    }

    // The pixels of the rectangle, clipped to the screen, that lie on a grid of
    // kSampleStep over the whole screen, so that samples of two rectangles line up.
    std::vector<std::uint32_t> sample(int x, int y, int w, int h) const {
        std::vector<std::uint32_t> out;
        // Starts at the first grid row inside the rectangle and stops at its end or the screen's.
        // A rectangle wholly off the screen gives an empty result.
        for (int row = on_grid(y); row < std::min(height_, y + h); row += kSampleStep) {
            // A line is found through bytes_per_line_, since lines may be padded beyond their
            // pixels.
            const auto* line = reinterpret_cast<const std::uint32_t*>(
                pixels_ + std::size_t(row) * bytes_per_line_);
            for (int col = on_grid(x); col < std::min(width_, x + w); col += kSampleStep) {
                // Keeps the 24 colour bits; the top byte is no part of the colour and must not
                // count as a change.
                out.push_back(line[col] & 0xFFFFFFu);
            }
        }
        return out;
    }

    // Rounds up to a multiple of kSampleStep and never below 0: 7 gives 10, 10 stays 10 and -12
    // gives 0.
    static int on_grid(int v) {
        return std::max(0, (v + kSampleStep - 1) / kSampleStep * kSampleStep);
    }

  private:
    const unsigned char* base_ = nullptr;
    const unsigned char* pixels_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t bytes_per_line_ = 0;
    int width_ = 0;
    int height_ = 0;
};

struct Xvfb {
    pid_t pid = -1;
    std::string display;
    std::string fbdir;
};

Xvfb start_xvfb(const std::string& workdir) {
    Xvfb xvfb;
    xvfb.fbdir = workdir + "/fb";
    // The folder must exist before the server starts, which puts its framebuffer file there.
    if (mkdir(xvfb.fbdir.c_str(), 0700) != 0) {
        die("cannot make " + xvfb.fbdir + ": " + std::strerror(errno));
    }
    int pipe_fds[2];
    // The server reports its display number through this pipe. The descriptors have no
    // close-on-exec flag, so the write end survives execlp.
    if (pipe(pipe_fds) != 0) {
        die("pipe failed");
    }
    xvfb.pid = fork();
    if (xvfb.pid == 0) {
        close(pipe_fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // With -displayfd the server picks a free display itself and writes its number to this
        // descriptor, so no number has to be guessed.
        const std::string fd = std::to_string(pipe_fds[1]);
        const std::string screen =
            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-fbdir",
               xvfb.fbdir.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
        // Reached only if execlp failed. _exit leaves the parent's buffered output, copied by
        // fork, unprinted.
        _exit(127);
    }
    // The parent must close its own write end, or the read below would wait forever if the server
    // died without writing.
    close(pipe_fds[1]);
    std::string number;
    char c = 0;
    // Blocks until the server has written its number and a newline: "99\n" becomes display ":99".
    // An end of file before any digit means that it did not start.
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(pipe_fds[0]);
    if (number.empty()) {
        die("Xvfb did not start (is it installed?)");
    }
    xvfb.display = ":" + number;
    return xvfb;
}

void stop(pid_t pid) {
    // kill() gives 0 and negative numbers a wider meaning, such as a whole process group, so they
    // must not get through.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGKILL);
    // Collects the killed child, so that no zombie stays behind.
    waitpid(pid, nullptr, 0);
}

// Waits up to `timeout` seconds for `pid` to exit; its status, or -1.
int wait_exit(pid_t pid, double timeout) {
    const double deadline = now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        // Tested after waitpid, so an exit just before the deadline is still seen.
        if (now() > deadline) {
            return -1;
        }
        sleep_for(0.002);
    }
}

// Gives -1 when the window has no usable process id, which matches no child. The atom is looked up
// once, so later calls save a round trip.
long window_pid(Display* display, Window window) {
    static const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &left, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1) {
            // Xlib hands out 32-bit property items as longs, even where a long has 64 bits, hence
            // the cast.
            pid = *reinterpret_cast<long*>(data);
        }
        XFree(data);
    }
    return pid;
}

// The protocol asks the editor to close its own window, so its normal shutdown runs. XSync makes
// sure the request has reached the server before the wait for the exit begins.
void ask_to_close(Display* display, Window window) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

// Xlib's default handler ends the program on an error. A window can vanish between its event and a
// query about it, and that must not stop the benchmark.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

// Seconds since just before the fork; main turns them into milliseconds.
struct Run {
    double mapped = 0;
    double painted = 0;
};

Run run_once(Display* display, const Framebuffer& framebuffer, const char* editor,
             const std::string& runtime_dir, const std::string& display_name) {
    // Drop whatever the previous run left in the queue.
    XSync(display, True);
    // The whole screen is sampled because the window's place is not known yet. It happens before
    // the clock starts, so its cost is not counted.
    const std::vector<std::uint32_t> before = framebuffer.sample(0, 0, kScreenWidth, kScreenHeight);

    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) {
        die("fork failed");
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("DISPLAY", display_name.c_str(), 1);
        // Makes Qt use X11. The variables removed below could otherwise bring in the user's
        // Wayland session, theme, scaling or session manager and change what is measured.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR",
                                 "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "SESSION_MANAGER"}) {
            unsetenv(name);
        }
        // execl does not search PATH, in line with the access() test in main.
        execl(editor, editor, static_cast<char*>(nullptr));
        _exit(127);
    }

    Window window = None;
    Run run;
    const int fd = ConnectionNumber(display);
    while (window == None) {
        if (now() - start > kWindowTimeout) {
            stop(pid);
            die("no window from the editor within the time limit");
        }
        int status = 0;
        // This waitpid has already collected the editor, so stop() is not needed on this path.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            die("the editor exited before showing its window");
        }
        // Events may already wait in Xlib's own queue, where poll() cannot see them, so that is
        // asked first. The poll ends after 5 ms at most, to keep the time limit and the editor's
        // exit under watch.
        if (XPending(display) == 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 5);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // Popups and similar windows set override_redirect and are passed over. The process id
        // must be that of the forked child. Asking for it takes a round trip to the server, which
        // is part of the mapped time.
        if (event.type == MapNotify && !event.xmap.override_redirect &&
            window_pid(display, event.xmap.window) == pid) {
            run.mapped = now() - start;
            window = event.xmap.window;
        }
    }

    XWindowAttributes attributes{};
    // Read once, right after mapping. Without a window manager the position is relative to the
    // root window and so is a place on the screen.
    XGetWindowAttributes(display, window, &attributes);
    const int x = attributes.x;
    const int y = attributes.y;
    const int w = attributes.width;
    const int h = attributes.height;
    // The same pixels as `before`, cut to the window's rectangle.
    std::vector<std::uint32_t> under;
    {
        // (1920 + 4) / 5 = 384 samples in each row of `before`.
        const int columns = (kScreenWidth + kSampleStep - 1) / kSampleStep;
        for (int row = Framebuffer::on_grid(y); row < std::min(kScreenHeight, y + h);
             row += kSampleStep) {
            for (int col = Framebuffer::on_grid(x); col < std::min(kScreenWidth, x + w);
                 col += kSampleStep) {
                // The loops must walk the same grid in the same order as sample(), so that equal
                // indexes mean the same pixel. Row 100, column 50 is entry 20 * 384 + 10 = 7690.
                under.push_back(
                    before[std::size_t(row / kSampleStep) * columns + col / kSampleStep]);
            }
        }
    }
    for (;;) {
        const std::vector<std::uint32_t> seen = framebuffer.sample(x, y, w, h);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < seen.size() && i < under.size(); ++i) {
            // Adds 1 for a differing pixel. One painted in the colour that was there before does
            // not count.
            changed += seen[i] != under[i];
        }
        // A 400 x 300 window at the corner has 80 * 60 = 4800 samples and counts as painted at
        // 2400. Without the test for empty, a window off the screen would pass at once with 0 of
        // 0.
        if (!seen.empty() && double(changed) >= kPaintedShare * double(seen.size())) {
            run.painted = now() - start;
            break;
        }
        // Counted from the start of the process, 30 seconds in all, so a window that was mapped
        // early has longer than kPaintTimeout to paint.
        if (now() - start > kWindowTimeout + kPaintTimeout) {
            stop(pid);
            die("the editor's window was mapped but never painted");
        }
        // The pause and the time to take a sample set how finely the painted moment can be told.
        sleep_for(0.0005);
    }

    ask_to_close(display, window);
    // Waiting for the end also keeps one run's editor from overlapping with the next.
    const int status = wait_exit(pid, kExitTimeout);
    if (status < 0) {
        stop(pid);
        die("the editor did not exit after its window was closed");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // This is the raw wait status: an exit code of 1 shows as 256.
        die("the editor ended with status " + std::to_string(status) +
            " after its window was closed");
    }
    return run;
}

// Works on its own copy, so the caller's values stay in the order of the runs for the JSON. The
// list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The timings of one program over the counted runs.
struct Timings {
    std::vector<double> mapped;
    std::vector<double> painted;
};

std::string json_list(const std::vector<double>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(values[i]);
    }
    return text + "]";
}

void print_medians(const char* label, const Timings& timings) {
    std::printf(
        "%smedian: mapped %.1f ms (min %.1f), painted %.1f ms (min %.1f)\n", label,
        median(timings.mapped), *std::min_element(timings.mapped.begin(), timings.mapped.end()),
        median(timings.painted), *std::min_element(timings.painted.begin(), timings.painted.end()));
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 15;
    int warmup = 3;
    const char* json_path = nullptr;
    const char* editor = nullptr;
    const char* other = nullptr;
    const char* usage =
        "usage: startup_benchmark [--runs N] [--warmup N] [--json FILE] [--vs OTHER] EDITOR\n";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--runs" || argument == "--warmup" || argument == "--json" ||
             argument == "--vs") &&
            i + 1 < argc) {
            const char* value = argv[++i];
            if (argument == "--json") {
                json_path = value;
            } else if (argument == "--vs") {
                other = value;
            } else {
                const int n = std::atoi(value);
                if (n < (argument == "--runs" ? 1 : 0) || n > 1000) {
                    std::fputs(usage, stderr);
                    return 2;
                }
                (argument == "--runs" ? runs : warmup) = n;
            }
        } else if (editor == nullptr && !argument.empty() && argument[0] != '-') {
            editor = argv[i];
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (editor == nullptr || access(editor, X_OK) != 0 ||
        (other != nullptr && access(other, X_OK) != 0)) {
        std::fputs(usage, stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);

    char workdir_template[] = "/tmp/startup-benchmark-XXXXXX";
    if (mkdtemp(workdir_template) == nullptr) {
        die("cannot make a temporary folder");
    }
    const std::string workdir = workdir_template;
    const std::string runtime_dir = workdir + "/runtime";
    mkdir(runtime_dir.c_str(), 0700);

    const Xvfb xvfb = start_xvfb(workdir);
    Display* display = XOpenDisplay(xvfb.display.c_str());
    if (display == nullptr) {
        stop(xvfb.pid);
        die("cannot connect to Xvfb on " + xvfb.display);
    }
    XSetErrorHandler(ignore_errors);
    // Top-level windows are the root's children: no window manager runs.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    Framebuffer framebuffer;
    framebuffer.open(xvfb.fbdir + "/Xvfb_screen0");

    std::printf("editor: %s\n", editor);
    if (other != nullptr) {
        std::printf("against: %s, started in turn with the editor\n", other);
    }
    std::printf("screen: Xvfb %s, %dx%d, no window manager; %d warm-up runs, %d timed runs\n",
                xvfb.display.c_str(), kScreenWidth, kScreenHeight, warmup, runs);
    Timings timed;
    Timings against;
    for (int i = 0; i < warmup + runs; ++i) {
        const bool counted = i >= warmup;
        const char* stage = counted ? "run    " : "warm-up";
        const int number = counted ? i - warmup + 1 : i + 1;
        // The programs take turns at going first, so neither always follows the other.
        for (int turn = 0; turn < (other != nullptr ? 2 : 1); ++turn) {
            const bool is_other = other != nullptr && (turn == 1) == (i % 2 == 0);
            const Run run = run_once(display, framebuffer, is_other ? other : editor, runtime_dir,
                                     xvfb.display);
            Timings& into = is_other ? against : timed;
            if (counted) {
                into.mapped.push_back(run.mapped * 1e3);
                into.painted.push_back(run.painted * 1e3);
            }
            std::printf("%s %2d%s: mapped %7.1f ms, painted %7.1f ms\n", stage, number,
                        other == nullptr ? ""
                        : is_other       ? " against"
                                         : " editor ",
                        run.mapped * 1e3, run.painted * 1e3);
            std::fflush(stdout);
        }
    }
    XCloseDisplay(display);
    stop(xvfb.pid);
    const std::string cleanup = "rm -rf '" + workdir + "'";
    if (std::system(cleanup.c_str()) != 0) {
        std::fprintf(stderr, "startup_benchmark: could not remove %s\n", workdir.c_str());
    }

    if (other == nullptr) {
        print_medians("", timed);
    } else {
        print_medians("editor  ", timed);
        print_medians("against ", against);
        std::printf("ratio of the medians: mapped %.2f, painted %.2f\n",
                    median(timed.mapped) / median(against.mapped),
                    median(timed.painted) / median(against.painted));
    }
    if (json_path != nullptr) {
        FILE* out = std::fopen(json_path, "w");
        if (out == nullptr) {
            die(std::string("cannot write ") + json_path);
        }
        std::fprintf(out, "{\"mapped_ms\": %s, \"painted_ms\": %s", json_list(timed.mapped).c_str(),
                     json_list(timed.painted).c_str());
        if (other != nullptr) {
            std::fprintf(out, ", \"against_mapped_ms\": %s, \"against_painted_ms\": %s",
                         json_list(against.mapped).c_str(), json_list(against.painted).c_str());
        }
        std::fprintf(out, "}\n");
        std::fclose(out);
    }
    return 0;
}
