// Runs test code with the permissions of an ordinary user, so that file modes count for a
// suite that runs as root.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

inline void AsOrdinaryUser(const std::function<void()>& body)
{
    constexpr uid_t Nobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::seteuid(Nobody), 0);
    }
    body();
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
}
