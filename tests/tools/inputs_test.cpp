/*
 * Checks how command-line inputs become the list of pictures to decode. Two table tests pin down
 * the name filters, one strict about case and one not. The remaining tests build a real folder
 * tree under /tmp, pass it to collect_inputs through the fixture's collect helper, and compare the
 * result after paths has cut the temporary root from each entry. Problems are expected as items in
 * the list, at the place where the input stood, so one bad input does not hide the others.
 */
#include "inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qrscan_cli::collect_inputs;
using qrscan_cli::has_picture_ending;
using qrscan_cli::has_picture_name;
using qrscan_cli::InputItem;

TEST(PictureEnding, FollowsTheDecodeEntryExactly) {
  const struct {
    const char* path;
    bool accepted;
  } cases[] = {{"a.png", true},   {"a.bmp", true},  {"a.jpg", true},   {"a.jpeg", true},
               {"d/xjpeg", true},  // the last four bytes only, no dot needed
               {".png", false},    // four bytes: too short
               {"a.PNG", false},  {"a.JPG", false}, {"a.Jpeg", false}, {"a.gif", false},
               {"a.png~", false}, {"png", false},   {"", false}};
  for (const auto& c : cases) EXPECT_EQ(has_picture_ending(c.path), c.accepted) << c.path;
}

// Unlike has_picture_ending, this filter needs a dot with something before it in the last path
// component: "d/xjpeg" and "d/.JPG" both fail, and an ending inside a folder name, as in
// "d.jpg/notes", does not count.
TEST(PictureName, TheFourEndingsInAnyCase) {
  const struct {
    const char* path;
    bool accepted;
  } cases[] = {{"a.png", true},   {"IMG_0001.JPG", true}, {"a.Jpeg", true},   {"d/b.BMP", true},
               {"x.pNg", true},   {"d.jpg/notes", false}, {"d/xjpeg", false}, {".png", false},
               {"d/.JPG", false}, {"a.gif", false},       {"a.png~", false},  {"a.jpe", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(has_picture_name(c.path), c.accepted) << c.path;
}

// A folder tree made for one test and removed after it.
class FolderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qrscan-inputs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Parent folders must exist already, as neither this nor folder creates them; tests therefore
  // make "sub" before "sub/deeper".
  void file(const std::string& name) { std::ofstream(root_ + "/" + name) << "x"; }
  void folder(const std::string& name) { ASSERT_EQ(mkdir((root_ + "/" + name).c_str(), 0755), 0); }
  // Turns items into short strings that can be compared whatever the random root is. An item for
  // root_ + "/empty" that carries a problem becomes "/empty !", while a path outside the root
  // stays as it is.
  std::vector<std::string> paths(const std::vector<InputItem>& items) {
    std::vector<std::string> out;
    for (const InputItem& item : items) {
      out.push_back(item.path.substr(0, root_.size()) == root_ ? item.path.substr(root_.size())
                                                               : item.path);
      if (!item.problem.empty()) out.back() += " !";
    }
    return out;
  }
  // Feeds stdin_text in as standard input, so no test touches the real one. Note that names_from
  // comes last here but second in collect_inputs.
  std::vector<InputItem> collect(const std::vector<std::string>& inputs, bool recursive,
                                 const std::string& stdin_text = "",
                                 const std::vector<std::string>& names_from = {}) {
    std::istringstream in(stdin_text);
    return collect_inputs(inputs, names_from, recursive, in);
  }

  std::string root_;
};

TEST_F(FolderTree, FolderGivesItsPicturesSortedAndSubfoldersOnlyWithRecursion) {
  folder("sub");
  folder("sub/deeper");
  folder("a-sub");
  for (const char* name : {"b.png", "a.jpg", "c.jpeg", "C.png", "d.JPG", "e.gif", "notes.txt",
                           "sub/f.bmp", "sub/deeper/g.png", "a-sub/h.png"}) {
    file(name);
  }
  // The order is by byte value, so "C.png" comes before "a.jpg". "d.JPG" shows that folder
  // contents are filtered without regard to case.
  EXPECT_EQ(paths(collect({root_}, false)),
            (std::vector<std::string>{"/C.png", "/a.jpg", "/b.png", "/c.jpeg", "/d.JPG"}));
  // The trailing slash must not show up as a double slash in the results. Whole paths are sorted,
  // not folder by folder: "/a-sub/h.png" precedes "/a.jpg" because '-' is a smaller byte than '.'.
  EXPECT_EQ(paths(collect({root_ + "/"}, true)),
            (std::vector<std::string>{"/C.png", "/a-sub/h.png", "/a.jpg", "/b.png", "/c.jpeg",
                                      "/d.JPG", "/sub/deeper/g.png", "/sub/f.bmp"}));
}

TEST_F(FolderTree, FolderWithoutPicturesIsOneReportedItem) {
  folder("empty");
  folder("only-sub");
  folder("only-sub/inner");
  file("only-sub/inner/p.png");
  file("empty/readme.txt");
  // The second folder does hold a picture, but one level down, so without recursion it counts as
  // having none.
  const auto items = collect({root_ + "/empty", root_ + "/only-sub"}, false);
  EXPECT_EQ(paths(items), (std::vector<std::string>{"/empty !", "/only-sub !"}));
  EXPECT_NE(items[1].problem.find("-r"), std::string::npos) << "hints at -r";
  EXPECT_EQ(paths(collect({root_ + "/only-sub"}, true)),
            (std::vector<std::string>{"/only-sub/inner/p.png"}));
}

TEST_F(FolderTree, FilesAreKeptAsGivenForTheDecoderToJudge) {
  file("a.png");
  // Named files are not filtered: the decoder reports what is wrong with them.
  EXPECT_EQ(paths(collect({root_ + "/a.png", "missing.png", "notes.txt"}, true)),
            (std::vector<std::string>{"/a.png", "missing.png", "notes.txt"}));
}

TEST_F(FolderTree, LinkedFoldersAreNotFollowedSoLoopsEnd) {
  folder("sub");
  file("sub/p.png");
  // The link leads from sub back to the root. Following it would find p.png again through
  // /sub/loop/sub, and so on without end.
  ASSERT_EQ(symlink(root_.c_str(), (root_ + "/sub/loop").c_str()), 0);
  EXPECT_EQ(paths(collect({root_}, true)), (std::vector<std::string>{"/sub/p.png"}));
}

TEST_F(FolderTree, UnreadableSubfolderIsReportedAndTheWalkGoesOn) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  folder("locked");
  folder("open");
  file("open/p.png");
  ASSERT_EQ(chmod((root_ + "/locked").c_str(), 0), 0);
  const auto items = collect({root_}, true);
  // Access is restored before TearDown, whose rm -rf has to read the folder to remove it.
  chmod((root_ + "/locked").c_str(), 0755);
  EXPECT_EQ(paths(items), (std::vector<std::string>{"/locked !", "/open/p.png"}));
}

