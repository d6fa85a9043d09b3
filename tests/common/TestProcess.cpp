// What every test process does before main(), whether ctest starts it or a
// developer does: it checks that it has the environment ctest gives it, moves
// into network and mount namespaces of its own, and takes a home and XDG
// folders of its own.
//
// X servers (Xvfb -displayfd, the compositors' XWayland) take the first free
// display number from :0 up, and listen on abstract sockets that belong to the
// network namespace and on files in /tmp. In a private network namespace with
// its own loopback and a private /tmp, every display, D-Bus session and port a
// test starts is its own: two runs side by side, or a run beside the user's
// desktop, never meet. Everything the test starts inherits the namespaces, so
// it still reaches them over 127.0.0.1 and the buses.
//
// As root the namespaces are made directly; otherwise inside a user namespace
// that maps the user to itself. Where neither is allowed (unprivileged user
// namespaces switched off) the test says so and runs on the shared machine.
// /tmp and /dev/shm are mounted afresh only where the mount that holds them
// can be made private first, so that nothing reaches the parent's mount
// table: in a chroot whose /tmp is no mount point, /tmp stays shared (the
// lock files there still keep display numbers apart).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set by the test process once it is prepared: a helper it starts from its
// own executable (a test that runs itself with other arguments) stays beside
// it, in its namespaces and with its display and home.
constexpr const char *preparedMark = "TARNWICK_TEST_PREPARED";
// Set once the namespaces are made, for the executable started again in them.
constexpr const char *isolatedMark = "TARNWICK_TEST_ISOLATED";

std::string programName()
{
    return program_invocation_short_name;
}

// Outside ctest a test needs what ctest sets; say which are missing and how
// ctest runs it, rather than fail later on a path made of nothing.
void requireTestEnvironment()
{
    std::vector<std::string> names;
    for (const char *name : { "TARNWICK_BIN", "TARNWICK_SOURCE", "QT_QPA_PLATFORM" }) {
        if (std::getenv(name) == nullptr)
            names.emplace_back(name);
    }
    if (names.empty())
        return;
    std::string missing = names.front();
    for (size_t i = 1; i < names.size(); ++i)
        missing += (i + 1 == names.size() ? " and " : ", ") + names[i];
    missing += names.size() == 1 ? " is" : " are";
    std::fprintf(stderr,
        "%s: %s not set. Run a test as ctest does (README, \"Tests\"):\n"
        "  TARNWICK_BIN=%s/bin TARNWICK_SOURCE=%s QT_QPA_PLATFORM=offscreen %s/tests/%s\n",
        programName().c_str(), missing.c_str(), TARNWICK_BUILD_DIR, TARNWICK_SOURCE_DIR, TARNWICK_BUILD_DIR,
        programName().c_str());
    std::exit(2);
}

bool writeFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

// A user namespace in which this user is itself, with every capability there.
bool enterUserNamespace()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER) != 0)
        return false;
    return writeFile("/proc/self/setgroups", "deny")
        && writeFile("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1")
        && writeFile("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1");
}

bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

