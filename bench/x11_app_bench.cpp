// What the user feels in the real app window, seen from outside as X sees it: the app binary
// (qd_totp_app, the one scripts/run-app.sh starts) in a temporary profile (HOME and the XDG
// folders), on an X server of its own (Xvfb), driven by X input (XTest) alone; every change is
// found by reading the screen (MIT-SHM, else XGetImage, of a region of the window, every
// millisecond until it differs) and every freeze by pinging the window (_NET_WM_PING, which
// the app's UI thread answers, every 10 ms). Nothing of the app is linked or hooked.
//   (d) first start: the privacy notice agreed, offline use, then the home's "Import from
//       Third-Party Apps", the smart import's file dialog given a generated file of 10,000
//       otpauth links, the preview's confirm clicked: the longest unanswered ping from that
//       click until 2 s after the list's last change (target < 50 ms); an idle ping's round
//       trip is printed beside it. The import seeds the profile for the rest.
//   (a) exec to the first painted list: the binary started again and again over that profile;
//       the wall time from the fork to the first read of the screen where the list region
//       shows the list as it settles (the first start only warms the caches and takes that
//       picture; target < 350 ms warm).
//   (b) search: a click in the search field, then queries typed key by key; for every key the
//       time from the key press to the first change of the list region (targets: median
//       < 16 ms, worst < 50 ms), and to its last change.
//   (c) settings: a pointer click on "Settings" to the page as it settles on the screen (the
//       first round takes the picture; target < 50 ms); the back arrow between rounds.
//   (e) idle: the first record selected, its code revealed by a click (and again whenever it
//       masks itself, after 10 s); the app's CPU over 20 s from /proc/PID/stat (target
//       <= 0.4 % of a core).
//   (f) files near the 64 MiB cap (otpauth links one a line, and a 2FAS backup), each in a
//       fresh profile through the same "Smart Import from File": the app's window and a bare X
//       client beside it (a process of its own whose one window answers the same pings at
//       once, the control) pinged together from Return in the file dialog until 2 s after the
//       preview shows (the reading, then the preview's building and first frame), and again
//       from Escape on the preview until 2 s after (its closing); the longest unanswered pings
//       of both and the UI thread's CPU (target: the app never later than 100 ms).
//   (g) "Import from Clipboard" with a text near the 64 MiB cap (otpauth links one a line)
//       held by another client (xclip), in a fresh profile: the quick actions opened by
//       Ctrl+N, the action chosen by keys, and the app's window and a bare X client beside it
//       pinged together from Return to the reading dialog on screen (target: on screen, and
//       every ping answered, within 100 ms), then on until 2 s after the preview shows (the
//       clipboard's text arriving and being read).
// The clicks go to places of the 960x680 window in English: a change of those layouts needs
// a change here. Not run by CTest; it needs Xvfb (or an X server named by --display).
// --shots DIR keeps a picture (PPM) of every step; --keep leaves the profile in /tmp.
//   x11_app_bench [--app PATH] [--display :N] [--runs N] [--seconds N] [--shots DIR] [--keep]
//                 [--near-cap-only] [--clipboard-only]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "bench_stats.h"

using benchstats::median;
using benchstats::worst;

namespace {

namespace fs = std::filesystem;

constexpr int recordCount = 10000;
// Tabs from the quick actions as they open to "Import from Clipboard".
constexpr int clipboardActionTabs = 3;

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void sleepMs(double ms)
{
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// X errors (a window gone between a look-up and a request) are expected here: noted, never
// fatal.
std::atomic<int> xErrors{0};
std::mutex xErrorMutex;
std::set<std::pair<int, int>> xErrorKinds;
int ignoreXError(Display*, XErrorEvent* error)
{
    ++xErrors;
    std::lock_guard<std::mutex> lock(xErrorMutex);
    xErrorKinds.emplace(error->request_code, error->error_code);
    return 0;
}

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
};

// A picture of a region of the screen, compared pixel by pixel.
struct Picture
{
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    bool empty() const { return pixels.empty(); }
    // Pixels that differ from `other` (all of them when the sizes differ).
    long differences(const Picture& other) const
    {
        if (other.pixels.size() != pixels.size())
            return static_cast<long>(std::max(pixels.size(), other.pixels.size()));
        if (std::memcmp(pixels.data(), other.pixels.data(), pixels.size() * 4) == 0)
            return 0;
        long n = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            n += (pixels[i] & 0xffffff) != (other.pixels[i] & 0xffffff);
        return n;
    }
    bool same(const Picture& other) const { return differences(other) == 0; }
    // Close enough to count as the same screen: a caret or a hover may differ.
    bool like(const Picture& other) const { return differences(other) * 1000 <= long(pixels.size()); }
    // Writes a binary PPM (for a look by a person).
    void save(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (uint32_t p : pixels) {
            const char rgb[3] = {char((p >> 16) & 0xff), char((p >> 8) & 0xff), char(p & 0xff)};
            out.write(rgb, 3);
        }
    }
};

// Reads regions of the root window (no window manager, no compositor: what the screen shows).
class ScreenReader
{
public:
    explicit ScreenReader(Display* display) : _display(display)
    {
        int major = 0, minor = 0;
        Bool pixmaps = False;
        _shm = XShmQueryVersion(_display, &major, &minor, &pixmaps) == True;
    }
    ~ScreenReader()
    {
        for (auto& [key, segment] : _segments)
            release(segment);
    }
    bool usesShm() const { return _shm; }

    Picture grab(const Rect& r)
    {
        Picture picture;
        picture.w = r.w;
        picture.h = r.h;
        XImage* image = nullptr;
        if (_shm) {
            Segment& segment = segmentFor(r.w, r.h);
            if (segment.image
                && XShmGetImage(_display, DefaultRootWindow(_display), segment.image, r.x, r.y, AllPlanes))
                image = segment.image;
        }
        XImage* own = nullptr;
        if (!image) {
            own = XGetImage(_display, DefaultRootWindow(_display), r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes,
                            ZPixmap);
            image = own;
        }
        if (!image)
            return {};
        picture.pixels.resize(std::size_t(r.w) * std::size_t(r.h));
        if (image->bits_per_pixel == 32) {
            for (int y = 0; y < r.h; ++y)
                std::memcpy(&picture.pixels[std::size_t(y) * r.w], image->data + std::size_t(y) * image->bytes_per_line,
                            std::size_t(r.w) * 4);
        } else {
            for (int y = 0; y < r.h; ++y)
                for (int x = 0; x < r.w; ++x)
                    picture.pixels[std::size_t(y) * r.w + x] = uint32_t(XGetPixel(image, x, y));
        }
        if (own)
            XDestroyImage(own);
        return picture;
    }

private:
    struct Segment
    {
        XImage* image = nullptr;
        XShmSegmentInfo info{};
    };

    Segment& segmentFor(int w, int h)
    {
        Segment& segment = _segments[{w, h}];
        if (segment.image)
            return segment;
        const int screen = DefaultScreen(_display);
        segment.image =
            XShmCreateImage(_display, DefaultVisual(_display, screen), unsigned(DefaultDepth(_display, screen)),
                            ZPixmap, nullptr, &segment.info, unsigned(w), unsigned(h));
        if (!segment.image)
            return segment;
        segment.info.shmid =
            shmget(IPC_PRIVATE, std::size_t(segment.image->bytes_per_line) * std::size_t(h), IPC_CREAT | 0600);
        segment.info.shmaddr = segment.image->data = static_cast<char*>(shmat(segment.info.shmid, nullptr, 0));
        segment.info.readOnly = False;
        XShmAttach(_display, &segment.info);
        XSync(_display, False);
        // Removed now, gone once both sides have detached.
        shmctl(segment.info.shmid, IPC_RMID, nullptr);
        return segment;
    }
    void release(Segment& segment)
    {
        if (!segment.image)
            return;
        XShmDetach(_display, &segment.info);
        XDestroyImage(segment.image);
        shmdt(segment.info.shmaddr);
    }

