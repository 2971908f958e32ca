// The key table: the README's tables and the help box (F1, ?) say the same, row for row,
// and --help prints it (file_window_test).
#include <gtest/gtest.h>
#include <SDL.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "main/MainForm.h"
#include "shell/KeyHelp.h"
#include "support/TestSupport.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

std::string Trimmed(std::string text)
{
    std::string kept;
    for (char c : text)
        if (c != '`')
            kept += c;
    const std::size_t first = kept.find_first_not_of(' ');
    const std::size_t last = kept.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : kept.substr(first, last - first + 1);
}

// The rows of the README's table under the header line `header`, code marks removed.
Rows ReadmeTable(const std::string& header)
{
    std::ifstream readme(SD_SOURCE_DIR "/README.md");
    Rows rows;
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == header) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("| ---", 0) == 0)
            continue;
        if (line.empty() || line[0] != '|')
            break;
        const std::size_t middle = line.find(" | ");
        rows.emplace_back(Trimmed(line.substr(1, middle - 1)), Trimmed(line.substr(middle + 3, line.size() - middle - 4)));
    }
    return rows;
}

Rows TableRows(std::span<const KeyHelpRow> table)
{
    Rows rows;
    for (const KeyHelpRow& row : table)
        rows.emplace_back(row.Keys, row.Action);
    return rows;
}

TEST(KeyHelp, TheReadmeTablesAndTheKeyTableAreTheSame)
{
    const Rows main = ReadmeTable("| In the main window | What it does |");
    const Rows resonator = ReadmeTable("| In the resonator window | What it does |");
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(resonator.empty());
    EXPECT_EQ(main, TableRows(MainWindowKeys()));
    EXPECT_EQ(resonator, TableRows(ResonatorWindowKeys()));
}

// F1 and ? (Shift and the / key) open one box holding every row of the README's tables.
TEST(KeyHelp, FOneAndQuestionMarkShowEveryKeyOfTheReadme)
{
    Rows rows = ReadmeTable("| In the main window | What it does |");
    const Rows resonator = ReadmeTable("| In the resonator window | What it does |");
    rows.insert(rows.end(), resonator.begin(), resonator.end());
    StartProgram();
    for (const auto& [key, mod] : { std::pair<int, int> { SDLK_F1, 0 }, std::pair<int, int> { SDLK_SLASH, KMOD_LSHIFT } }) {
        BoxRecorder boxes;
        SendKey(*MainForm, key, static_cast<uint16_t>(mod));
        ASSERT_EQ(boxes.Boxes.size(), 1u) << SDL_GetKeyName(key);
        EXPECT_FALSE(boxes.Boxes[0].IsError);
        for (const auto& [keys, action] : rows)
            EXPECT_NE(boxes.Boxes[0].Text.find("  " + keys + " - " + action + "\n"), std::string::npos) << keys;
    }
    StopProgram();
}

}  // namespace
