// zelvo-board: the score board server, and its `submit` command.
#include "board/server.h"
#include "board/service.h"
#include "board/submit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Goes to stderr and returns; the callers in main then exit with 2, while failures after the
// options are read exit with 1.
void usage() {
    fprintf(
        stderr,
        "usage: zelvo-board [--listen ADDRESS:PORT] [--data DIR] [--database URL] [--game PATH]\n"
        "                   [--page DIR] [--trusted-proxy CIDR]...\n"
        "                   [--verifiers N] [--queue N] [--seed-rate N/MS] [--submit-rate N/MS]\n"
        "                   [--verify-seconds S] [--verify-memory MIB] [--verify-budget N/MS]\n"
        "       zelvo-board submit URL FILE --name NAME\n");
}

// Takes a whole decimal number from `min` to `max`, both included. "" fails because strtoll
// consumes nothing, "80x" because text is left over, and a number too large for long long because
// strtoll sets errno, which is why errno is cleared first. `value` is written even when the answer
// is false, so callers must check the result before using it.
bool parse_int(const char *text, long long min, long long max, long long &value) {
    char *end = nullptr;
    errno = 0;
    value = strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= min && value <= max;
}

// "N/MS": N requests at once, one more every MS; "0" turns the limit off.
bool parse_rate(const std::string &text, Rate &rate) {
    size_t slash = text.find('/');
    long long burst = 0, refill = 0;
    // With no slash the range 0 to 0 lets nothing but zero through: "20" alone is refused, since
    // it names no refill time.
    if (slash == std::string::npos) {
        if (!parse_int(text.c_str(), 0, 0, burst)) {
            return false;
        }
        rate.burst = 0;
        return true;
    }
    // Both halves start at 1, so "0/500" is refused and turning a limit off has one spelling.
    // "20/3000" gives a burst of 20 and a refill of 3000 ms; the longest refill is a day. `rate`
    // is left as it was when either half fails.
    if (!parse_int(text.substr(0, slash).c_str(), 1, 1000000, burst) ||
        !parse_int(text.substr(slash + 1).c_str(), 1, 86400000, refill)) {
        return false;
    }
    rate.burst = static_cast<int>(burst);
    rate.refill_ms = refill;
    return true;
}

// The game's program beside this one, as the build and the package place it.
std::string game_beside_us() {
    char self[4096];
    // readlink writes no terminating NUL, so one byte of the buffer is held back for the one added
    // below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return "Zelvo";
    }
    self[n] = '\0';
    std::string dir(self);
    // The slash is kept, so a name can be appended directly: "/opt/board/zelvo-board" gives
    // "/opt/board/".
    dir = dir.substr(0, dir.rfind('/') + 1);
    for (const char *name : {"Zelvo", "zelvo"}) {
        std::string path = dir + name;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    // Neither name can be executed. The path is returned all the same, so that main's realpath
    // check can name it in its error if nothing is there and --game did not replace it.
    return dir + "Zelvo";
}

