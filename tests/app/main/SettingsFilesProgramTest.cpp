// The settings the running program writes into its home folder, held against libxml2 (as
// another program or a user's editor reads them) after it entered each room and after each
// change of an option the options dialog edits; each written set reads back to the same files.
#include "app/options/AppOptions.h"
#include "app/options/OptForm.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/ToolServices.h"
#include "tests/app/main/ProgramWalk.h"
#include "tests/app/options/XmlCheck.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace settingsfilesprogramtest {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>; // path in the home folder -> bytes

Files XmlFiles() {
    Files Out;
    std::error_code e;
    const fs::path Home = std::getenv("HOME");
    for (fs::recursive_directory_iterator i(Home, e), End; !e && i != End; i.increment(e)) {
        if (i->is_regular_file() && i->path().extension() == ".xml") {
            Out[fs::relative(i->path(), Home).string()] = pelmtest::ReadFile(i->path().string());
        }
    }
    return Out;
}

// The shipped data as copied, before the program wrote anything.
Files Shipped;

void Prepare() {
    pelmtest::CopyShippedData();
    Shipped = XmlFiles();
}

class SettingsFiles : public pelmtest::MainProgram {
protected:
    // The settings written as the program writes them when it ends or a panel changes; every
    // XML file it wrote is well-formed, and reading the set back and writing it again gives the
    // same bytes. Checked names the files seen.
    void Check(const std::string &When) {
        SCOPED_TRACE(When);
        AppOpt.Write(true);
        const Files Written = XmlFiles();
        for (const auto &[Name, Text] : Written) {
            const auto s = Shipped.find(Name);
            if (s != Shipped.end() && s->second == Text) {
                continue;
            }
            Checked.insert(Name);
            EXPECT_EQ(optionstest::XmlError(Text), "") << Name;
        }
        AppOpt.Read();
        AppOpt.Write(true);
        const Files Again = XmlFiles();
        for (const auto &[Name, Text] : Written) {
            const auto a = Again.find(Name);
            EXPECT_TRUE(a != Again.end() && a->second == Text) << Name << " reads back as written";
        }
    }
    std::set<std::string> Checked;
};

TEST_F(SettingsFiles, WellFormedAfterEachRoomAndEachOptionChange) {
    Start(1024, 768, Prepare);
    ASSERT_TRUE(AppOptions::WasRead) << "the program read its settings";
    Check("start");
    const std::vector<std::string> Rooms = pelmtest::Rooms();
    ASSERT_GE(Rooms.size(), 5u) << "the rooms of the page tabs";
    for (int p = 0; p < int(Rooms.size()); p++) {
        cTool_Services::ChooseGlobalPage(p);
        App->Steps(3);
        Check("room " + Rooms[size_t(p)]);
    }
    cTool_Services::ChooseGlobalPage(0);
    App->Steps(2);

    // Each option the dialog shows, changed by one step (a flag turned, a count and a choice
    // one up, a value by a half), written, checked, and put back.
    OptForm Form;
    Form.RegisterMembers();
    xmlQuote AtStart;
    ASSERT_TRUE(Form.Save(AtStart, &Form));
    int Changed = 0;
    for (int i = 0; i < Form.GetAmountOfElements(); i++) {
        BaseClass *Kind = Form.GetElementClass(i);
        void *Value = Form.GetElementPtr(i, &Form);
        if (Kind == nullptr || Value == nullptr) {
            continue;
        }
        const std::string Type = Kind->GetClassName();
        xmlQuote Before;
        ASSERT_TRUE(Form.Save(Before, &Form));
        if (Type == "_bool") {
            *static_cast<bool *>(Value) = !*static_cast<bool *>(Value);
        } else if (Type == "CtrlISlider" || Type == "_int" || Type == "_index") {
            int &v = *static_cast<int *>(Value);
            v = v == 0 ? 1 : v - 1;
        } else if (Type == "CtrlFSlider" || Type == "_float") {
            *static_cast<float *>(Value) += 0.5f;
        } else {
            continue;
        }
        Changed++;
        Check(std::string("option ") + Form.GetElementID(i));
        ErrorPager Silent;
        Form.Load(Before, &Form, &Silent);
    }
    EXPECT_GT(Changed, 40) << "the options of the dialog were changed";
    // The settings are the process's: later programs here start from those of the start, with
    // what a read derives from them (the light, the navigation).
    ErrorPager Silent;
    Form.Load(AtStart, &Form, &Silent);
    AppOpt.Write(true);
    AppOpt.Read();
    EXPECT_GE(Checked.size(), 6u) << "the settings files were written";
}

} // namespace settingsfilesprogramtest
