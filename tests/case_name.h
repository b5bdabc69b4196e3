// For a table of cases run as parameters: each case's test is named by the
// case's own name, so that a failure says which case it was.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct case_name {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& p) const {
        return p.param.name;
    }
};
