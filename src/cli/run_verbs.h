// "videotools VERB …": the window's jobs from a terminal or a script. Every
// job is made by the pages' own builders and run by the same native
// commands; exit status 0 when every job succeeded, 1 when any did not, 2
// for a command line that could not be read.
#pragma once

#include <string>
#include <vector>

// words: the arguments after the program name. Returns the exit status.
int run_verbs(const std::vector<std::string>& words);
