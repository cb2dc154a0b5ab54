// Starting and stopping the board under test, and reading its database.
#include "tests/board/board_server.h"

#include "board/checks.h"
#include "format/compact_recording.h"
#include "format/compact_stream.h"

#include "tests/support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

// Runs the board program as a child process for tests and opens its database from the test's side.
// The BoardServer constructor makes the game reachable, settles the database, forks, and learns
// the port from the child's first line of output; stop and kill_hard end the child and reap it.
// BoardServer and BoardDatabase both ask postgresql_for, which derives the database name from the
// data folder, so both reach the same entries. The last helpers build recordings and request
// bodies to submit.
void remove_copy(const std::string &dir_path) {
    if (dir_path.empty()) {
        return;
    }
    // The img folder goes first, because rmdir removes only empty folders. The entries "." and
    // ".." are passed to unlink too, which fails on them without effect.
    for (const std::string &folder : {dir_path + "/img", dir_path}) {
        if (DIR *dir = opendir(folder.c_str())) {
            while (struct dirent *entry = readdir(dir)) {
                unlink((folder + "/" + entry->d_name).c_str());
            }
            closedir(dir);
        }
        rmdir(folder.c_str());
    }
}

// This reads the system clock, not a steady one, because issue_seed stores the value in a database
// shared with another process, and a steady clock's zero point means nothing there.
int64_t wall_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string reachable_game(const std::string &game, std::string &copy_dir) {
    // For other users copy_dir keeps the value it came with; in BoardServer that is empty, so
    // remove_copy later does nothing.
    if (geteuid() != 0) {
        return game;
    }
    // mkdtemp overwrites the X's in place, so this must be a writable array. It creates the folder
    // with mode 0700, which the chmod then opens to other users.
    char dir[] = "/tmp/zelvo-verifier-XXXXXX";
    if (mkdtemp(dir) == nullptr || chmod(dir, 0755) != 0) {
        return game;
    }
    copy_dir = dir;
    // Keeps what follows the last slash. Without a slash, rfind gives npos, adding 1 wraps to 0,
    // and the whole name is kept.
    std::string copy = copy_dir + "/" + game.substr(game.rfind('/') + 1);
    write_file(copy, read_file(game));
    // Unlike a mode given when a file is created, chmod is not narrowed by the umask.
    chmod(copy.c_str(), 0755);
    // The verifier finds its artwork beside its program.
    std::string art = copy_dir + "/img";
    mkdir(art.c_str(), 0755);
    if (DIR *source = opendir(ZELVO_SOURCE_DIR "/img")) {
        while (struct dirent *entry = readdir(source)) {
            if (entry->d_name[0] != '.') {
                std::string name = std::string("/") + entry->d_name;
                write_file(art + name, read_file(ZELVO_SOURCE_DIR "/img" + name));
                chmod((art + name).c_str(), 0644);
            }
        }
        closedir(source);
    }
    return copy;
}

std::string relative_path(const std::string &whole) {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) {
        return whole;
    }
    std::string up;
    for (const char *p = here; *p != '\0'; ++p) {
        // One "../" for each folder in the working path: "/home/ann" gives two, while "/" gives
        // none because nothing follows its slash.
        up += *p == '/' && p[1] != '\0' ? "../" : "";
    }
    // The path must be absolute, since its first character is dropped as the leading slash. From
    // "/home/ann", "/opt/game" becomes "../../opt/game".
    return up + whole.substr(1);
}

