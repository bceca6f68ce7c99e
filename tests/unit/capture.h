// Runs an action and returns what it printed on standard output.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tandor::test {

template <typename Action>
std::string printed_by(Action &&action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

}  // namespace tandor::test
