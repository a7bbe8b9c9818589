// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one shape of a step that can fail: a value, or a Failure that says why in the user's words.
// Every such step returns a Result, so a caller can neither miss a failure nor mistake an empty
// text for success. Failures reach the user through the ErrorSink the front end injects.

#include <QString>

#include <utility>
#include <variant>

namespace wavelorn {

struct Failure {
    // Already translated: what the user reads.
    QString message;
    // Names the place in an error report; empty where the failure is shown but never reported.
    QString mark = {};
    // The file and the fault, for the report and the history, when the message does not hold them.
    QString detail = {};
};

template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only on success.
    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

    // Only on failure.
    const Failure& failure() const { return std::get<1>(m_state); }
    const QString& error() const { return failure().message; }

private:
    std::variant<T, Failure> m_state;
};

// A step that gives nothing back but may fail.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }

    // Only on failure.
    const Failure& failure() const { return m_failure; }
    const QString& error() const { return m_failure.message; }

private:
    Failure m_failure;
    bool m_failed = false;
};

using Status = Result<void>;

} // namespace wavelorn