BoardServer::BoardServer(const std::string &data_dir, const std::string &game,
                         const std::vector<std::string> &extra) {
    log_path_ = data_dir + ".log";
    // A relative path is given as it is: the test made it reachable.
    game_ = game[0] == '/' ? reachable_game(game, game_copy_dir_) : game;
    // Port 0 lets the system pick a free port, so the number has to be read back from the child
    // below.
    std::vector<std::string> args = {ZELVO_BOARD_BINARY, "--listen", "127.0.0.1:0", "--data",
                                     data_dir,           "--game",   game_};
#ifdef ZELVO_BOARD_NO_MEMORY_LIMIT
    // A sanitized game reserves far more address space than any limit allows.
    args.insert(args.end(), {"--verify-memory", "0"});
#endif
    // This must come before fork: postgresql_for sets PGPASSFILE in this process, and the child
    // inherits it through execv.
    std::string database = postgresql_for(data_dir);
    if (!database.empty()) {
        args.insert(args.end(), {"--database", database});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    // On failure pid_ stays -1 and port_ stays 0, so listening() is false and stop, kill_hard and
    // the destructor signal nobody.
    if (pipe(out) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // Appending keeps the earlier output when a board is started again on the same folder.
        int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out[1], 1);
        dup2(log, 2);
        close(out[0]);
        // These pointers borrow the characters held in args, which must stay unchanged until execv
        // has read them.
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and the stdio buffers copied
        // from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // Without this the parent would itself hold the pipe open, and the loop below would wait
    // forever if the child died before finishing a line.
    close(out[1]);
    // Its first line names the port it took.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(out[0]);
    size_t colon = line.rfind(':');
    if (line.rfind("listening on http://", 0) == 0 && colon != std::string::npos) {
        port_ = atoi(line.c_str() + colon + 1);
    }
}

// Members are initialised in the order the struct declares them, so dir and data are ready when
// server uses data.
TestBoard::TestBoard(const std::vector<std::string> &extra)
    : dir(make_temp_dir("board")), data(dir + "/data"), server(data, ZELVO_BINARY, extra) {}

BoardServer::~BoardServer() {
    if (pid_ > 0) {
        kill_hard();
    }
    remove_copy(game_copy_dir_);
}

httplib::Client BoardServer::client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(60, 0);
    return client;
}

int BoardServer::stop() {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Forgetting the id keeps a later stop or the destructor from signalling a process that has
    // since been given the same number.
    pid_ = -1;
    // A normal exit with 0 gives 0; death by SIGTERM, signal 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void BoardServer::kill_hard() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string BoardServer::log() const {
    return read_file(log_path_);
}

namespace {

// The first line of a file in the cluster's info folder.
std::string cluster_info(const std::string &name) {
    // The variable must be set, since a string cannot be built from null; postgresql_for checks it
    // before calling here.
    std::string text = read_file(std::string(getenv("ZELVO_TEST_POSTGRESQL")) + "/" + name);
    return text.substr(0, text.find('\n'));
}

// The cluster's URL with another database's name.
std::string with_database(const std::string &name) {
    std::string url = cluster_info("url");
    // Everything up to the last slash is kept, so the cluster's URL must end in its database name.
    return url.substr(0, url.rfind('/') + 1) + name;
}

} // namespace

std::string postgresql_for(const std::string &data_dir) {
    if (getenv("ZELVO_TEST_POSTGRESQL") == nullptr) {
        return "";
    }
    // The board and the test find the password where libpq looks for it.
    setenv("PGPASSFILE", cluster_info("passfile").c_str(), 1);
    // One database per data folder, so each board under test starts empty,
    // and a board started again on the same folder finds its entries.
    uint64_t hash = 0xcbf29ce484222325ull;
    // This is the 64-bit FNV-1a hash; the unsigned product wraps by design. Reading unsigned char
    // keeps bytes above 127 from being sign-extended.
    for (unsigned char c : data_dir) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    char name[32];
    // The name takes 22 characters and a terminator. It holds only lower-case letters, digits and
    // an underscore, so it can stand unquoted in CREATE DATABASE, which takes no parameters.
    snprintf(name, sizeof name, "board_%016llx", static_cast<unsigned long long>(hash));
    pqxx::connection admin(cluster_info("url"));
    // PostgreSQL refuses CREATE DATABASE inside a transaction block.
    pqxx::nontransaction tx(admin);
    if (tx.exec_params("SELECT 1 FROM pg_database WHERE datname = $1", std::string(name)).empty()) {
        tx.exec(std::string("CREATE DATABASE ") + name);
    }
    return with_database(name);
}

BoardDatabase::BoardDatabase(const std::string &path) {
    // The folder must be spelled exactly as the board was given it, because another spelling
    // hashes to another database.
    std::string database = postgresql_for(path.substr(0, path.rfind('/')));
    if (!database.empty()) {
        pg_ = std::make_unique<pqxx::connection>(database);
        return;
    }
    // Without the CREATE flag a missing file is an error instead of a new, empty database.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path);
    }
    // The board may hold a lock at the same moment, so statements wait up to ten seconds before
    // failing as busy.
    sqlite3_busy_timeout(db_, 10000);
}

BoardDatabase::~BoardDatabase() {
    if (db_ != nullptr) {
        sqlite3_close(db_);
    }
}