    Display* _display;
    bool _shm = false;
    std::map<std::pair<int, int>, Segment> _segments;
};

// The X server: Xvfb of this bench on a free display, or the one named.
class XServer
{
public:
    ~XServer() { stop(); }
    bool start(const std::string& named)
    {
        if (!named.empty()) {
            _name = named;
            return true;
        }
        for (int n = 76; n < 120; ++n) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))
                || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            _name = ":" + std::to_string(n);
            _pid = fork();
            if (_pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                // -noreset: the probe below is the server's first client, and its leaving must not
                // reset the server under the next one.
                execlp("Xvfb", "Xvfb", _name.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
                       nullptr);
                std::_Exit(127);
            }
            for (int i = 0; i < 500; ++i) {
                if (Display* probe = XOpenDisplay(_name.c_str())) {
                    XCloseDisplay(probe);
                    return true;
                }
                if (waitpid(_pid, nullptr, WNOHANG) == _pid) {
                    _pid = -1;
                    break;
                }
                sleepMs(10);
            }
            stop();
        }
        return false;
    }
    void stop()
    {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
            _pid = -1;
        }
    }
    const std::string& name() const { return _name; }

private:
    std::string _name;
    pid_t _pid = -1;
};

// A temporary profile: HOME and the XDG folders below one folder; the runtime folder in
// memory (/dev/shm) where there is one, as a login session's is.
struct Profile
{
    fs::path root;
    fs::path runtime;
    bool keep = false;
    bool make()
    {
        char name[] = "/tmp/qd_x11_bench.XXXXXX";
        if (!mkdtemp(name))
            return false;
        root = name;
        for (const char* sub : {"home", "data", "config", "cache", "state"})
            fs::create_directories(root / sub);
        char inMemory[] = "/dev/shm/qd_x11_bench_runtime.XXXXXX";
        if (mkdtemp(inMemory)) {
            runtime = inMemory;
        } else {
            runtime = root / "runtime";
            fs::create_directories(runtime);
        }
        chmod(runtime.c_str(), 0700);
        return true;
    }
    ~Profile()
    {
        std::error_code ignored;
        if (!root.empty() && !keep)
            fs::remove_all(root, ignored);
        if (!runtime.empty() && !keep)
            fs::remove_all(runtime, ignored);
    }
};

// The records: half with Chinese titles, half Latin, each its own secret, as otpauth links
// (one a line, the plain-text form the smart import reads). Titles are kept for the queries.
std::vector<std::string> writeLinks(const fs::path& file)
{
    std::mt19937 rng(20241214);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::vector<std::string> latinTitles;
    std::ofstream out(file);
    for (int i = 0; i < recordCount; ++i) {
        std::string title;
        if (i % 2 == 0) {
            // CJK ideographs from U+4E00, percent-encoded UTF-8.
            for (int c = 0, n = 2 + pick(3); c < n; ++c) {
                const unsigned code = 0x4E00 + unsigned(pick(400));
                char part[16];
                std::snprintf(part, sizeof part, "%%%02X%%%02X%%%02X", 0xE0 | (code >> 12), 0x80 | ((code >> 6) & 0x3F),
                              0x80 | (code & 0x3F));
                title += part;
            }
        } else {
            for (int c = 0, n = 4 + pick(8); c < n; ++c)
                title += char('a' + pick(26));
            title[0] = char(title[0] - 'a' + 'A');
            latinTitles.push_back(title);
        }
        std::string secret = "JBSWY3DP";
        for (long n = i + 1, c = 0; c < 10; ++c, n /= 32)
            secret += base32[n % 32];
        out << "otpauth://totp/" << title << ":user" << pick(100000) << "@example.com?secret=" << secret
            << "&issuer=" << title << "\n";
    }
    return latinTitles;
}

// Just under the file reader's 64 MiB cap.
constexpr std::size_t nearCapBytes = std::size_t(64) * 1024 * 1024 - 4096;

// otpauth links, one a line, up to the cap; the number of links.
long writeNearCapLinks(const fs::path& file)
{
    std::string bytes;
    bytes.reserve(nearCapBytes);
    long count = 0;
    for (long i = 0;; ++i) {
        const std::string n = std::to_string(i);
        const std::string line = "otpauth://totp/Site%20" + n + ":user" + n
            + "@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Site%20" + n + "\n";
        if (bytes.size() + line.size() > nearCapBytes)
            break;
        bytes += line;
        ++count;
    }
    std::ofstream(file, std::ios::binary) << bytes;
    return count;
}

// A 2FAS backup up to the cap; the number of services.
long writeNearCapTwoFas(const fs::path& file)
{
    std::string bytes = R"({"schemaVersion":4,"services":[)";
    bytes.reserve(nearCapBytes);
    const std::string tail = "]}";
    long count = 0;
    for (long i = 0;; ++i) {
        const std::string n = std::to_string(i);
        const std::string unit = std::string(i ? "," : "") + R"({"name":"Site )" + n
            + R"(","secret":"JBSWY3DPEHPK3PXP","otp":{"account":"user)" + n
            + R"(@example.com","digits":6,"period":30,"tokenType":"TOTP"}})";
        if (bytes.size() + unit.size() + tail.size() > nearCapBytes)
            break;
        bytes += unit;
        ++count;
    }
    std::ofstream(file, std::ios::binary) << bytes << tail;
    return count;
}

// Queries a user types key by key, chosen so that every key changes which records match
// (titles, accounts "userN@example.com" and the import's note "Imported from text" are
// searched): each longer prefix matches fewer records, and the whole query at least one.
std::vector<std::string> chooseQueries(const std::vector<std::string>& titles, std::size_t wanted)
{
    std::vector<std::string> lower;
    for (std::string t : titles) {
        std::transform(t.begin(), t.end(), t.begin(), [](char c) { return char(std::tolower(c)); });
        lower.push_back(t);
    }
    const std::string shared = "user@example.comimported from text0123456789";
    const auto count = [&lower, &shared](const std::string& q) {
        if (shared.find(q) != std::string::npos)
            return long(recordCount);
        return long(std::count_if(lower.begin(), lower.end(),
                                  [&q](const std::string& t) { return t.find(q) != std::string::npos; }));
    };
    std::vector<std::string> queries;
    for (std::size_t i = 0; i < lower.size() && queries.size() < wanted; i += 7) {
        const std::string& t = lower[i];
        if (t.size() < 6)
            continue;
        const std::string q = t.substr(1, 5);
        long before = recordCount;
        bool narrowing = true;
        for (std::size_t n = 1; n <= q.size() && narrowing; ++n) {
            const long now = count(q.substr(0, n));
            narrowing = now >= 1 && now < before;
            before = now;
        }
        if (narrowing)
            queries.push_back(q);
    }
    return queries;
}

// The app process and its window.
class App
{
public:
    App(Display* display, std::string binary, const Profile& profile, std::string xDisplay)
        : _display(display), _binary(std::move(binary)), _profile(profile), _xDisplay(std::move(xDisplay))
    {
    }
    ~App() { stop(); }

