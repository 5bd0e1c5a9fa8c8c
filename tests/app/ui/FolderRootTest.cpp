// The folder tree of mesh files: its shape after a first read, re-reads after changes on disk
// keeping the expansion, link loops, and the browser's reflection.
#include "app/ui/FolderRoot.h"

#include "app/FolderRootMeshes.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class FolderRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        Saved = FolderRootHooks::IsMeshFile;
        FolderRootHooks::IsMeshFile = FolderRoot_IsMeshFile;
        for (const char *f : {"b.OBJ", "a.obj", "notes.txt", "meshobj", "Zeta/z1.stl", "alpha/a2.fbx",
                              "alpha/sub/deep.ply", "alpha/sub/skip.png", "empty/.keep"}) {
            Add(f);
        }
    }
    void TearDown() override { FolderRootHooks::IsMeshFile = Saved; }
    void Add(const std::string &f) {
        fs::create_directories(fs::path(Dir.File(f)).parent_path());
        ASSERT_TRUE(pelmtest::WriteFile(Dir.File(f), "x"));
    }
    // The tree as text: one line per node, indented by depth, "/" after folders, "+" after
    // open ones; also checks every node's bookkeeping against its parent.
    std::string Shape(FolderRoot &Node, ObjBrowser &Browser) {
        std::string s;
        for (int i = 0; i < Node.SubItems.Count(); i++) {
            FolderRoot *c = Node.SubItems[i];
            EXPECT_EQ(c->Depth, Node.Depth + 1) << c->Path.cpchar();
            EXPECT_EQ(c->Browser, &Browser) << c->Path.cpchar();
            EXPECT_EQ(std::string(c->Path.cpchar()), std::string(Node.Path.cpchar()) + "/" + c->Name.cpchar());
            s += std::string(2 * Node.Depth, ' ') + c->Name.cpchar() + (c->IsFolder ? "/" : "") +
                 (c->Open ? "+" : "") + "\n";
            s += Shape(*c, Browser);
        }
        return s;
    }
    FolderRoot *Child(FolderRoot &Node, const char *Name) {
        for (int i = 0; i < Node.SubItems.Count(); i++) {
            if (std::string(Node.SubItems[i]->Name.cpchar()) == Name) {
                return Node.SubItems[i];
            }
        }
        return nullptr;
    }
    bool (*Saved)(const char *) = nullptr;
    pelmtest::TempDir Dir;
};

// Folders first, then the files some codec reads, each group sorted; "meshobj" ends with a
// codec's name and is shown although it has no dot; new nodes are closed.
TEST_F(FolderRootTest, FirstReadShowsFoldersThenMeshFiles) {
    ObjBrowser b;
    b.Read(Dir.Path().c_str());
    EXPECT_TRUE(b.Root.Open);
    EXPECT_TRUE(b.Root.IsFolder);
    EXPECT_EQ(std::string(b.Root.Name.cpchar()), fs::path(Dir.Path()).filename().string());
    EXPECT_EQ(Shape(b.Root, b), "alpha/\n"
                                "  sub/\n"
                                "    deep.ply\n"
                                "  a2.fbx\n"
                                "empty/\n"
                                "Zeta/\n"
                                "  z1.stl\n"
                                "a.obj\n"
                                "b.OBJ\n"
                                "meshobj\n");
}

TEST_F(FolderRootTest, ReReadKeepsNodesAndExpansionAndAppendsNewOnes) {
    ObjBrowser b;
    b.Read(Dir.Path().c_str());
    FolderRoot *Alpha = Child(b.Root, "alpha");
    FolderRoot *Sub = Child(*Alpha, "sub");
    Alpha->Open = true;
    Sub->Open = true;
    Add("x.obj/inner.obj");
    b.Refresh();
    ASSERT_NE(Child(b.Root, "x.obj"), nullptr);
    Child(b.Root, "x.obj")->Open = true;
    EXPECT_EQ(Child(b.Root, "x.obj")->SubItems.Count(), 1);

    fs::remove(Dir.File("a.obj"));
    fs::remove_all(Dir.File("Zeta"));
    Add("alpha/sub/new.obj");
    Add("0first.lwo");
    // A folder replaced by a file of the same name keeps nothing of its old contents.
    fs::remove_all(Dir.File("x.obj"));
    Add("x.obj");
    b.Refresh();
    EXPECT_EQ(Child(b.Root, "alpha"), Alpha) << "the same node, not a new one";
    EXPECT_EQ(Child(*Alpha, "sub"), Sub);
    // Kept nodes stay in place with their open flags; new ones follow them.
    EXPECT_EQ(Shape(b.Root, b), "alpha/+\n"
                                "  sub/+\n"
                                "    deep.ply\n"
                                "    new.obj\n"
                                "  a2.fbx\n"
                                "empty/\n"
                                "b.OBJ\n"
                                "meshobj\n"
                                "x.obj+\n"
                                "0first.lwo\n");
}

