// Outcomes that are either a value or a human-readable failure message.
#pragma once

#include <string>
#include <utility>
#include <variant>

struct Failure {
    std::string message;
    std::string detail;  // what lies behind the message (a tool's own words), or empty
};

inline Failure fail(std::string message, std::string detail = {}) {
    return Failure{std::move(message), std::move(detail)};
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

// A result that carries no value.
struct Done {};
using Status = Result<Done>;
inline Status done() {
    return Done{};
}