    // Starts the binary; the fork's time.
    double start()
    {
        const fs::path log = _profile.root / "app.log";
        std::fflush(stdout);
        const double at = nowMs();
        _pid = fork();
        if (_pid == 0) {
            // Ends with the bench, also when the bench is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const auto folder = [this](const char* sub) { return (_profile.root / sub).string(); };
            setenv("HOME", folder("home").c_str(), 1);
            setenv("XDG_DATA_HOME", folder("data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", folder("config").c_str(), 1);
            setenv("XDG_CACHE_HOME", folder("cache").c_str(), 1);
            setenv("XDG_STATE_HOME", folder("state").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", _profile.runtime.c_str(), 1);
            setenv("DISPLAY", _xDisplay.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("LANGUAGE", "en", 1);
            setenv("LANG", "en_US.UTF-8", 1);
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            unsetenv("WAYLAND_DISPLAY");
            // No session bus of the user's: the app uses its file stand-ins.
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execl(_binary.c_str(), _binary.c_str(), nullptr);
            std::_Exit(127);
        }
        _window = 0;
        return at;
    }
    pid_t pid() const { return _pid; }
    Window window() const { return _window; }
    const Rect& frame() const { return _frame; }

    // The app's shown top-level window (by _NET_WM_PID); false until there is one.
    bool findWindow()
    {
        const Atom pidAtom = XInternAtom(_display, "_NET_WM_PID", False);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(_display, DefaultRootWindow(_display), &root, &parent, &children, &count))
            return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(_display, children[i], &attributes) || attributes.map_state != IsViewable
                || attributes.width < 200)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data)
                    == Success
                && data && items == 1 && format == 32) {
                if (pid_t(*reinterpret_cast<unsigned long*>(data)) == _pid) {
                    _window = children[i];
                    _frame = {attributes.x, attributes.y, attributes.width, attributes.height};
                    found = true;
                }
            }
            if (data)
                XFree(data);
        }
        if (children)
            XFree(children);
        return found;
    }

    // Waits for the window by the server's map notifications: asking the server every
    // millisecond would slow the very start being measured.
    bool waitForWindow(double timeoutMs)
    {
        const double until = nowMs() + timeoutMs;
        Display* watch = XOpenDisplay(DisplayString(_display));
        if (!watch)
            return false;
        XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
        XSync(watch, False);
        bool found = findWindow();
        while (!found && nowMs() < until && running()) {
            while (!found && XPending(watch)) {
                XEvent event{};
                XNextEvent(watch, &event);
                if (event.type == MapNotify)
                    found = findWindow();
            }
            if (!found)
                sleepMs(0.5);
        }
        XCloseDisplay(watch);
        return found;
    }

    bool running()
    {
        if (_pid <= 0)
            return false;
        int status = 0;
        if (waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            return false;
        }
        return true;
    }

    // Closes the window as a window manager would (WM_DELETE_WINDOW) and waits for the process
    // to end; a signal after 10 s.
    void stop()
    {
        if (!running())
            return;
        if (_window) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = _window;
            event.xclient.message_type = XInternAtom(_display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(XInternAtom(_display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(_display, _window, False, NoEventMask, &event);
            XSync(_display, False);
        }
        for (int i = 0; i < 1000 && running(); ++i)
            sleepMs(10);
        if (running()) {
            std::printf("  (the app did not end on its window's close; sent SIGTERM)\n");
            kill(_pid, SIGTERM);
            for (int i = 0; i < 500 && running(); ++i)
                sleepMs(10);
        }
        if (running()) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
            _pid = -1;
        }
    }

    // A region of the window in screen coordinates.
    Rect region(int x, int y, int w, int h) const { return {_frame.x + x, _frame.y + y, w, h}; }
    Rect whole() const { return _frame; }

    // CPU time of each thread so far (ns by thread id, from the scheduler's schedstat): finer
    // than the ticks of /proc/PID/stat, printed beside them.
    std::map<std::string, double> threadCpuNs() const
    {
        std::map<std::string, double> threads;
        std::error_code ignored;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(_pid) + "/task", ignored)) {
            std::ifstream in(task.path() / "schedstat");
            double running = 0;
            if (in >> running)
                threads[task.path().filename().string()] = running;
        }
        return threads;
    }

    // CPU time since `before` of the threads alive now (a thread started meanwhile counts from
    // zero). A worker that ended meanwhile drops out of the sum instead of making it negative:
    // the ticks include it.
    double cpuNsSince(const std::map<std::string, double>& before) const
    {
        double total = 0;
        for (const auto& [thread, running] : threadCpuNs()) {
            const auto was = before.find(thread);
            total += running - (was == before.end() ? 0.0 : was->second);
        }
        return total;
    }

    // utime + stime of the process, in clock ticks.
    long cpuTicks() const
    {
        std::ifstream in("/proc/" + std::to_string(_pid) + "/stat");
        std::string line;
        std::getline(in, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            return -1;
        std::vector<std::string> fields;
        std::size_t at = close + 2;
        while (at < line.size()) {
            const std::size_t space = line.find(' ', at);
            fields.push_back(line.substr(at, space - at));
            if (space == std::string::npos)
                break;
            at = space + 1;
        }
        // Fields after the name start at state (field 3): utime is field 14, stime 15.
        if (fields.size() < 13)
            return -1;
        return std::stol(fields[11]) + std::stol(fields[12]);
    }

private:
    Display* _display;
    std::string _binary;
    const Profile& _profile;
    std::string _xDisplay;
    pid_t _pid = -1;
    Window _window = 0;
    Rect _frame;
};

// X input by XTest, as a person's keyboard and mouse would send it.
class Input
{
public:
    explicit Input(Display* display) : _display(display) {}
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(_display, -1, x, y, CurrentTime);
        XSync(_display, False);
    }
    // A left click at a point of the screen; the time the press was sent.
    double click(int x, int y)
    {
        moveTo(x, y);
        sleepMs(30);
        return press();
    }
    // A left click where the pointer is.
    double press()
    {
        const double at = nowMs();
        XTestFakeButtonEvent(_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(_display, 1, False, CurrentTime);
        XSync(_display, False);
        return at;
    }
    // A key by its keysym name ("a", "Return", "BackSpace"), with Control held when asked; the
    // time the press was sent.
    double key(const char* name, bool control = false)
    {
        const KeyCode code = XKeysymToKeycode(_display, XStringToKeysym(name));
        const KeyCode ctrl = XKeysymToKeycode(_display, XK_Control_L);
        if (control)
            XTestFakeKeyEvent(_display, ctrl, True, CurrentTime);
        const double at = nowMs();
        XTestFakeKeyEvent(_display, code, True, CurrentTime);
        XTestFakeKeyEvent(_display, code, False, CurrentTime);
        if (control)
            XTestFakeKeyEvent(_display, ctrl, False, CurrentTime);
        XSync(_display, False);
        return at;
    }
    void type(const std::string& text)
    {
        for (char c : text) {
            const char name[2] = {c, 0};
            key(c == '.' ? "period" : name);
            sleepMs(20);
        }
    }

private:
    Display* _display;
};

