// The real zelvo-board as a child process on a free loopback port, its
// database opened beside it the way an administrator would, and an HTTP
// client for it.
#ifndef ZELVO_TESTS_BOARD_SERVER_H
#define ZELVO_TESTS_BOARD_SERVER_H

#include <httplib.h>
#include <pqxx/pqxx>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BoardServer {
public:
    // Starts zelvo-board with its data in `data_dir`, verifying with `game`,
    // and with `extra` options; waits until it listens.
    BoardServer(const std::string &data_dir, const std::string &game,
                const std::vector<std::string> &extra = {});
    ~BoardServer();
    BoardServer(const BoardServer &) = delete;
    BoardServer &operator=(const BoardServer &) = delete;

    bool listening() const { return port_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The game it verifies with, as it was given to it.
    const std::string &game() const { return game_; }
    httplib::Client client() const;

    // SIGTERM, then the exit status (or 128 + the signal that ended it).
    int stop();
    // SIGKILL, as a crash or an administrator would.
    void kill_hard();
    // Everything it wrote on standard error so far.
    std::string log() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string log_path_;
    std::string game_;
    std::string game_copy_dir_; // see reachable_game
};

// The PostgreSQL database that the board whose data folder is `data_dir`
// keeps its entries in, made empty on first use; "" when the tests run on
// SQLite. The tests run on PostgreSQL when ZELVO_TEST_POSTGRESQL names the
// folder where tests/board/pg_cluster.py started a cluster.
std::string postgresql_for(const std::string &data_dir);

// The board's database, opened by the test alongside the server: the SQLite
// file at `path` (DATA/board.sqlite), or DATA's PostgreSQL database.
class BoardDatabase {
public:
    explicit BoardDatabase(const std::string &path);
    ~BoardDatabase();
    BoardDatabase(const BoardDatabase &) = delete;
    BoardDatabase &operator=(const BoardDatabase &) = delete;

    // One number from a query (0 when it gives no row).
    int64_t number(const std::string &sql);
    std::string text(const std::string &sql);
    void exec(const std::string &sql);
    // Enters `seed` as issued `age_ms` ago, as GET /api/seed would have.
    void issue_seed(uint32_t seed, int64_t age_ms);
    // "ok", or what the database's own check found wrong in its tables and indexes.
    std::string integrity();
    // Sets the schema version the database says it has.
    void set_schema_version(int version);
    bool postgresql() const { return pg_ != nullptr; }

private:
    struct sqlite3 *db_ = nullptr;
    std::unique_ptr<pqxx::connection> pg_;
};

// A board under test in a fresh folder of its own, verifying with the real
// game, with `extra` options.
struct TestBoard {
    std::string dir;
    std::string data; // its data folder
    BoardServer server;
    explicit TestBoard(const std::vector<std::string> &extra = {});
    BoardDatabase database() const { return BoardDatabase(data + "/board.sqlite"); }
};

int64_t wall_ms();

// A board run by root verifies as nobody, who may not reach a build inside a
// private home folder: then `game` is copied into a fresh folder `copy_dir`
// that everyone can run it from, and the copy's path returned.
std::string reachable_game(const std::string &game, std::string &copy_dir);
// The same path, relative to the working folder: "../" up to the root, then
// the whole path. For a board started the way ./dev starts it.
std::string relative_path(const std::string &whole);
// Removes a folder that reachable_game made, with the copy in it.
void remove_copy(const std::string &copy_dir);

// A form-valid recording of `seed` whose clock runs `span_ms`; it does not
// replay, so only what the board checks before replaying can accept it.
std::string hand_made_recording(uint32_t seed, uint32_t span_ms);

// The same in the compact form, as --record writes it.
std::string hand_made_compact(uint32_t seed, uint32_t span_ms);

// A JSON body {"name": NAME, "recording": TEXT}: a compact recording in base64.
std::string submission(const std::string &name, const std::string &recording);

#endif