// Milliseconds since the epoch of the system clock. main hands the function itself to the config,
// not one reading of it.
int64_t wall_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char **argv) {
    // The command is told apart before any option is read. Its words have fixed places: program,
    // submit, URL, FILE, --name and NAME make the six that argc must count.
    if (argc >= 2 && strcmp(argv[1], "submit") == 0) {
        if (argc != 6 || strcmp(argv[4], "--name") != 0) {
            usage();
            return 2;
        }
        return submit_recording(argv[2], argv[3], argv[5]);
    }

    ServerOptions options;
    BoardConfig config;
    std::string data = "board-data";
    std::string database; // empty: the SQLite file in the data folder
    config.game = game_beside_us();
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; a pool still needs workers, so
    // 2 stands in.
    options.verifiers = cores > 0 ? static_cast<int>(cores) : 2;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Every option takes a value, so an option in last place, or a lone word such as --help,
        // ends in the usage text.
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        std::string value = argv[++i];
        long long number = 0;
        bool ok = true;
        if (option == "--listen") {
            // ADDRESS:PORT, an IPv6 address in brackets: [::1]:8080.
            size_t colon = value.rfind(':');
            // The last colon parts host from port, so "[::1]:8080" splits into "[::1]" and 8080.
            // Requiring colon > 0 keeps the host from being empty, which the call to front() below
            // relies on.
            ok = colon != std::string::npos && colon > 0 &&
                 parse_int(value.c_str() + colon + 1, 0, 65535, number);
            options.host = value.substr(0, colon);
            if (ok && options.host.front() == '[') {
                ok = options.host.size() > 2 && options.host.back() == ']';
                options.host = options.host.substr(1, options.host.size() - 2);
            } else if (options.host.find(':') != std::string::npos) {
                // A host with colons but no brackets is ambiguous: "::1:8080" could be an address
                // alone or an address and a port, so it is refused.
                ok = false;
            }
            options.port = static_cast<int>(number);
        } else if (option == "--trusted-proxy") {
            AddressRange range;
            ok = parse_range(value, range);
            // Repeating this option adds a range, where repeating another one replaces its earlier
            // value. A range that failed to parse is pushed too, but the check of `ok` below exits
            // before the list is used.
            options.trusted_proxies.push_back(range);
        } else if (option == "--data") {
            data = value;
        } else if (option == "--database") {
            // Just the scheme is checked here; the rest of the URL is left to
            // open_postgresql_storage, whose exceptions are caught further down.
            ok = value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0;
            database = value;
        } else if (option == "--game") {
            config.game = value;
        } else if (option == "--page") {
            options.page_dir = value;
        } else if (option == "--verifiers") {
            ok = parse_int(value.c_str(), 1, 256, number);
            options.verifiers = static_cast<int>(number);
        } else if (option == "--queue") {
            ok = parse_int(value.c_str(), 0, 10000, number);
            options.queue = static_cast<int>(number);
        } else if (option == "--seed-rate") {
            ok = parse_rate(value, config.seeds);
        } else if (option == "--submit-rate") {
            ok = parse_rate(value, config.submissions);
        } else if (option == "--verify-seconds") {
            ok = parse_int(value.c_str(), 1, 3600, number);
            config.verify_allowance_ms = number * 1000;
        } else if (option == "--verify-budget") {
            ok = parse_rate(value, config.verifying);
        } else if (option == "--verify-memory") {
            ok = parse_int(value.c_str(), 0, 1 << 20, number);
            config.limits.memory_mib = number;
        } else {
            ok = false;
        }
        // The branches above may already have stored a refused value, so this check must stay
        // inside the loop and leave the program.
        if (!ok) {
            // A database URL may hold a password: never echoed.
            fprintf(stderr, "zelvo-board: bad option %s %s\n", option.c_str(),
                    option == "--database" ? "(not a postgresql:// URL)" : value.c_str());
            usage();
            return 2;
        }
    }

    // A folder left by an earlier run is fine. mkdir makes the last part of the path alone, so its
    // parent must exist.
    if (mkdir(data.c_str(), 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "zelvo-board: cannot make %s: %s\n", data.c_str(), strerror(errno));
        return 1;
    }
    // Every path is made whole now: the verifier runs in a folder of its own,
    // where a path relative to where the board started means nothing.
    for (std::string *path : {&data, &config.game, &options.page_dir}) {
        // realpath fails on an empty string, so an empty path is passed over and stays empty.
        if (path->empty()) {
            continue;
        }
        // realpath needs the path to exist, which is why the data folder is made first. Given a
        // null buffer it allocates the result, which is freed below once copied.
        char *whole = realpath(path->c_str(), nullptr);
        if (whole == nullptr) {
            fprintf(stderr, "zelvo-board: cannot find %s: %s\n", path->c_str(), strerror(errno));
            return 1;
        }
        *path = whole;
        free(whole);
    }
    std::string verify_dir = data + "/verify";
    if (mkdir(verify_dir.c_str(), 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "zelvo-board: cannot make %s: %s\n", verify_dir.c_str(), strerror(errno));
        return 1;
    }
    std::string why;
    // An empty folder name is the sign of failure, and `why` then holds the reason.
    config.work_dir = claim_job_folder(verify_dir, why);
    if (config.work_dir.empty()) {
        fprintf(stderr, "zelvo-board: %s\n", why.c_str());
        return 1;
    }
    clear_stale_jobs(verify_dir);
    config.now_ms = wall_clock_ms;
    config.limits.processes = options.verifiers;

    // A board that cannot verify would refuse every game: it proves its
    // verifier on a recording it carries before it takes any.
    VerifierLimits proof_limits = config.limits;
    // Rounded up to whole seconds, so an allowance of 1500 ms becomes 2 and not 1. The wall time
    // is wider: 10 seconds plus three times the allowance, so 5000 ms of allowance gives 25000 ms.
    proof_limits.cpu_seconds = static_cast<int>((config.verify_allowance_ms + 999) / 1000);
    proof_limits.wall_ms = 10000 + 3 * config.verify_allowance_ms;
    // An empty answer means the proof passed. It runs before the storage is opened, so a board
    // that fails it leaves the database untouched.
    std::string unproven = prove_verifier(config.game, config.work_dir, proof_limits);
    if (!unproven.empty()) {
        fprintf(stderr, "zelvo-board: %s\n", unproven.c_str());
        return 1;
    }

    // Declared before the pool and the service, so it is destroyed after them; the service is
    // handed a reference to the storage and to the pool.
    std::unique_ptr<BoardStorage> storage;
    try {
        storage = database.empty() ? open_sqlite_storage(data + "/board.sqlite")
                                   : open_postgresql_storage(database);
    } catch (const std::exception &e) {
        fprintf(stderr, "zelvo-board: %s\n", e.what());
        return 1;
    }
    VerifierPool pool(options.verifiers, options.queue);
    BoardService service(config, *storage, pool);
    return serve(options, service);
}
