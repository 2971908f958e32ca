// `cmake --install` puts the program, its desktop entry and its icon where a Linux desktop
// finds them, under any prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Copies the whole stream buffer into the string. A file that can't be opened gives an empty
// string instead of an error, so the searches for its text then fail.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(Install, PutsProgramDesktopEntryAndIconUnderThePrefix)
{
    // The process id keeps two runs at the same time out of each other's directory. Clearing it
    // first means that whatever is found below was put there by this install.
    const fs::path prefix = fs::temp_directory_path() / ("sd-install-" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    // The prefix is quoted so that a temporary path with spaces stays one argument.
    const std::string command = "cmake --install \"" SD_BINARY_DIR "\" --prefix \"" + prefix.string() + "\" >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const fs::path program = prefix / "bin" / "spectrum-display";
    const fs::path entry = prefix / "share" / "applications" / "spectrum-display.desktop";
    const fs::path icon = prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" / "spectrum-display.svg";
    EXPECT_TRUE(fs::exists(program));
    // The mask leaves just the owner's execute bit, so an installed file that can't be run fails
    // here.
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::exists(prefix / "bin" / "spectrum-render")) << "the renderer goes beside the program";
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_TRUE(fs::exists(icon));

    const std::string text = ReadFile(entry);
    EXPECT_NE(text.find("[Desktop Entry]"), std::string::npos);
    EXPECT_NE(text.find("Name=Spectrum Display"), std::string::npos);
    EXPECT_NE(text.find("Icon=spectrum-display"), std::string::npos);
    // Started in the home directory, with the program found under this prefix.
    EXPECT_NE(text.find("cd \\\\\"\\\\$HOME\\\\\""), std::string::npos) << text;
    // The closing quote is part of the search, so a longer path that merely begins with the
    // program's does not match.
    EXPECT_NE(text.find("exec " + program.string() + "\""), std::string::npos) << text;
    fs::remove_all(prefix);
}
