// An artist's sitting, from the start screen to a restart from the saved scene: the program
// and data folder as shipped, a fresh home, only clicks, drags and keys on a virtual X display.
// Each step prints one line: passed, failed with its reason, or waiting (what it still needs).
// Positions are window pixels of the 1280x1024 screen with the shipped layout.
#include "tests/xreal/XSession.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using xreal::Box;
using xreal::Shot;

// The start screen's window and, inside it, the row of tiles the hovered description shows.
const Box StartWindow{250, 360, 780, 320};
const Box TileRow{255, 462, 765, 190};
// The per-pixel painting description, and its row's sphere tile.
constexpr int PerPixelX = 637, PerPixelY = 430, SphereTileX = 925, SphereTileY = 554;
// The middle of the viewport, which the imported sphere fills.
const Box ModelArea{420, 300, 420, 380};
const Box DialogArea{360, 330, 560, 350};
constexpr int RestX = 60, RestY = 900;
// The save dialog's name field and its first button; the File menu and its last line.
constexpr int FieldX = 700, FieldY = 662, SaveX = 475, SaveY = 717;
constexpr int FileMenuX = 13, MenuY = 11, ExitX = 30, ExitY = 282;
const Box MenuArea{0, 20, 220, 280};

int Area(const Box &b) { return b.W * b.H; }

std::string Quote(const std::string &s) { return "'" + s + "'"; }

class XSitting : public ::testing::Test {
protected:
    xreal::Session X;
    std::string Logs;   // the log of every run so far
    Shot Imported;      // the sphere after the import
    Shot Painted;       // after both strokes and the redo

    // Runs the steps in order; a step answers "" when it passed, else why it failed. After a
    // failure the steps that build on it are not run.
    struct Step {
        const char *Name;
        std::function<std::string()> Run;
        const char *Waiting; // non-null: not written yet, what it waits for
    };
    int RunSteps(const std::vector<Step> &Steps) {
        int Failed = 0;
        bool Blocked = false;
        for (size_t i = 0; i < Steps.size(); i++) {
            const Step &s = Steps[i];
            std::string Line;
            if (s.Waiting != nullptr) {
                Line = std::string("waiting: ") + s.Waiting;
            } else if (Blocked) {
                Line = "not run: an earlier step failed";
            } else {
                const std::string Why = s.Run();
                Line = Why.empty() ? "passed" : "failed: " + Why;
                if (!Why.empty()) {
                    Failed++;
                    Blocked = true;
                }
            }
            std::printf("[sitting] step %zu, %s: %s\n", i + 1, s.Name, Line.c_str());
            std::fflush(stdout);
        }
        return Failed;
    }

    std::string Start() {
        if (!X.Start()) {
            return "the program did not start: " + X.Error();
        }
        const Shot Screen = X.Settled();
        // The start screen's tiles are pictures, not flat blocks.
        std::set<uint32_t> Colours;
        for (int y = TileRow.Y; y < TileRow.Y + TileRow.H; y += 3) {
            for (int x = TileRow.X; x < TileRow.X + TileRow.W; x += 3) {
                Colours.insert(Screen.At(x, y) & 0xF0F0F0);
            }
        }
        if (Colours.size() < 40) {
            return "the start screen shows no pictures: " + X.Keep(Screen, "start");
        }
        // The per-pixel description shows its row; its sphere imports the sample mesh, whose
        // options box Enter answers.
        X.MoveTo(PerPixelX, PerPixelY);
        const Shot Row = X.ChangedFrom(Screen, TileRow, 2000);
        if (Row.Empty()) {
            return "hovering the per-pixel description did not show its tiles: " + X.Keep(Screen, "start");
        }
        // Straight down into the row, which stays while the pointer is over it.
        X.MoveTo(SphereTileX, SphereTileY);
        const Shot Over = X.Settled();
        X.Click(SphereTileX, SphereTileY);
        X.MoveTo(RestX, RestY);
        const Shot Options = X.ChangedFrom(Over, DialogArea, 5000);
        if (Options.Empty()) {
            return "the sphere tile opened nothing: " + X.Keep(Over, "tile");
        }
        if (!X.Key("Return")) {
            return "no key";
        }
        Imported = X.ChangedFrom(Options, ModelArea, Area(ModelArea) / 4);
        if (Imported.Empty()) {
            return "the import box's Ok imported no sphere: " + X.Keep(Options, "import");
        }
        Imported = X.Settled();
        return "";
    }

