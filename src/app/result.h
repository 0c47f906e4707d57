// Outcomes that are either a value or a failure: a human-readable message and
// the kind of failure a caller acts on.
#pragma once

#include <string>
#include <utility>
#include <variant>

// What a caller may do about a failure; the message is for people only, never
// compared.
enum class FailureKind {
    failed,         // the work could not be done; the message says why
    cancelled,      // the work was stopped on request (a cancelled job, the program ending)
    missing,        // what was asked for does not exist (a file not found)
    disk_full,      // the disk (or the user's quota, or the largest file it takes) is full
    no_permission,  // a file may not be read, or its folder not written into
    unsupported,    // the target cannot hold what the source has, or no coder is at hand
    damaged,        // the input does not read as what it claims to be
    refused,        // the request was turned down before any work began
    check_failed,   // the work ran, and its result was refused by the check it must pass
};

// The kind's name as the command line and the page's payloads give it.
inline const char* kind_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::failed:
            return "failed";
        case FailureKind::cancelled:
            return "cancelled";
        case FailureKind::missing:
            return "missing";
        case FailureKind::disk_full:
            return "disk_full";
        case FailureKind::no_permission:
            return "no_permission";
        case FailureKind::unsupported:
            return "unsupported";
        case FailureKind::damaged:
            return "damaged";
        case FailureKind::refused:
            return "refused";
        case FailureKind::check_failed:
            return "check_failed";
    }
    return "failed";
}

// The message of a cancelled job, shown to the user and sent to the page.
inline const std::string kCancelledMessage = "已取消";

struct Failure {
    std::string message;
    std::string detail;  // what lies behind the message (a tool's own words), or empty
    FailureKind kind = FailureKind::failed;
};

inline Failure fail(std::string message, std::string detail = {}) {
    return Failure{std::move(message), std::move(detail)};
}

inline Failure fail_as(FailureKind kind, std::string message, std::string detail = {}) {
    return Failure{std::move(message), std::move(detail), kind};
}

// The failure of work that was stopped on request.
inline Failure fail_cancelled() {
    return Failure{kCancelledMessage, {}, FailureKind::cancelled};
}

// A new message (and detail) around an earlier failure; its kind stays, so a
// cancelled step still reads as cancelled wherever the failure ends up.
inline Failure fail(const Failure& behind, std::string message, std::string detail = {}) {
    return Failure{std::move(message), std::move(detail), behind.kind};
}

template <typename T>
class Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    // The failure whole (message, detail, kind); only for a failed result.
    const Failure& failure() const { return std::get<1>(state_); }
    // Whether this is a failure of the given kind; false for a success.
    bool failed_as(FailureKind kind) const { return !ok() && failure().kind == kind; }
    bool cancelled() const { return failed_as(FailureKind::cancelled); }

    // The failure's message; empty for a success.
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).message;
    }
    // What lies behind the failure's message; empty for a success or when
    // the message says it all.
    const std::string& detail() const {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).detail;
    }

  private:
    std::variant<T, Failure> state_;
};

// A new message around an earlier failed result, keeping its kind.
template <typename T>
Failure fail(const Result<T>& behind, std::string message, std::string detail = {}) {
    return fail(behind.failure(), std::move(message), std::move(detail));
}

// A result that carries no value.
struct Done {};
using Status = Result<Done>;
inline Status done() {
    return Done{};
}
