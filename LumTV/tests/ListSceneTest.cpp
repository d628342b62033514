/*
 * Shows at build time that ListScene.h compiles when included first.
 */
#include "ListScene.h"
#include <gtest/gtest.h>
TEST(ListScene, Placeholder) {}