// Pings the window every 10 ms from a connection of its own (_NET_WM_PING: the app's UI thread
// sends it back to the root window) and keeps every round trip.
class Pinger
{
public:
    Pinger(const std::string& xDisplay, Window window) : _window(window)
    {
        _display = XOpenDisplay(xDisplay.c_str());
        if (!_display)
            return;
        // The app sends the answer to the root window for the clients that listen for its
        // structure changes (as a window manager does).
        XSelectInput(_display, DefaultRootWindow(_display), StructureNotifyMask);
        _protocols = XInternAtom(_display, "WM_PROTOCOLS", False);
        _ping = XInternAtom(_display, "_NET_WM_PING", False);
        XSync(_display, False);
        _thread = std::thread([this] { loop(); });
    }
    ~Pinger()
    {
        stop();
        if (_display)
            XCloseDisplay(_display);
    }
    bool ok() const { return _display != nullptr; }
    void stop()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }
    // Round trips of the pings sent from `from` to `to` (ms); a ping not answered by `to`
    // counts as waiting until then.
    std::vector<double> roundTrips(double from, double to) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<double> trips;
        for (const auto& [sequence, sent] : _sent) {
            if (sent < from || sent > to)
                continue;
            const auto answer = _answered.find(sequence);
            trips.push_back(answer != _answered.end() && answer->second <= to ? answer->second - sent : to - sent);
        }
        return trips;
    }

    // The `n` slowest round trips of the pings sent from `from` to `to`: (sent - from, trip),
    // slowest first.
    std::vector<std::pair<double, double>> slowest(double from, double to, std::size_t n) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<std::pair<double, double>> trips;
        for (const auto& [sequence, sent] : _sent) {
            if (sent < from || sent > to)
                continue;
            const auto answer = _answered.find(sequence);
            trips.emplace_back(sent - from,
                               answer != _answered.end() && answer->second <= to ? answer->second - sent : to - sent);
        }
        std::sort(trips.begin(), trips.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        trips.resize(std::min(n, trips.size()));
        return trips;
    }

private:
    void loop()
    {
        long sequence = 1;
        double next = nowMs();
        while (!_stop) {
            if (nowMs() >= next) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = _window;
                event.xclient.message_type = _protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = long(_ping);
                event.xclient.data.l[1] = sequence;
                event.xclient.data.l[2] = long(_window);
                {
                    std::lock_guard<std::mutex> lock(_mutex);
                    _sent[sequence] = nowMs();
                }
                XSendEvent(_display, _window, False, NoEventMask, &event);
                XFlush(_display);
                ++sequence;
                next += 10;
            }
            while (XPending(_display)) {
                XEvent reply{};
                XNextEvent(_display, &reply);
                // Every answer goes to the root window: only this window's count here.
                if (reply.type == ClientMessage && reply.xclient.message_type == _protocols
                    && Atom(reply.xclient.data.l[0]) == _ping && Window(reply.xclient.data.l[2]) == _window) {
                    std::lock_guard<std::mutex> lock(_mutex);
                    _answered.emplace(reply.xclient.data.l[1], nowMs());
                }
            }
            sleepMs(0.5);
        }
    }

    Display* _display = nullptr;
    Window _window;
    Atom _protocols = 0, _ping = 0;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::map<long, double> _sent, _answered;
};

// The control beside the app: a bare X client in a process of its own, with one unmapped
// window that answers _NET_WM_PING at once, as the app's UI thread does (the answer sent to
// the root window). Pinged with the app, its round trips show what the X server and a busy
// machine add to every answer; what the app adds beyond them is its own.
class BareClient
{
public:
    explicit BareClient(const std::string& xDisplay)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::fflush(stdout);
        _pid = fork();
        if (_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            Display* display = XOpenDisplay(xDisplay.c_str());
            if (!display)
                std::_Exit(1);
            const Window root = DefaultRootWindow(display);
            const Window window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
            Atom ping = XInternAtom(display, "_NET_WM_PING", False);
            const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
            XSetWMProtocols(display, window, &ping, 1);
            XSync(display, False);
            const unsigned long id = window;
            if (write(fds[1], &id, sizeof id) != ssize_t(sizeof id))
                std::_Exit(1);
            close(fds[1]);
            while (true) {
                XEvent event{};
                XNextEvent(display, &event);
                if (event.type == ClientMessage && event.xclient.message_type == protocols
                    && Atom(event.xclient.data.l[0]) == ping && event.xclient.window == window) {
                    XEvent reply = event;
                    reply.xclient.window = root;
                    XSendEvent(display, root, False, StructureNotifyMask | SubstructureRedirectMask, &reply);
                    XFlush(display);
                }
            }
        }
        close(fds[1]);
        unsigned long id = 0;
        if (_pid > 0 && read(fds[0], &id, sizeof id) == ssize_t(sizeof id))
            _window = Window(id);
        close(fds[0]);
    }
    ~BareClient()
    {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;
    bool ok() const { return _window != 0; }
    Window window() const { return _window; }

private:
    pid_t _pid = -1;
    Window _window = 0;
};

// The app's window and a bare X client beside it, each pinged from its own connection until
// stop(): the bare client is the control for what the X server itself costs.
struct PingedPair
{
    PingedPair(const std::string& xDisplay, Window appWindow)
        : control(xDisplay), app(xDisplay, appWindow), bare(xDisplay, control.window())
    {
    }
    bool ok() const { return control.ok() && app.ok(); }
    void stop()
    {
        app.stop();
        bare.stop();
    }
    void printIdle(double from, double to)
    {
        std::printf("    idle before Return: the app median %.2f ms, the bare X client median %.2f ms\n",
                    median(app.roundTrips(from, to)), median(bare.roundTrips(from, to)));
    }

    BareClient control;
    Pinger app;
    Pinger bare;
};

