// The recorder and the verifier, run as processes.
#include "tests/board/games.h"

#include "tests/support/process.h"

#include <nlohmann/json.hpp>

std::string record_compact_game(uint32_t seed, const char *plan,
                                const std::vector<std::string> &extra) {
    std::string dir = directory_with_artwork("game");
    std::string file = dir + "/game.rep";
    std::vector<std::string> argv = {ZELVO_RECORDER, "--seed", std::to_string(seed), "--out", file,
                                     "--plan",       plan};
    // The extra options go last, after the fixed ones, and reach the recorder as separate
    // arguments without a shell command line to quote.
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Two hours of play take the recorder a few seconds, more under the sanitizers.
    ProcessResult made = run_process(argv, dir, {"SDL_VIDEODRIVER=dummy"}, -1, 300);
    if (made.status != 0) {
        fprintf(stderr, "recorder failed (%d): %s\n", made.status, made.err.c_str());
        return "";
    }
    return read_file(file);
}

std::string record_game(uint32_t seed, const char *plan) {
    std::string dir = make_temp_dir("text");
    // If the recorder failed, this writes an empty file, and the conversion below is still run on
    // it.
    write_file(dir + "/game.rep", record_compact_game(seed, plan));
    ProcessResult made =
        run_process({ZELVO_BINARY, "--convert", dir + "/game.rep", dir + "/game.txt"}, dir, {});
    if (made.status != 0) {
        fprintf(stderr, "conversion failed (%d): %s\n", made.status, made.err.c_str());
        return "";
    }
    return read_file(dir + "/game.txt");
}

VerifierAnswer verify_directly(const std::string &recording) {
    std::string dir = make_temp_dir("verify");
    write_file(dir + "/game.rep", recording);
    ProcessResult run = run_process({ZELVO_BINARY, "--verify", dir + "/game.rep"}, dir,
                                    {"SDL_VIDEODRIVER=dummy"}, -1, 60);
    VerifierAnswer answer;
    // Only the first line of the output is read; without a line break, find gives npos and substr
    // takes it all. The last argument turns exceptions off, so output that isn't JSON becomes a
    // discarded value. That is no object, and the caller gets the default answer: an empty
    // verdict, 0 games, and -1 for score and tabs.
    nlohmann::json line =
        nlohmann::json::parse(run.out.substr(0, run.out.find('\n')), nullptr, false);
    if (!line.is_object()) {
        return answer;
    }
    answer.verdict = line.value("verdict", "");
    if (line.contains("games") && line["games"].is_array() && !line["games"].empty()) {
        answer.games = static_cast<int64_t>(line["games"].size());
        answer.ended = line["games"][0].value("ended", "");
        // The type of the default decides the type that value() returns, so int64_t{-1} keeps a
        // large score whole where a plain -1 would make it an int.
        answer.score = line["games"][0].value("score", int64_t{-1});
        answer.tabs = line["games"][0].value("tabs", int64_t{-1});
    }
    return answer;
}
