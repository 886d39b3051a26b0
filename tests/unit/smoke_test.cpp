#include <gtest/gtest.h>

#include "shell/types.hpp"

TEST(Types, RgbaCompares) { EXPECT_EQ((shell::Rgba{1, 2, 3, 4}), (shell::Rgba{1, 2, 3, 4})); }