// Another client holding the clipboard: xclip in the foreground, given a file, until stopped.
class ClipboardHolder
{
public:
    ClipboardHolder(const std::string& xDisplay, const fs::path& file)
    {
        std::fflush(stdout);
        _pid = fork();
        if (_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", xDisplay.c_str(), 1);
            const int in = open(file.c_str(), O_RDONLY);
            const int null = open("/dev/null", O_WRONLY);
            dup2(in, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-i", nullptr);
            std::_Exit(127);
        }
    }
    ~ClipboardHolder()
    {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    ClipboardHolder(const ClipboardHolder&) = delete;
    ClipboardHolder& operator=(const ClipboardHolder&) = delete;

    // Once xclip has read the file, it owns the clipboard.
    bool waitUntilHeld(Display* display, double timeoutMs) const
    {
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        const double until = nowMs() + timeoutMs;
        while (_pid > 0 && nowMs() < until) {
            if (XGetSelectionOwner(display, clipboard) != None)
                return true;
            if (waitpid(_pid, nullptr, WNOHANG) == _pid)
                return false;
            sleepMs(20);
        }
        return false;
    }

private:
    pid_t _pid = -1;
};

// The bench's view of the screen: waits for changes and quiet.
class Watcher
{
public:
    explicit Watcher(ScreenReader& reader) : _reader(reader) {}

    // Time (ms after `from`) of the first picture of `r` that differs from `before`; none by
    // the timeout.
    std::optional<double> firstChange(const Rect& r, const Picture& before, double from, double timeoutMs)
    {
        while (nowMs() - from < timeoutMs) {
            const Picture now = _reader.grab(r);
            const double at = nowMs();
            if (!now.empty() && !now.same(before))
                return at - from;
            sleepMs(0.5);
        }
        return std::nullopt;
    }
    // Time (ms after `from`) of the first picture of `r` like `wanted`; none by the timeout.
    std::optional<double> firstLike(const Rect& r, const Picture& wanted, double from, double timeoutMs)
    {
        while (nowMs() - from < timeoutMs) {
            const Picture now = _reader.grab(r);
            const double at = nowMs();
            if (!now.empty() && now.like(wanted))
                return at - from;
            sleepMs(0.5);
        }
        return std::nullopt;
    }
    // Waits until `r` has not changed for `quietMs` (every `stepMs`); the time of its last
    // change after `from` (0 when none), or none when it did not settle by the timeout.
    std::optional<double> settle(const Rect& r, double from, double quietMs, double timeoutMs, double stepMs = 2)
    {
        Picture last = _reader.grab(r);
        double changed = from;
        while (nowMs() - from < timeoutMs) {
            sleepMs(stepMs);
            Picture now = _reader.grab(r);
            const double at = nowMs();
            if (!now.same(last)) {
                last = std::move(now);
                changed = at;
            } else if (at - changed >= quietMs) {
                _last = std::move(last);
                return changed - from;
            }
        }
        return std::nullopt;
    }
    // The picture that settle() settled on.
    const Picture& settled() const { return _last; }

private:
    ScreenReader& _reader;
    Picture _last;
};

struct Options
{
    std::string app;
    std::string display;
    std::string shots;
    int runs = 6;
    int seconds = 20;
    bool keep = false;
    // Only the files near the size cap (f).
    bool nearCapOnly = false;
    // Only the clipboard import near the cap (g).
    bool clipboardOnly = false;
};

std::string defaultApp()
{
    std::error_code ignored;
    const fs::path self = fs::read_symlink("/proc/self/exe", ignored);
    return (self.parent_path().parent_path() / "qd_totp_app").string();
}

// Places in the 960x680 window (English texts) that the walk clicks, and regions it reads.
namespace place {
// Privacy notice: "Agree & Continue"; sign-in page: "Continue without login (Offline Mode)".
constexpr int agree[] = {570, 574};
constexpr int offline[] = {480, 602};
// Empty home: "Import from Third-Party Apps"; the sheet's "Smart Import from File".
constexpr int thirdParty[] = {480, 391};
constexpr int smartImport[] = {480, 286};
// The batch import preview's "Confirm Import".
constexpr int confirmImport[] = {583, 612};
// The reading dialog's icon (the app's orange), where the quick actions show none.
constexpr int readingIcon[] = {313, 279};
// Home: the search field, "Settings", the first record, its code strip; settings' back arrow.
constexpr int search[] = {170, 29};
constexpr int settings[] = {915, 29};
constexpr int firstRecord[] = {180, 154};
constexpr int codeStrip[] = {540, 310};
constexpr int back[] = {27, 23};
// The record list (cards and the letter index) and the code's digits or mask.
constexpr Rect list{40, 110, 340, 565};
constexpr Rect code{476, 288, 320, 46};
// Outside the window: the pointer rests there while nothing is clicked.
constexpr int away[] = {4, 4};
} // namespace place

class Bench
{
public:
    Bench(Options options, Display* display, const std::string& xDisplay, Profile& profile)
        : _options(std::move(options)), _display(display), _xDisplay(xDisplay), _profile(profile), _reader(display),
          _watch(_reader), _input(display)
    {
    }

    int run()
    {
        std::printf("app %s, profile %s, display %s, screen read by %s\n", _options.app.c_str(), _profile.root.c_str(),
                    _xDisplay.c_str(), _reader.usesShm() ? "MIT-SHM" : "XGetImage");
        std::printf("load average %s at the start, %u cores\n", loadAverage().c_str(),
                    std::thread::hardware_concurrency());
        if (!_options.nearCapOnly && !_options.clipboardOnly) {
            const std::vector<std::string> titles = writeLinks(_profile.root / "home" / "links.txt");
            _queries = chooseQueries(titles, 8);

            if (!importFromUi())
                return 1;
            if (!startUps())
                return 1;
            search();
            settings();
            idle();
            _app->stop();
        }
        if (!_options.clipboardOnly)
            nearCapImports();
        if (!_options.nearCapOnly)
            clipboardImport();
        std::printf("load average %s at the end\n", loadAverage().c_str());
        std::printf("real: the app binary %s with its library, its store (LMDB) in a fresh profile filled by the app's "
                    "own import of a generated file through its UI, the X server Xvfb (%s), X input by XTest, the "
                    "screen read back from the server, freezes by _NET_WM_PING round trips; not real: no window "
                    "manager or compositor (the app's own window placement, focus follows the pointer), no session "
                    "bus or Secret Service, no server to sync with, a virtual frame buffer (software drawing)\n",
                    _options.app.c_str(), _xDisplay.c_str());
        if (xErrors > 0) {
            std::string kinds;
            for (const auto& [request, error] : xErrorKinds)
                kinds += " " + std::to_string(request) + "/" + std::to_string(error);
            std::printf("(%d X errors ignored, request/error:%s; windows gone between look-up and request)\n",
                        int(xErrors), kinds.c_str());
        }
        return 0;
    }

private:
    int wx(const int* p) const { return _app->frame().x + p[0]; }
    int wy(const int* p) const { return _app->frame().y + p[1]; }
    double clickAt(const int* p) { return _input.click(wx(p), wy(p)); }
    void rest() { _input.moveTo(place::away[0], place::away[1]); }
    Rect listRegion() const { return _app->region(place::list.x, place::list.y, place::list.w, place::list.h); }

    void shot(const std::string& name)
    {
        if (_options.shots.empty())
            return;
        fs::create_directories(_options.shots);
        _reader.grab(_app->whole()).save(_options.shots + "/" + name + ".ppm");
    }

    // Waits for the whole window to be quiet; false (and says which step) when it never was.
    bool quiet(const char* step, double quietMs = 400, double timeoutMs = 30000)
    {
        if (_watch.settle(_app->whole(), nowMs(), quietMs, timeoutMs, 5))
            return true;
        std::printf("the window did not settle after: %s\n", step);
        return false;
    }

    // Pings the idle window for a second: the round trip that the freezes stand on.
    void idlePings(const char* where)
    {
        Pinger pinger(_xDisplay, _app->window());
        const double from = nowMs();
        sleepMs(1000);
        pinger.stop();
        const std::vector<double> trips = pinger.roundTrips(from, nowMs());
        std::printf("    a ping's round trip on %s, idle: median %.2f ms, worst %.2f ms (%zu pings)\n", where,
                    median(trips), worst(trips), trips.size());
    }

    // Waits until the point of the window shows the app's orange (a primary button), looking
    // every `stepMs`.
    bool waitForOrange(const int* p, double timeoutMs, double stepMs = 20)
    {
        const double until = nowMs() + timeoutMs;
        while (nowMs() < until) {
            const Picture pixel = _reader.grab({wx(p), wy(p), 1, 1});
            if (!pixel.empty()) {
                const uint32_t c = pixel.pixels[0];
                const int r = int((c >> 16) & 0xff), g = int((c >> 8) & 0xff), b = int(c & 0xff);
                if (r > 200 && g > 70 && g < 150 && b < 110)
                    return true;
            }
            sleepMs(stepMs);
        }
        return false;
    }

    bool launch() { return launchIn(_profile); }
    bool launchIn(const Profile& profile)
    {
        _app = std::make_unique<App>(_display, _options.app, profile, _xDisplay);
        _app->start();
        if (!_app->waitForWindow(30000)) {
            std::printf("the app's window did not show (see %s)\n", (profile.root / "app.log").c_str());
            return false;
        }
        return true;
    }

    // From the first start in `profile` (the privacy notice agreed, offline use) to the smart
    // import's file dialog with `fileName` typed into it, Return not yet pressed. With
    // `emptyList`, the empty home's idle pings are printed and its list region kept there.
    bool walkToFileDialog(const Profile& profile, const std::string& fileName, const std::string& shots,
                          Picture* emptyList = nullptr)
    {
        if (!walkToEmptyHome(profile, shots, emptyList))
            return false;
        clickAt(place::thirdParty);
        if (!quiet("opening the migration sources"))
            return false;
        clickAt(place::smartImport);
        if (!quiet("opening the file dialog"))
            return false;
        // The dialog opens in HOME, where the file is; its name field has the focus.
        _input.type(fileName);
        return true;
    }

    // From the first start in `profile` to the empty home (the privacy notice agreed, offline
    // use).
    bool walkToEmptyHome(const Profile& profile, const std::string& shots, Picture* emptyList = nullptr)
    {
        if (!launchIn(profile) || !quiet("first start"))
            return false;
        shot(shots + "0_first_start");
        clickAt(place::agree);
        if (!quiet("agreeing to the privacy notice"))
            return false;
        clickAt(place::offline);
        if (!quiet("going offline"))
            return false;
        shot(shots + "1_empty_home");
        if (emptyList) {
            idlePings("the empty home");
            *emptyList = _reader.grab(listRegion());
        }
        return true;
    }

    // (d) The first start, the privacy notice, offline use and the 10,000-record import, all by
    // the pointer and the keyboard.
    bool importFromUi()
    {
        Picture emptyList;
        if (!walkToFileDialog(_profile, "links.txt", "d", &emptyList))
            return false;
        _input.key("Return");
        // The preview shows once the file is read: its confirm button is the app's orange.
        if (!waitForOrange(place::confirmImport, 120000) || !quiet("showing the preview")) {
            std::printf("(d) the import preview did not show\n");
            shot("d2_no_preview");
            return false;
        }
        shot("d2_preview");

        Pinger pinger(_xDisplay, _app->window());
        if (!pinger.ok()) {
            std::printf("(d) no second X connection for the pings\n");
            return false;
        }
        _input.moveTo(wx(place::confirmImport), wy(place::confirmImport));
        const double calm = nowMs();
        sleepMs(300);
        // The round trip of a ping while the app is idle: what the figures below stand on.
        const std::vector<double> idleTrips = pinger.roundTrips(calm, nowMs());
        const double clicked = _input.press();
        rest();
        // Done when the list shows records and has not changed for 2 s.
        std::optional<double> done;
        while (nowMs() - clicked < 300000) {
            done = _watch.settle(listRegion(), clicked, 2000, 300000, 20);
            if (!done || !_watch.settled().like(emptyList))
                break;
            done.reset();
        }
        // The pings of the quiet time after the list's last change count too: late work freezes
        // the window as well.
        const double end = nowMs();
        pinger.stop();
        shot("d3_imported");
        if (!done) {
            std::printf("(d) no list of records settled within 5 minutes: the import did not happen (see the "
                        "shots with --shots)\n");
            return false;
        }
        const std::vector<double> trips = pinger.roundTrips(clicked, end);
        const double longest = worst(trips);
        const long over50 = std::count_if(trips.begin(), trips.end(), [](double t) { return t >= 50; });
        const long over16 = std::count_if(trips.begin(), trips.end(), [](double t) { return t >= 16; });
        std::printf("(d) import of %d records from the UI (file picked in the app's file dialog): longest freeze "
                    "%.0f ms (target < 50 ms: %s); %zu pings from the click to 2 s after the list's last change "
                    "(%.0f ms after the click), %ld answered after >= 16 ms, %ld after >= 50 ms; an idle "
                    "ping's round trip before the click: median %.2f ms, worst %.2f (load %s)\n",
                    recordCount, longest, verdict(longest < 50), trips.size(), *done, over16, over50,
                    median(idleTrips), worst(idleTrips), loadAverage().c_str());
        _app->stop();
        return true;
    }

    // The longest round trips of `pinger` from `from` to `to`, for the report: the worst, how
    // many took 100 ms or more, and the three slowest with when they were sent.
    static std::string freezes(const Pinger& pinger, double from, double to, const char* origin)
    {
        const std::vector<double> trips = pinger.roundTrips(from, to);
        const long over100 = std::count_if(trips.begin(), trips.end(), [](double t) { return t >= 100; });
        char text[160];
        std::snprintf(text, sizeof text, "worst %.0f ms, %ld of %zu pings >= 100 ms, median %.1f ms; slowest sent at",
                      worst(trips), over100, trips.size(), median(trips));
        std::string out = text;
        for (const auto& [at, trip] : pinger.slowest(from, to, 3)) {
            std::snprintf(text, sizeof text, " %s+%.0f ms (%.0f)", origin, at, trip);
            out += text;
        }
        return out;
    }

    // (f) Files near the size cap through the smart import, each in a fresh profile.
    void nearCapImports()
    {
        struct NearCapFile
        {
            const char* what;
            const char* name;
            const char* tag;
            long (*write)(const fs::path&);
        };
        const NearCapFile files[] = {{"otpauth links, one a line", "nearcaplinks.txt", "links", writeNearCapLinks},
                                     {"2FAS backup", "nearcap.2fas", "2fas", writeNearCapTwoFas}};
        for (const NearCapFile& file : files) {
            Profile profile;
            profile.keep = _options.keep;
            if (!profile.make()) {
                std::printf("(f) no temporary profile\n");
                return;
            }
            const fs::path path = profile.root / "home" / file.name;
            const long entries = file.write(path);
            const double mib = double(fs::file_size(path)) / 1048576.0;
            const std::string shots = std::string("f_") + file.tag + "_";
            if (!walkToFileDialog(profile, file.name, shots)) {
                _app.reset();
                return;
            }
            PingedPair pings(_xDisplay, _app->window());
            if (!pings.ok()) {
                std::printf("(f) no bare X client or no second X connection for the pings\n");
                _app.reset();
                return;
            }
            Pinger& appPings = pings.app;
            Pinger& controlPings = pings.bare;
            const double calm = nowMs();
            sleepMs(500);
            const double pressed = _input.key("Return");
            const std::map<std::string, double> cpuBefore = _app->threadCpuNs();
            const std::string uiThread = std::to_string(_app->pid());
            rest();
            // The preview shows once the file is read and its list built: its confirm button is
            // the app's orange.
            if (!waitForOrange(place::confirmImport, 600000)) {
                std::printf("(f) %s: the import preview did not show within 10 minutes\n", file.what);
                shot(shots + "2_no_preview");
                _app.reset();
                return;
            }
            const double shown = nowMs();
            sleepMs(2000);
            const double readEnd = nowMs();
            const std::map<std::string, double> cpuAfter = _app->threadCpuNs();
            shot(shots + "2_preview");
            const double escaped = _input.key("Escape");
            sleepMs(3000);
            const double closeEnd = nowMs();
            pings.stop();
            shot(shots + "3_closed");

            const auto cpuOf = [&](bool ui) {
                double total = 0;
                for (const auto& [thread, running] : cpuAfter) {
                    if (ui && thread != uiThread)
                        continue;
                    const auto was = cpuBefore.find(thread);
                    total += running - (was == cpuBefore.end() ? 0.0 : was->second);
                }
                return total / 1e6;
            };
            const double appWorst = worst(appPings.roundTrips(pressed, readEnd));
            const double closeWorst = worst(appPings.roundTrips(escaped, closeEnd));
            std::printf("(f) %s, %.1f MiB, %ld entries: Return in the file dialog to the preview on screen %.0f ms; "
                        "UI thread %.0f ms of CPU, the app %.0f ms (load %s)\n",
                        file.what, mib, entries, shown - pressed, cpuOf(true), cpuOf(false), loadAverage().c_str());
            std::printf("    reading and preview (Return to 2 s after the preview showed): the app %s (target < 100 "
                        "ms: %s)\n",
                        freezes(appPings, pressed, readEnd, "Return").c_str(), verdict(appWorst < 100));
            std::printf("        the bare X client beside it %s\n",
                        freezes(controlPings, pressed, readEnd, "Return").c_str());
            std::printf("    closing the preview (Escape to 3 s after): the app %s (target < 100 ms: %s)\n",
                        freezes(appPings, escaped, closeEnd, "Escape").c_str(), verdict(closeWorst < 100));
            std::printf("        the bare X client beside it %s\n",
                        freezes(controlPings, escaped, closeEnd, "Escape").c_str());
            pings.printIdle(calm, pressed);
            _app->stop();
            _app.reset();
        }
    }

    // (g) "Import from Clipboard" with a text near the cap that another client holds.
    void clipboardImport()
    {
        Profile profile;
        profile.keep = _options.keep;
        if (!profile.make()) {
            std::printf("(g) no temporary profile\n");
            return;
        }
        const fs::path path = profile.root / "clipboard.txt";
        const long entries = writeNearCapLinks(path);
        const double mib = double(fs::file_size(path)) / 1048576.0;
        ClipboardHolder holder(_xDisplay, path);
        if (!holder.waitUntilHeld(_display, 60000)) {
            std::printf("(g) xclip did not take the clipboard (is it installed?)\n");
            return;
        }
        if (!walkToEmptyHome(profile, "g_")) {
            _app.reset();
            return;
        }
        _input.key("n", true);
        if (!quiet("opening the quick actions"))
            return;
        // The sheet opens with the focus on its close button; "Import from Clipboard" is the third
        // action in reading order.
        for (int i = 0; i < clipboardActionTabs; ++i) {
            _input.key("Tab");
            sleepMs(50);
        }
        if (!quiet("choosing the clipboard action"))
            return;
        shot("g_1_quick_actions");
        PingedPair pings(_xDisplay, _app->window());
        if (!pings.ok()) {
            std::printf("(g) no bare X client or no second X connection for the pings\n");
            _app.reset();
            return;
        }
        Pinger& appPings = pings.app;
        Pinger& controlPings = pings.bare;
        const double calm = nowMs();
        sleepMs(500);
        const double pressed = _input.key("Return");
        const std::map<std::string, double> cpuBefore = _app->threadCpuNs();
        const bool dialogShown = waitForOrange(place::readingIcon, 120000, 1);
        const double shownAt = nowMs();
        shot(dialogShown ? "g_2_reading" : "g_2_no_reading");
        // The links read as a batch: the preview's confirm button is the app's orange.
        const bool previewShown = waitForOrange(place::confirmImport, 600000);
        const double previewAt = nowMs();
        sleepMs(2000);
        const double readEnd = nowMs();
        const std::map<std::string, double> cpuAfter = _app->threadCpuNs();
        shot(previewShown ? "g_3_preview" : "g_3_no_preview");
        pings.stop();
        double uiMs = 0;
        const std::string uiThread = std::to_string(_app->pid());
        if (const auto after = cpuAfter.find(uiThread); after != cpuAfter.end()) {
            const auto before = cpuBefore.find(uiThread);
            uiMs = (after->second - (before == cpuBefore.end() ? 0.0 : before->second)) / 1e6;
        }
        const double appWorst = worst(appPings.roundTrips(pressed, shownAt));
        std::printf("(g) clipboard, %.1f MiB of otpauth links (%ld) held by xclip: Return to the reading dialog on "
                    "screen %s; to the preview %s; the UI thread %.0f ms of CPU (load %s)\n",
                    mib, entries, dialogShown ? (std::to_string(long(shownAt - pressed)) + " ms").c_str() : "never",
                    previewShown ? (std::to_string(long(previewAt - pressed)) + " ms").c_str() : "never", uiMs,
                    loadAverage().c_str());
        std::printf("    Return to the dialog on screen: the app %s (target: shown and answered < 100 ms: %s)\n",
                    freezes(appPings, pressed, shownAt, "Return").c_str(),
                    verdict(dialogShown && shownAt - pressed < 100 && appWorst < 100));
        std::printf("        the bare X client beside it %s\n",
                    freezes(controlPings, pressed, shownAt, "Return").c_str());
        std::printf("    the text arriving and read (the dialog on screen to 2 s after the preview): the app %s\n",
                    freezes(appPings, shownAt, readEnd, "Return").c_str());
        std::printf("        the bare X client beside it %s\n",
                    freezes(controlPings, shownAt, readEnd, "Return").c_str());
        pings.printIdle(calm, pressed);
        _app->stop();
        _app.reset();
    }

    // (a) Exec to the first painted list, warm.
    bool startUps()
    {
        Picture wanted;
        std::vector<double> painted, mapped;
        for (int run = 0; run < std::max(2, _options.runs); ++run) {
            rest();
            auto app = std::make_unique<App>(_display, _options.app, _profile, _xDisplay);
            const double forked = app->start();
            if (!app->waitForWindow(30000)) {
                std::printf("(a) the app's window did not show\n");
                return false;
            }
            const double shown = nowMs() - forked;
            const Rect list = app->region(place::list.x, place::list.y, place::list.w, place::list.h);
            _app = std::move(app);
            if (run == 0) {
                // The first start warms the caches; the list as it settles is the picture.
                if (!_watch.settle(list, forked, 1500, 30000)) {
                    std::printf("(a) the list did not settle\n");
                    return false;
                }
                wanted = _watch.settled();
                shot("a0_home");
                std::printf("(a) first start after the import (warms the caches, takes the list's picture): window "
                            "mapped after %.0f ms\n",
                            shown);
            } else {
                const std::optional<double> at = _watch.firstLike(list, wanted, forked, 30000);
                if (!at) {
                    std::printf("(a) run %d: the list never looked as in the first run\n", run);
                    return false;
                }
                painted.push_back(*at);
                mapped.push_back(shown);
                std::printf("    start %d: window mapped after %.0f ms, list painted after %.0f ms\n", run, shown, *at);
            }
            if (run + 1 < std::max(2, _options.runs))
                _app->stop();
        }
        std::printf("(a) exec to first painted list, %zu warm starts: median %.0f ms, best %.0f, worst %.0f (target < "
                    "350 ms: %s); window mapped after median %.0f ms (load %s)\n",
                    painted.size(), median(painted), *std::min_element(painted.begin(), painted.end()), worst(painted),
                    verdict(median(painted) < 350), median(mapped), loadAverage().c_str());
        return true;
    }

    // (b) Keys typed into the search field, each a new query.
    void search()
    {
        quiet("start-up");
        clickAt(place::search);
        quiet("focusing the search field");
        const Rect list = listRegion();
        // What one read of the list region costs: the resolution of the figures below.
        const double readFrom = nowMs();
        for (int i = 0; i < 20; ++i)
            _reader.grab(list);
        const double readMs = (nowMs() - readFrom) / 20;
        std::vector<double> first, last;
        // Each query's keys as typed, for a look at where the worst ones fall.
        std::string perKey;
        int unchanged = 0;
        for (const std::string& query : _queries) {
            perKey += "\n    " + query + ":";
            for (char c : query) {
                const Picture before = _reader.grab(list);
                const char name[2] = {c, 0};
                const double pressed = _input.key(name);
                const std::optional<double> change = _watch.firstChange(list, before, pressed, 1000);
                if (!change) {
                    ++unchanged;
                    perKey += " -";
                    continue;
                }
                first.push_back(*change);
                char figure[16];
                std::snprintf(figure, sizeof figure, " %.1f", *change);
                perKey += figure;
                // settle() answers 0 when nothing changed after the first change.
                const std::optional<double> settled = _watch.settle(list, pressed, 250, 5000);
                last.push_back(settled ? std::max(*change, *settled) : 5000);
            }
            _input.key("a", true);
            _input.key("BackSpace");
            _watch.settle(list, nowMs(), 300, 5000);
        }
        std::string typed;
        for (const std::string& q : _queries)
            typed += (typed.empty() ? "" : ", ") + q;
        std::printf("(b) search, %zu keys in %zu queries (%s): key to changed list median %.1f ms (target < 16: %s), "
                    "worst %.1f ms (target < 50: %s), the first key %.1f ms; to the list's last change median %.1f, "
                    "worst %.1f; %d keys changed nothing within 1 s; one read of the list region %.2f ms (load %s)\n",
                    first.size(), _queries.size(), typed.c_str(), median(first), verdict(median(first) < 16),
                    worst(first), verdict(!first.empty() && worst(first) < 50), first.empty() ? 0.0 : first.front(),
                    median(last), worst(last), unchanged, readMs, loadAverage().c_str());
        std::printf("    key to changed list, in ms, per query:%s\n", perKey.c_str());
    }

    // (c) A pointer click on "Settings" to the page on the screen.
    void settings()
    {
        rest();
        quiet("the search");
        const Rect whole = _app->whole();
        Picture page;
        std::vector<double> shown, firstChanges;
        double firstOpen = 0;
        for (int round = 0; round < 11; ++round) {
            // The pointer first rests on the button, so that its hover is not taken for the page.
            _input.moveTo(wx(place::settings), wy(place::settings));
            quiet("pointing at Settings");
            const Picture home = _reader.grab(whole);
            const double clicked = _input.press();
            if (round == 0) {
                const std::optional<double> settled = _watch.settle(whole, clicked, 1000, 30000);
                if (!settled) {
                    std::printf("(c) the settings page did not settle\n");
                    return;
                }
                page = _watch.settled();
                firstOpen = *settled;
                shot("c0_settings");
            } else {
                const std::optional<double> change = _watch.firstChange(whole, home, clicked, 5000);
                const std::optional<double> like = _watch.firstLike(whole, page, clicked, 5000);
                if (!like) {
                    std::printf("(c) round %d: the page did not look as the first time\n", round);
                    return;
                }
                shown.push_back(*like);
                firstChanges.push_back(change ? *change : *like);
                _watch.settle(whole, nowMs(), 300, 5000);
            }
            clickAt(place::back);
            if (!quiet("going back from the settings"))
                return;
        }
        std::printf("(c) settings, click to page on screen: first open %.0f ms (to its last change), then %zu rounds "
                    "median %.1f ms, worst %.1f ms (target < 50: %s); first change of the window median %.1f ms "
                    "(load %s)\n",
                    firstOpen, shown.size(), median(shown), worst(shown), verdict(worst(shown) < 50),
                    median(firstChanges), loadAverage().c_str());
    }

    // (e) The app's CPU while idle with a live code revealed.
    void idle()
    {
        const Rect code = _app->region(place::code.x, place::code.y, place::code.w, place::code.h);
        clickAt(place::firstRecord);
        quiet("selecting the first record");
        const Picture masked = _reader.grab(code);
        const double revealedAt = clickAt(place::codeStrip);
        rest();
        if (!_watch.firstChange(code, masked, revealedAt, 3000)) {
            std::printf("(e) the code did not show on a click\n");
            return;
        }
        shot("e0_revealed");
        sleepMs(1000);
        const long clockTicks = sysconf(_SC_CLK_TCK);
        const long startTicks = _app->cpuTicks();
        const std::map<std::string, double> startNs = _app->threadCpuNs();
        const double start = nowMs();
        int reveals = 0;
        // The CPU of the half second from each click of a re-reveal: the user's doing, printed
        // apart.
        double clicksMs = 0;
        // Reads the code's place every 200 ms (the X server's work, not the app's); a masked code
        // is revealed again, as a person watching it would.
        while (nowMs() - start < _options.seconds * 1000.0) {
            sleepMs(200);
            if (_reader.grab(code).same(masked)) {
                const std::map<std::string, double> before = _app->threadCpuNs();
                clickAt(place::codeStrip);
                rest();
                sleepMs(500);
                clicksMs += _app->cpuNsSince(before) / 1e6;
                ++reveals;
            }
        }
        const long ticks = _app->cpuTicks() - startTicks;
        const double schedMs = _app->cpuNsSince(startNs) / 1e6;
        const double seconds = (nowMs() - start) / 1000;
        const double percent = 100.0 * double(ticks) / double(clockTicks) / seconds;
        std::printf("(e) idle with a live code revealed: %.2f %% of a core over %.0f s (%ld ticks of 1/%ld s from "
                    "/proc/PID/stat; target <= 0.4 %%: %s); by schedstat %.1f ms of CPU = %.3f %%; the code masked "
                    "itself %d times and was revealed again by a click, %.1f ms of CPU in the half second after "
                    "those clicks (without them %.3f %%) (load %s)\n",
                    percent, seconds, ticks, clockTicks, verdict(percent <= 0.4), schedMs,
                    schedMs / (seconds * 10.0), reveals, clicksMs, (schedMs - clicksMs) / (seconds * 10.0),
                    loadAverage().c_str());
        idlePings("the home with the code shown");
    }

    Options _options;
    Display* _display;
    std::string _xDisplay;
    Profile& _profile;
    ScreenReader _reader;
    Watcher _watch;
    Input _input;
    std::unique_ptr<App> _app;
    std::vector<std::string> _queries;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    options.app = defaultApp();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--app")
            options.app = value();
        else if (arg == "--display")
            options.display = value();
        else if (arg == "--runs")
            options.runs = std::max(2, std::atoi(value().c_str()));
        else if (arg == "--seconds")
            options.seconds = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--shots")
            options.shots = value();
        else if (arg == "--keep")
            options.keep = true;
        else if (arg == "--near-cap-only")
            options.nearCapOnly = true;
        else if (arg == "--clipboard-only")
            options.clipboardOnly = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--app PATH] [--display :N] [--runs N] [--seconds N] [--shots DIR] [--keep] "
                         "[--near-cap-only] [--clipboard-only]\n",
                         argv[0]);
            return 2;
        }
    }
    if (access(options.app.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "no app binary at %s (--app PATH)\n", options.app.c_str());
        return 1;
    }
    XInitThreads();
    XSetErrorHandler(ignoreXError);
    XServer server;
    if (!server.start(options.display)) {
        std::fprintf(stderr, "no X server: Xvfb did not start (install xvfb) and no --display was given\n");
        return 1;
    }
    Display* display = XOpenDisplay(server.name().c_str());
    if (!display) {
        std::fprintf(stderr, "cannot open display %s\n", server.name().c_str());
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "the X server has no XTest\n");
        return 1;
    }
    int code = 1;
    {
        Profile profile;
        profile.keep = options.keep;
        if (!profile.make()) {
            std::fprintf(stderr, "no temporary profile\n");
            return 1;
        }
        Bench bench(options, display, server.name(), profile);
        code = bench.run();
    }
    XCloseDisplay(display);
    return code;
}