// A link is a file of its own: one named like a mesh file is shown, none is entered.
TEST_F(FolderRootTest, LinkLoopsAreReadInBoundedTime) {
    fs::create_directory_symlink(Dir.Path(), Dir.File("loop"));
    fs::create_directory_symlink(Dir.Path(), Dir.File("alpha/loop.obj"));
    fs::create_directory_symlink("..", Dir.File("alpha/sub/up"));
    ObjBrowser b;
    b.Read(Dir.Path().c_str());
    FolderRoot *Link = Child(*Child(b.Root, "alpha"), "loop.obj");
    ASSERT_NE(Link, nullptr);
    EXPECT_FALSE(Link->IsFolder);
    EXPECT_EQ(Link->SubItems.Count(), 0);
    EXPECT_EQ(Child(b.Root, "loop"), nullptr);
}

TEST_F(FolderRootTest, UnreadableRootsGiveNoChildren) {
    struct Row {
        const char *Folder;
        const char *Why;
    };
    const std::string Missing = Dir.File("missing"), File = Dir.File("a.obj");
    const Row Rows[] = {{Missing.c_str(), "a folder that is not there"}, {File.c_str(), "a file, not a folder"}};
    for (const Row &r : Rows) {
        ObjBrowser b;
        b.Read(Dir.Path().c_str());
        b.Root.Path.Assign(r.Folder);
        b.Refresh();
        EXPECT_EQ(b.Root.SubItems.Count(), 0) << r.Why << ": stale children go";
    }
    ObjBrowser Never;
    Never.Refresh();
    EXPECT_EQ(Never.Root.SubItems.Count(), 0) << "a browser never read does not list the data folder";
    Never.Read(nullptr);
    EXPECT_EQ(Never.Root.SubItems.Count(), 0);
}

TEST_F(FolderRootTest, ClosedFoldersShowOnlyTheirName) {
    FolderRoot n;
    EXPECT_EQ(n.GetAmountOfEditableElements(&n, 0xFFFFFFFFu), 1);
    n.Open = true;
    EXPECT_EQ(n.GetAmountOfEditableElements(&n, 0xFFFFFFFFu), 2);
}

TEST_F(FolderRootTest, ReflectionOfTheBrowser) {
    ObjBrowser b;
    b.RegisterMembers();
    b.Root.RegisterMembers();
    EXPECT_STREQ(b.Root.SubItems.GetClassName(), "ClassArray.FolderRoot");
    EXPECT_GE(b.FindElementIndex("Root"), 0);
    EXPECT_EQ(b.GetElementStorage("Root")->GetData(&b), static_cast<void *>(&b.Root));
    EXPECT_EQ(b.Root.GetElementStorage("Name")->GetData(&b.Root), static_cast<void *>(&b.Root.Name));
    EXPECT_EQ(b.Root.GetElementStorage("SubItems")->GetData(&b.Root), static_cast<void *>(&b.Root.SubItems));
    EXPECT_EQ(b.Root.GetParent(), &b);
    EXPECT_EQ(b.Root.SubItems.GetParent(), &b.Root);
    BaseClass *e = b.Root.new_element();
    FolderRoot *n = dynamic_cast<FolderRoot *>(e);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->SubItems.GetParent(), n);
    EXPECT_FALSE(n->Open || n->IsFolder);
    delete e;
}

} // namespace
