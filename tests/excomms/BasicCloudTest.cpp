/*
 * Checks how point cloud readers are chosen and how they hand out points. The fixture writes small
 * STL files, and Points drains an open reader with ReadPoint until that returns false. The dialog
 * test swaps the static ShowFileDialog hook for Answer, which records its arguments in globals and
 * replies from s_Chosen; the fixture puts the old hook back afterwards. The other tests build
 * their readers directly and follow points and progress through end of data, reopening and empty
 * input.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "excomms/BasicCloud.h"
#include "tests/excomms/MeshCodecTestUtil.h"

using comms::cVec3;

namespace {

class CloudTest : public meshtest::CodecTest {
protected:
    void TearDown() override {
        // The hook is static, so a replacement would carry over into later tests of the same
        // process. TearDown also runs when a failed ASSERT leaves the test body early.
        BasicCloud::ShowFileDialog = m_Hook;
        meshtest::CodecTest::TearDown();
    }
    // A text STL of one triangle; with Extra, a second one.
    std::string Triangle(const std::string &Name, bool Extra = false) {
        std::string Text = "solid t\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n";
        if (Extra) Text += "outer loop\nvertex 5 5 5\nvertex 6 5 5\nvertex 5 6 5\nendloop\n";
        EXPECT_TRUE(pelmtest::WriteFile(Dir.File(Name), Text + "endsolid t\n"));
        return Dir.File(Name);
    }
    // Reads on from the current position, so a reader that was already read from gives just the
    // rest.
    std::vector<cVec3> Points(BasicCloud &Reader) {
        std::vector<cVec3> p;
        cVec3 v;
        while (Reader.ReadPoint(v)) p.push_back(v);
        return p;
    }

private:
    BasicCloud::FileDialogHook m_Hook = BasicCloud::ShowFileDialog;
};

std::string s_Name, s_Pattern, s_Chosen;
const char *Answer(const char *Name, const char *Pattern, comms::cStr &Folder) {
    s_Name = Name, s_Pattern = Pattern;
    Folder = "/somewhere";
    // An empty s_Chosen plays the cancelled dialog. Otherwise the pointer refers into the global
    // string, so it outlives this call but not the next change of s_Chosen.
    return s_Chosen.empty() ? nullptr : s_Chosen.c_str();
}

// One reader per mesh codec, offered in one filter; the chosen file's reader comes back open.
TEST_F(CloudTest, Dialog) {
    comms::cMeshIO::Init();
    std::string Name, Pattern;
    for (const auto &Info : comms::cMeshIO::m_MeshCodecs) {
        Name += (Name.empty() ? "" : ",") + std::string(Info.Name.ToCharPtr());
        Pattern += (Pattern.empty() ? "*." : ";*.") + std::string(Info.Name.ToCharPtr());
    }
    ASSERT_EQ(BasicCloud::GetNumCodecs(), comms::cMeshIO::m_MeshCodecs.Count());
    EXPECT_NE(Pattern.find("*.Obj;"), std::string::npos);
    EXPECT_NE(Pattern.find("*.Stl;*.Ply"), std::string::npos);

    EXPECT_EQ(BasicCloud::GetReaderFromDialog(), nullptr) << "the default dialog is cancelled";
    BasicCloud::ShowFileDialog = Answer;
    s_Chosen.clear();
    EXPECT_EQ(BasicCloud::GetReaderFromDialog(), nullptr);
    EXPECT_EQ(s_Name, Name);
    EXPECT_EQ(s_Pattern, Pattern);
    // The folder is taken over even though this dialog was cancelled.
    EXPECT_STREQ(BasicCloud::CloudDir.ToCharPtr(), "/somewhere");

    s_Chosen = Triangle("X.STL");
    BasicCloud *Reader = BasicCloud::GetReaderFromDialog();
    ASSERT_NE(Reader, nullptr);
    EXPECT_STREQ(Reader->GetExt(), "Stl") << "extensions match whatever their case";
    EXPECT_EQ(Points(*Reader).size(), 3u);
    Reader->Close();
    EXPECT_EQ(BasicCloud::GetReader(Dir.File("a.unknown").c_str()), nullptr);
    // One below the first index and one past the last both give an empty extension.
    EXPECT_EQ(BasicCloud::GetCodecExt(-1), std::string());
    EXPECT_EQ(BasicCloud::GetCodecExt(BasicCloud::GetNumCodecs()), std::string());
}

TEST_F(CloudTest, MeshPoints) {
    MeshBasedCloud Reader("Stl");
    EXPECT_EQ(Reader.GetProgress(), 0) << "no mesh";
    ASSERT_TRUE(Reader.Open(Triangle("t.stl").c_str()));
    cVec3 p;
    ASSERT_TRUE(Reader.ReadPoint(p));
    EXPECT_TRUE(p == cVec3(0, 0, 0));
    // One point of three has been read, yet progress is already two thirds, cut down to a whole
    // number.
    EXPECT_EQ(Reader.GetProgress(), 66);
    ASSERT_TRUE(Reader.ReadPoint(p));
    ASSERT_TRUE(Reader.ReadPoint(p));
    EXPECT_TRUE(p == cVec3(0, 1, 0));
    EXPECT_FALSE(Reader.ReadPoint(p));
    EXPECT_EQ(Reader.GetProgress(), 100);

    // A second Open frees the first mesh (the leak check would see it otherwise).
    ASSERT_TRUE(Reader.Open(Triangle("six.stl", true).c_str()));
    // The first mesh was read to its end at three points; getting all six here shows that Open
    // also starts reading from the beginning again.
    EXPECT_EQ(Points(Reader).size(), 6u);
    // A mesh without positions reports everything read.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("empty.stl"), "solid e\nendsolid e\n"));
    ASSERT_TRUE(Reader.Open(Dir.File("empty.stl").c_str()));
    EXPECT_FALSE(Reader.ReadPoint(p));
    EXPECT_EQ(Reader.GetProgress(), 100);
    EXPECT_FALSE(Reader.Open(Dir.File("missing.stl").c_str()));
    EXPECT_FALSE(Reader.ReadPoint(p));
}

// OBJ lines as points: "v" and "vn" with three numbers count, "vt" with two does not.
TEST_F(CloudTest, ObjPoints) {
    // Three lines qualify: the first "v", the "vn" and the last "v", which has no line end. "f"
    // has three numbers but is no point, and "v 4 5" is one number short.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("p.obj"), "# points\r\nv 1 2 3\r\n\r\nvt 0.5 0.5\nvn 0 0 1\nf 1 2 3\n"
                                                      "v 4 5\nv -1.5e1 +2 .5"));
    std::unique_ptr<BasicCloud> Reader(new ObjCloud());
    EXPECT_STREQ(Reader->GetExt(), "obj");
    ASSERT_TRUE(Reader->Open(Dir.File("p.obj").c_str()));
    const std::vector<cVec3> p = Points(*Reader);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_TRUE(p[0] == cVec3(1, 2, 3));
    EXPECT_TRUE(p[1] == cVec3(0, 0, 1));
    EXPECT_TRUE(p[2] == cVec3(-15, 2, 0.5f));
    EXPECT_EQ(Reader->GetProgress(), 100);

    // The length is given because a plain literal would stop at the zero byte: 8 characters, the
    // zero, 8 more and the literal's own terminator make 18.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("zero.obj"), std::string("v 1 1 1\n\0v 2 2 2\n", 18)));
    ASSERT_TRUE(Reader->Open(Dir.File("zero.obj").c_str()));
    EXPECT_EQ(Points(*Reader).size(), 1u) << "a zero byte ends reading";
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("none.obj"), ""));
    ASSERT_TRUE(Reader->Open(Dir.File("none.obj").c_str()));
    EXPECT_EQ(Reader->GetProgress(), 100) << "an empty file";
    Reader->Close();
    EXPECT_EQ(Reader->GetProgress(), 100);
}

} // namespace