// An empty tmpfs open to every user on `path`.
bool mountTmpfs(const char *path)
{
    return ::mount("tmpfs", path, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
}

// The first folder below /tmp of each path the test runs from, reads its
// build from or writes its screenshots to, e.g. "build" for
// /tmp/build/tests/FooTest: a build under /tmp stays where it is when a fresh
// /tmp is mounted over the old one.
std::set<std::string> foldersUnderTmp()
{
    std::error_code error;
    if (const char *shots = std::getenv("TARNWICK_SHOTS"); shots != nullptr && *shots != '\0')
        std::filesystem::create_directories(shots, error);
    std::set<std::filesystem::path> paths { std::filesystem::read_symlink("/proc/self/exe", error),
        std::filesystem::current_path(error) };
    for (const char *name : { "TARNWICK_BIN", "TARNWICK_SOURCE", "TMPDIR", "TARNWICK_SHOTS" }) {
        if (const char *value = std::getenv(name); value != nullptr && *value != '\0')
            paths.insert(std::filesystem::weakly_canonical(value, error));
    }
    std::set<std::string> folders;
    for (const std::filesystem::path &path : paths) {
        auto part = path.begin();
        if (path.is_absolute() && ++part != path.end() && *part == "tmp" && ++part != path.end()
            && std::filesystem::is_directory("/tmp" / *part, error))
            folders.insert(part->string());
    }
    return folders;
}

// A fresh tmpfs on /tmp, with the folders the test needs from the old one
// bound into it.
bool mountPrivateTmp()
{
    const std::set<std::string> keep = foldersUnderTmp();
    const int oldTmp = ::open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (oldTmp < 0)
        return false;
    bool mounted = mountTmpfs("/tmp");
    for (const std::string &folder : keep) {
        if (!mounted)
            break;
        const std::string from = "/proc/self/fd/" + std::to_string(oldTmp) + '/' + folder;
        const std::string to = "/tmp/" + folder;
        mounted = ::mkdir(to.c_str(), 0755) == 0
            && ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }
    ::close(oldTmp);
    return mounted;
}

void isolate()
{
    // The user's own desktop, session bus and X authority are no test's business.
    for (const char *name :
        { "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "SWAYSOCK", "I3SOCK" })
        ::unsetenv(name);

    bool userNamespace = false;
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        userNamespace = enterUserNamespace();
        if (!userNamespace || ::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
            std::fprintf(stderr,
                "%s: no private network and mount namespace (%s): its displays, buses and ports are "
                "shared with the rest of this machine. Run the tests as root, or allow unprivileged user "
                "namespaces (sysctl kernel.unprivileged_userns_clone=1).\n",
                programName().c_str(), std::strerror(errno));
            return;
        }
    }
    if (!bringLoopbackUp())
        std::fprintf(
            stderr, "%s: cannot bring up the loopback device: %s\n", programName().c_str(), std::strerror(errno));
    // Mounts made here stay here once the mount that holds them is private;
    // a user namespace makes them so by itself (its copies of shared mounts
    // only receive). In a chroot / cannot be named, but /tmp and /dev may be
    // mount points of their own.
    const bool privateTree = ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 || userNamespace;
    const auto makePrivate = [privateTree](const char *holder) {
        return privateTree || ::mount("none", holder, nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    };
    if (makePrivate("/tmp") && !mountPrivateTmp())
        std::fprintf(stderr, "%s: cannot mount a private /tmp: %s\n", programName().c_str(), std::strerror(errno));
    // POSIX shared memory (shm_open) of its own, open to every user, as the
    // compositors that run as another user need it.
    if (makePrivate("/dev") && !mountTmpfs("/dev/shm"))
        std::fprintf(stderr, "%s: cannot mount a private /dev/shm: %s\n", programName().c_str(), std::strerror(errno));
    // An X server run by root compiles its keymap into /var/lib/xkb/server-N.xkm,
    // N its display number: in every namespace the first display is :0.
    if (privateTree && std::filesystem::is_directory("/var/lib/xkb") && !mountTmpfs("/var/lib/xkb"))
        std::fprintf(
            stderr, "%s: cannot mount a private /var/lib/xkb: %s\n", programName().c_str(), std::strerror(errno));
}

// A home, XDG folders and a runtime folder for the whole process: whatever a
// test starts before or without its TestEnv (an X server, a compositor, a
// keyring) reads and writes there, never in the user's files.
std::string privateHome;

void removePrivateHome()
{
    std::error_code error;
    std::filesystem::remove_all(privateHome, error);
}

void usePrivateHome()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + programName() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "%s: cannot make a private home: %s\n", programName().c_str(), std::strerror(errno));
        std::exit(2);
    }
    privateHome = pattern;
    std::atexit(removePrivateHome);
    const std::pair<const char *, const char *> folders[]
        = { { "HOME", "/home" }, { "XDG_CONFIG_HOME", "/config" }, { "XDG_DATA_HOME", "/data" },
              { "XDG_CACHE_HOME", "/cache" }, { "XDG_STATE_HOME", "/state" }, { "XDG_RUNTIME_DIR", "/runtime" } };
    for (const auto &[name, folder] : folders) {
        const std::string path = privateHome + folder;
        ::mkdir(path.c_str(), 0700);
        ::setenv(name, path.c_str(), 1);
    }
}

// The running executable keeps the path it had in the mount namespace it was
// started in. Where that path means something else in the new one (in a
// chroot, /proc/self/exe names it from the parent's root), Qt would look for
// the test's helpers beside a file that is not there: the executable starts
// again, from the path it was started by, in the new namespace.
void startAgainIfMoved(const std::filesystem::path &before)
{
    std::error_code error;
    if (before.empty() || std::filesystem::read_symlink("/proc/self/exe", error) == before)
        return;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');)
        arguments.push_back(argument);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::setenv(isolatedMark, "1", 1);
    ::execv(before.c_str(), argv.data());
    std::fprintf(stderr, "%s: cannot start again in its namespaces: %s\n", programName().c_str(), std::strerror(errno));
    std::exit(2);
}

void prepareTestProcess()
{
    if (std::getenv(preparedMark) != nullptr)
        return;
    requireTestEnvironment();
    if (std::getenv(isolatedMark) == nullptr) {
        std::error_code error;
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
        isolate();
        startAgainIfMoved(executable);
    }
    ::unsetenv(isolatedMark);
    usePrivateHome();
    ::setenv(preparedMark, "1", 1);
}

// Before main(), while the process has one thread: unshare() moves only the
// calling thread of a threaded process.
const bool prepared = (prepareTestProcess(), true);

} // namespace