    // A stroke across the sphere; the pixels it changed.
    std::vector<std::pair<int, int>> Stroke(int y) {
        const Shot Before = X.Settled();
        X.Drag(540, y, 740, y + 20);
        X.MoveTo(RestX, RestY);
        return xreal::DiffPixels(Before, X.Settled(), ModelArea);
    }

    std::string Paint() {
        const Shot Start = X.Settled();
        if (Stroke(440).size() < 300) {
            return "the first stroke painted nothing";
        }
        const Shot One = X.Settled();
        if (Stroke(560).size() < 300) {
            return "the second stroke painted nothing";
        }
        const Shot Two = X.Settled();
        const int Second = xreal::CountDiff(One, Two, ModelArea);
        if (!X.Key("ctrl+z")) {
            return "no key";
        }
        const Shot Undone = X.ChangedFrom(Two, ModelArea, Second / 2);
        if (Undone.Empty()) {
            return "Ctrl+Z took back nothing: " + X.Keep(Two, "two");
        }
        if (xreal::CountDiff(One, Undone, ModelArea) > Second / 10) {
            return "one Ctrl+Z did not give back the picture before the second stroke: " + X.Keep(One, "one") + " " +
                   X.Keep(Undone, "undone");
        }
        if (xreal::CountDiff(Start, Undone, ModelArea) < Second / 4) {
            return "Ctrl+Z took back the first stroke too";
        }
        if (!X.Key("ctrl+y")) {
            return "no key";
        }
        Painted = X.ChangedFrom(Undone, ModelArea, Second / 2);
        if (Painted.Empty() || xreal::CountDiff(Two, Painted, ModelArea) > Second / 10) {
            return "Ctrl+Y did not bring the second stroke back: " + X.Keep(Two, "two") + " " +
                   X.Keep(X.Settled(), "redone");
        }
        return "";
    }

    std::string SaveQuitAndReopen() {
        const std::string Scene = X.WriteFolder() + "/UserData/sitting.pmb";
        const Shot Before = X.Settled();
        X.Key("ctrl+s");
        const Shot Dialog = X.ChangedFrom(Before, DialogArea, 5000);
        if (Dialog.Empty()) {
            return "Ctrl+S opened no save dialog";
        }
        X.Click(FieldX, FieldY);
        if (!X.Type("sitting")) {
            return "the name field took no keys: " + X.Keep(Dialog, "dialog");
        }
        X.Click(SaveX, SaveY);
        if (!X.WaitFile(Scene)) {
            return "Save wrote no " + Scene;
        }
        X.MoveTo(RestX, RestY);
        const Shot Saved = X.ChangedFrom(Dialog, DialogArea, 5000);
        if (Saved.Empty()) {
            return "the save dialog stayed";
        }
        X.Click(FileMenuX, MenuY);
        const Shot Menu = X.ChangedFrom(Saved, MenuArea, 2000);
        if (Menu.Empty()) {
            return "the File menu did not open";
        }
        X.Click(ExitX, ExitY);
        const int Status = X.WaitExit();
        if (Status != 0) {
            return "File > Exit did not end the program (" + std::to_string(Status) + "): " + X.Keep(X.Screenshot(), "exit");
        }
        Logs += X.Log();
        // The scene by a path relative to the folder the program starts in.
        std::error_code e;
        const std::string Relative = std::filesystem::relative(Scene, std::filesystem::current_path(), e).string();
        if (e || Relative.empty() || Relative[0] == '/') {
            return "no relative path to " + Scene;
        }
        if (!X.Relaunch({Relative})) {
            return "the program did not start again: " + X.Error();
        }
        if (!X.WaitLog("sitting.pmb")) {
            return "the scene on the command line was not opened: " + X.Log();
        }
        X.MoveTo(RestX, RestY);
        Shot Again = X.ChangedFrom(X.Settled(), ModelArea, 1);
        Again = X.Settled();
        const int Off = xreal::CountDiff(Saved, Again, ModelArea, 12);
        if (Off > Area(ModelArea) / 50) {
            return std::to_string(Off) + " pixels of the sphere differ after the restart: " + X.Keep(Saved, "saved") +
                   " " + X.Keep(Again, "reopened");
        }
        return "";
    }

