#include <gtest/gtest.h>
#include "editor/ZARNLookAndFeel.h"
TEST (ZARNLookAndFeel, Placeholder) { ZARNLookAndFeel lf; EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &lf); }
