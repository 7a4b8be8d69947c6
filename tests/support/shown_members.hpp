// A table of property writes and what a window system must show after each, run row by row.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>

#include "forms/controls.hpp"

namespace testing_support {

struct ShownMember {
    const char* what;
    forms::Member member;
    std::function<void()> write;
    std::function<bool()> shown;
};

// Each row is not shown before its write and is shown after it; every member a window can show
// has a row. A form's Enabled and a timer's Interval show nothing.
inline void expect_each_member_shown(std::initializer_list<ShownMember> rows) {
    std::set<forms::Member> covered;
    for (const ShownMember& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(row.shown()) << "already shown before the write";
        row.write();
        EXPECT_TRUE(row.shown());
        covered.insert(row.member);
    }
    for (forms::Member m : forms::kEveryMember) {
        if (m == forms::Member::Enabled || m == forms::Member::Interval) continue;
        EXPECT_TRUE(covered.count(m)) << "no row for member " << static_cast<int>(m);
    }
}

}  // namespace testing_support
