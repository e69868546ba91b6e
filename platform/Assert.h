#pragma once

#include <QString>
#include <stdexcept>

namespace qv {

// A programming error. Carries the exact assertion text; callers and tests
// match on what().
class AssertionFailure : public std::logic_error
{
public:
    explicit AssertionFailure(const QString& text) : std::logic_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

[[noreturn]] void raiseAssertion(const QString& text);
// "Invalid parameter not satisfying: <condition>"
[[noreturn]] void raiseInvalidParameter(const QString& condition);

} // namespace qv

#define QV_ASSERT_TEXT(cond, text)                                                                           \
    do {                                                                                                       \
        if (!(cond))                                                                                           \
            ::qv::raiseAssertion(text);                                                                        \
    } while (0)

// Raises "Invalid parameter not satisfying: <name>" unless cond holds.
#define QV_ASSERT_PARAM(cond, name)                                                                          \
    do {                                                                                                       \
        if (!(cond))                                                                                           \
            ::qv::raiseInvalidParameter(QStringLiteral(name));                                                 \
    } while (0)

// Raises "Must be on main thread" off the main thread.
#define QV_ASSERT_MAIN_THREAD() QV_ASSERT_TEXT(::qv::isMainThread(), QStringLiteral("Must be on main thread"))
