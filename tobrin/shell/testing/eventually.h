// Waiting in GoogleTest tests of the desktop program: the event loop runs until a
// condition holds, or the test fails. (Qt Test's QTRY_ macros only return from the
// test when they time out: outside a Qt Test run no one counts that as a failure.)
#pragma once

#include <gtest/gtest.h>

#include <QTest>

// Runs the event loop until `condition` holds, at most `timeout_ms`.
#define ASSERT_EVENTUALLY(condition, timeout_ms)                                               \
    ASSERT_TRUE(::QTest::qWaitFor([&] { return static_cast<bool>(condition); }, (timeout_ms))) \
        << "still not true after " << (timeout_ms) << " ms: " #condition

// Runs the event loop until `actual` equals `expected`, at most `timeout_ms`.
#define ASSERT_EVENTUALLY_EQ(actual, expected, timeout_ms)                            \
    do {                                                                              \
        static_cast<void>(                                                            \
            ::QTest::qWaitFor([&] { return (actual) == (expected); }, (timeout_ms))); \
        ASSERT_EQ(actual, expected) << "after " << (timeout_ms) << " ms";             \
    } while (false)
