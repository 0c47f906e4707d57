// The verbs a person types: "videotools convert a.mp4 --to mkv" and the
// rest, read with CLI11 into one invocation.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "cli/texts.h"

struct Invocation {
    std::string verb;
    std::vector<std::string> files;  // as given; "-" stands for a list on standard input
    std::string files_from;          // a file listing more files, "-" for standard input
    unsigned jobs = 1;               // files worked on at once
    bool json = false;               // one JSON object per event on standard output
    // The verb's own values: convert {to}, merge {output, convert}, split
    // {every, mode}, cut {from, to, mode}, info {}; the changes of one video
    // {act, values} as the change page names them.
    nlohmann::json values = nlohmann::json::object();
};

// The invocation, or the exit status when reading the words ended it: 0
// after help was printed to out, 2 after a usage fault was explained on err.
std::variant<Invocation, int> read_invocation(const std::vector<std::string>& words,
                                              Language language, std::ostream& out,
                                              std::ostream& err);