int64_t BoardDatabase::number(const std::string &sql) {
    if (pg_) {
        pqxx::nontransaction tx(*pg_);
        pqxx::result rows = tx.exec(sql);
        // MAX over an empty table gives a row holding NULL, which as() would reject. SQLite's
        // column call turns NULL into 0 by itself, so both databases agree.
        return rows.empty() || rows[0][0].is_null() ? 0 : rows[0][0].as<int64_t>();
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
    int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return value;
}

std::string BoardDatabase::text(const std::string &sql) {
    if (pg_) {
        pqxx::nontransaction tx(*pg_);
        pqxx::result rows = tx.exec(sql);
        return rows.empty() || rows[0][0].is_null() ? "" : rows[0][0].as<std::string>();
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
        // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied
        // first.
        value = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return value;
}

void BoardDatabase::exec(const std::string &sql) {
    if (pg_) {
        // Each statement commits by itself, so the board sees it at once. With no entries MAX is
        // NULL, which GREATEST ignores, leaving 1 for setval.
        pqxx::nontransaction tx(*pg_);
        tx.exec(sql);
        // A test that enters rows with their ids moves the board's own
        // numbering past them, as SQLite's INTEGER PRIMARY KEY does by itself.
        tx.exec("SELECT setval('entries_id_seq', GREATEST((SELECT MAX(id) FROM entries), 1))");
        return;
    }
    char *error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

void BoardDatabase::issue_seed(uint32_t seed, int64_t age_ms) {
    exec("INSERT INTO seeds (seed, issued_ms) VALUES (" + std::to_string(seed) + ", " +
         std::to_string(wall_ms() - age_ms) + ")");
}

std::string BoardDatabase::integrity() {
    if (!pg_) {
        return text("PRAGMA integrity_check");
    }
    // amcheck walks every B-tree of the board's tables and throws at the
    // first page or entry that is not as it should be.
    try {
        pqxx::nontransaction tx(*pg_);
        tx.exec("CREATE EXTENSION IF NOT EXISTS amcheck");
        // The second argument also checks that each table row has its index entry.
        tx.exec("SELECT bt_index_check(c.oid, true) FROM pg_index i"
                " JOIN pg_class c ON c.oid = i.indexrelid"
                " JOIN pg_namespace n ON n.oid = c.relnamespace"
                " WHERE n.nspname = 'public'");
        // The same word SQLite's integrity_check gives, so a test can compare one string on either
        // database.
        return "ok";
    } catch (const std::exception &e) {
        return e.what();
    }
}

void BoardDatabase::set_schema_version(int version) {
    if (pg_) {
        exec("UPDATE schema_version SET version = " + std::to_string(version));
    } else {
        exec("PRAGMA user_version = " + std::to_string(version));
    }
}

std::string hand_made_recording(uint32_t seed, uint32_t span_ms) {
    // The two t lines lie span_ms apart: 5000 gives 20 and 5020. The sum is 32-bit and wraps for
    // spans above 4294967275.
    return "zelvo replay 1\nseed " + std::to_string(seed) + "\nc 0 1797323181\nt 1 20\nt 2 " +
           std::to_string(20 + span_ms) + "\nend 2 0000000000000000\n";
}

std::string hand_made_compact(uint32_t seed, uint32_t span_ms) {
    const unsigned char table[COMPACT_TABLE_BYTES] = {};
    std::string content = CompactEncoder::head(seed, table);
    CompactEncoder codes;
    CompactItem item;
    item.kind = CompactItem::TIME;
    item.value = 1797323181;
    codes.add(item, content);
    item.kind = CompactItem::TICKS;
    for (uint32_t frame : {1u, 2u}) {
        item.frame = frame;
        item.value = frame == 1 ? 20 : 20 + span_ms;
        codes.add(item, content);
    }
    // The item still carries frame 2 from the loop, matching "end 2" in the text form.
    item.kind = CompactItem::END;
    item.value = 0;
    codes.add(item, content);
    std::string file = COMPACT_MAGIC;
    CompactDeflate stream;
    stream.put(content, file, true);
    return file;
}

std::string submission(const std::string &name, const std::string &recording) {
    // dump escapes quotes and line breaks, but throws if the name is not valid UTF-8.
    return nlohmann::json{{"name", name}, {"recording", recording_field(recording)}}.dump();
}
