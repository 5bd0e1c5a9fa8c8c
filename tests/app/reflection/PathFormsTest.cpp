/*
 * Tests for the helpers that rewrite a path string in place: cutting it to a file name, dropping
 * the extension, and switching between the full form and the form relative to the default source
 * folder. The extension getter is the exception, as it returns its upper-case result and takes a
 * plain text.
 */
#include "app/reflection/PathForms.h"

#include "app/reflection/MemberTypes.h"
#include "comms/core/cIO.h"

#include <gtest/gtest.h>

#include <string>

TEST(PathForms, FileNameAndExtensions) {
    const struct {
        const char *Path, *FileName, *BigExt, *WithoutExt;
    } Rows[] = {
        {"maps/disp.tif", "disp.tif", ".TIF", "maps/disp"},
        {"archive.tar.gz", "archive.gz", ".GZ", "archive.tar"}, // the middle part is lost
        {"maps/stone", "stone.", ".", "maps/stone"},             // no extension: a lone dot
        {"C:\\tex\\Wood.Png", "Wood.Png", ".PNG", "C:\\tex\\Wood"},
    };
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Path);
        _str Name(Row.Path);
        ConvToFileName(Name);
        EXPECT_STREQ(Name.cpchar(), Row.FileName);
        EXPECT_STREQ(GetBigExt(Row.Path), Row.BigExt);
        // A fresh copy of the path, because the conversion above has already overwritten Name.
        _str Cut(Row.Path);
        CutOffExt(Cut);
        EXPECT_STREQ(Cut.cpchar(), Row.WithoutExt);
    }
    EXPECT_STREQ(GetBigExt(nullptr), ".");
}

TEST(PathForms, RelativeAndFullForms) {
    const std::string Base = comms::cIO::GetDefaultSourceFolder().ToCharPtr();
    _str Inside((Base + "/Textures/a.png").c_str());
    ConvertPathToRelativeForm(Inside);
    // The exact relative spelling is left open: the base folder must be gone and the file name
    // must remain.
    EXPECT_EQ(std::string(Inside.cpchar()).find(Base), std::string::npos);
    EXPECT_NE(std::string(Inside.cpchar()).find("a.png"), std::string::npos);

    _str Relative("Textures/a.png");
    ConvertPathToFullForm(Relative);
    EXPECT_STREQ(Relative.cpchar(), comms::cIO::EnsureAbsolutePath("Textures/a.png").ToCharPtr());

    // A path that is already relative passes through unchanged.
    _str Same("x/y.png");
    ConvToRelative(Same);
    EXPECT_STREQ(Same.cpchar(), "x/y.png");
}
