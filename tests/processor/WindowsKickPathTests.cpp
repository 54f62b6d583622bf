#include <gtest/gtest.h>

#include "input/KickFileChecks.h"

namespace
{
struct PathCase
{
    const char* path;
    bool accepted;
};

// The Windows build's rules on the text of a kick path, checked on every system.
TEST (WindowsKickPathForm, AcceptsDriveAbsoluteAndUncPathsOnly)
{
    const PathCase cases[] = {
        { R"(C:\kicks\deep.wav)", true },
        { R"(c:/kicks/deep.wav)", true },
        { R"(D:\deep.wav)", true },
        { R"(\\server\share\kicks\deep.wav)", true },
        { R"(//server/share/deep.wav)", true },
        { R"(C:\kicks\console.wav)", true },  // only the exact device names are devices
        { R"(C:\kicks\com10.wav)", true },
        { R"(C:\kicks\nul-kick.wav)", true },
        { R"(C:\CONTROL\deep.wav)", true },
        { R"(C:kick.wav)", false },           // drive-relative: that drive's current folder
        { R"(C:)", false },
        { R"(kick.wav)", false },
        { R"(kicks\deep.wav)", false },
        { R"(.\deep.wav)", false },
        { R"(\kicks\deep.wav)", false },      // rooted on the current drive
        { "", false },
        { R"(\\server)", false },             // UNC without a share
        { R"(\\server\)", false },
        { R"(\\.\pipe\x)", false },           // the device namespace
        { R"(//./pipe/x)", false },
        { R"(\\.\C:\kicks\deep.wav)", false },
        { R"(\\?\C:\kicks\deep.wav)", false }, // the raw namespace
        { R"(\\?\GLOBALROOT\Device\Null)", false },
        { "CON", false },
        { R"(C:\kicks\CON)", false },
        { R"(C:\kicks\con.wav)", false },
        { R"(C:\kicks\Con .wav)", false },
        { R"(C:\NUL)", false },
        { R"(C:\kicks\aux.flac)", false },
        { R"(C:\kicks\PRN\deep.wav)", false },
        { R"(C:\kicks\COM1.wav)", false },
        { R"(C:\kicks\lpt9)", false },
        { R"(C:\kicks\CONOUT$)", false },
        { R"(\\server\share\aux.wav)", false },
        { "C:\\kicks\\COM\xc2\xb9.wav", false }, // superscript one
        { R"(C:\kicks\deep.wav:hidden)", false }, // a stream of the file
        { R"(C:\kicks\a|b.wav)", false },
        { R"(C:\kicks\a?.wav)", false },
        { "C:\\kicks\\a\tb.wav", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isWindowsKickPathForm (juce::String::fromUTF8 (c.path)), c.accepted) << c.path;
}
} // namespace
