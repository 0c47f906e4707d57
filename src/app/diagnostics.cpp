/*
 * Prints diagnostic lines to two switchable streams, standard output and error by default. One
 * mutex guards both the printing and the switching.
 */
#include "app/diagnostics.h"

#include <iostream>
#include <mutex>

namespace {

std::mutex& lines_lock() {
    static std::mutex lock;
    return lock;
}

std::ostream* out_stream = &std::cout;
std::ostream* err_stream = &std::cerr;

// The pointer comes by reference so that it is read under the lock, after any switch.
void print_to(std::ostream* const& stream, const std::string& line) {
    std::lock_guard lock(lines_lock());
    *stream << line << std::endl;
}

}  // namespace

void print_out(const std::string& line) {
    print_to(out_stream, line);
}

void print_err(const std::string& line) {
    print_to(err_stream, line);
}

// Nested redirections must end in reverse order, since each restores what it found.
DiagnosticsTo::DiagnosticsTo(std::ostream& out, std::ostream& err) {
    std::lock_guard lock(lines_lock());
    saved_out_ = out_stream;
    saved_err_ = err_stream;
    out_stream = &out;
    err_stream = &err;
}

DiagnosticsTo::~DiagnosticsTo() {
    std::lock_guard lock(lines_lock());
    out_stream = saved_out_;
    err_stream = saved_err_;
}
