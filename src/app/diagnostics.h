// The lines the program prints besides its log: "config:" with a path,
// "ffmpeg:" with the tool, "运行成功：" and the like on standard output,
// failures to start on standard error.
#pragma once

#include <ostream>
#include <string>

// Writes one whole line; lines of different threads never mix.
void print_out(const std::string& line);
void print_err(const std::string& line);

// While alive, the lines go to the given streams instead: the command-line
// mode keeps standard output for its events and reply, tests read them.
class DiagnosticsTo {
  public:
    DiagnosticsTo(std::ostream& out, std::ostream& err);
    ~DiagnosticsTo();
    DiagnosticsTo(const DiagnosticsTo&) = delete;
    DiagnosticsTo& operator=(const DiagnosticsTo&) = delete;

  private:
    std::ostream* saved_out_;
    std::ostream* saved_err_;
};