TEST_F(FolderTree, DashIsThePictureOnStandardInput) {
  // Among the inputs a dash stands for one picture, so the text on standard input is not read as a
  // list of names: "not.png" must not appear in the result.
  const auto items = collect({"before.png", "-", "after.png"}, false, "not.png\n");
  EXPECT_EQ(paths(items), (std::vector<std::string>{"before.png", "-", "after.png"}));
  EXPECT_FALSE(items[0].standard_input);
  EXPECT_TRUE(items[1].standard_input);
  EXPECT_TRUE(items[1].problem.empty());
}

TEST_F(FolderTree, NamesListsFollowTheOtherInputs) {
  folder("d");
  file("d/q.png");
  std::ofstream(root_ + "/list.txt") << "from-file.bmp\n";
  // Covers four line forms at once: a CRLF ending, an empty line that yields nothing, a folder
  // that is expanded into its pictures, and a last line without a newline.
  const std::string lines = "first.png\r\n\n" + root_ + "/d\nlast.jpg";
  EXPECT_EQ(paths(collect({"before.png", "after.png"}, false, lines, {"-", root_ + "/list.txt"})),
            (std::vector<std::string>{"before.png", "after.png", "first.png", "/d/q.png",
                                      "last.jpg", "from-file.bmp"}));
  // A name with a zero byte cannot reach the file system as written.
  const auto items = collect({}, false, std::string("a\0b.png\n", 8), {"-"});
  // The explicit length 8 above keeps the whole text, zero byte and newline included; without it
  // the string would end after "a".
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].problem.empty());
  // A list that cannot be read is one reported item.
  const auto missing = collect({}, false, "", {root_ + "/no-list.txt"});
  EXPECT_EQ(paths(missing), (std::vector<std::string>{"/no-list.txt !"}));
}

}  // namespace