    std::string FilesAndLog() {
        Logs += X.Log();
        std::string Bad;
        std::error_code e;
        for (const auto &f : std::filesystem::recursive_directory_iterator(X.Home(), e)) {
            if (f.path().extension() == ".xml") {
                const std::string Out = pelmtest::CommandOutput("xmllint --noout " + Quote(f.path().string()) + " 2>&1");
                if (!Out.empty()) {
                    Bad += f.path().string() + ": " + Out.substr(0, 200) + "\n";
                }
            }
        }
        if (!Bad.empty()) {
            return "files that do not parse:\n" + Bad;
        }
        std::string Missing;
        for (size_t p = Logs.find("Can't load"); p != std::string::npos; p = Logs.find("Can't load", p + 1)) {
            Missing += Logs.substr(p, Logs.find('\n', p) - p) + "\n";
        }
        if (!Missing.empty()) {
            return "the log has:\n" + Missing;
        }
        // Every key the text manager was asked has an English text (the optional '@' keys and
        // the language files' own names aside).
        const std::string Texts = pelmtest::ReadFile(X.WriteFolder() + "/text.xml");
        const std::string English = pelmtest::ReadFile(pelmtest::SourceDir() + "/data/Languages/English.xml");
        std::set<std::string> Known;
        const std::regex Id("<ID>([^<]*)</ID>");
        for (auto i = std::sregex_iterator(English.begin(), English.end(), Id); i != std::sregex_iterator(); ++i) {
            Known.insert((*i)[1]);
        }
        std::string Raw;
        for (auto i = std::sregex_iterator(Texts.begin(), Texts.end(), Id); i != std::sregex_iterator(); ++i) {
            const std::string Key = (*i)[1];
            const bool LanguageName = Key.size() > 4 && Key.compare(Key.size() - 4, 4, ".XML") == 0;
            if (!Known.count(Key) && Key[0] != '@' && !LanguageName) {
                Raw += Key + " ";
            }
        }
        if (Texts.empty()) {
            return "no text.xml";
        }
        if (!Raw.empty()) {
            return "keys shown without an English text: " + Raw;
        }
        return "";
    }
};

TEST_F(XSitting, FromTheStartScreenToARestartFromTheSavedScene) {
    const std::vector<Step> Steps = {
        {"start screen and import", [&] { return Start(); }, nullptr},
        {"paint, undo and redo", [&] { return Paint(); }, nullptr},
        {"sculpt", nullptr, "a surface tool's stroke at a size that reaches the sample's vertices"},
        {"voxels", nullptr, "the voxel sphere, two brushes, Resample and the voxel tree"},
        {"retopology", nullptr, "a retopology mesh with quads added by hand"},
        {"UV", nullptr, "unwrapping and packing the retopology mesh"},
        {"bake", nullptr, "the baking issues (273, 278)"},
        {"export", nullptr, "the unified export (issue 272)"},
        {"save, quit and reopen", [&] { return SaveQuitAndReopen(); }, nullptr},
        {"files and log", [&] { return FilesAndLog(); }, nullptr},
    };
    EXPECT_EQ(RunSteps(Steps), 0);
}

} // namespace
