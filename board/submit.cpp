// The desktop's way onto the board: one POST of the recording, and the
// board's answer printed in words.
#include "board/submit.h"

#include "board/checks.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

int submit_recording(const std::string &url, const std::string &file, const std::string &name) {
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0) {
        fprintf(stderr, "zelvo-board submit: the address must start with http://\n");
        return 2;
    }
    std::string host_port = url.substr(scheme.size());
    host_port = host_port.substr(0, host_port.find('/'));
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fprintf(stderr, "zelvo-board submit: cannot read %s\n", file.c_str());
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().size() > MAX_BODY_BYTES) {
        fprintf(stderr, "zelvo-board submit: %s is larger than a board takes\n", file.c_str());
        return 2;
    }

    httplib::Client client(scheme + host_port);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(120, 0);
    nlohmann::json body = {{"name", name}, {"recording", recording_field(text.str())}};
    // A recording is ASCII (a compact one in base64), but a name may not be
    // valid UTF-8; the board judges it, so it is sent as it is.
    std::string payload = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    httplib::Result result = client.Post("/api/games", payload, "application/json");
    if (!result) {
        fprintf(stderr, "zelvo-board submit: no answer from %s: %s\n", url.c_str(),
                httplib::to_string(result.error()).c_str());
        return 1;
    }
    nlohmann::json answer = nlohmann::json::parse(result->body, nullptr, false);
    if (result->status == 201 && answer.is_object() && answer.contains("rank")) {
        printf("accepted: score %s, tabs %s, rank %s, entry %s\n", answer["score"].dump().c_str(),
               answer["tabs"].dump().c_str(), answer["rank"].dump().c_str(),
               answer["id"].dump().c_str());
        return 0;
    }
    std::string why = answer.is_object() && answer.contains("error") && answer["error"].is_string()
                          ? answer["error"].get<std::string>()
                          : "no reason given";
    printf("refused (%d): %s\n", result->status, why.c_str());
    return 1;
}
