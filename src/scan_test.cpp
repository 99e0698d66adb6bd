/*
 * Runs scanFolder and its helpers against real files in scratch folders and compares the results
 * with hand-written expectations. The scan tests build a tree, scan it, and check two things: the
 * recorded files, through Summary, and the exact error lines. Some conditions depend on the system
 * or the user, such as symbolic links, permission bits and letter case, so those tests probe first
 * and skip what cannot be set up. The remaining tests cover key folding and sorting, lookups that
 * ignore case, and hashFile, whose progress calls are captured by a RecordingReporter.
 */
#include "scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "util/utf8.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testutil::OwnedFile;
using testutil::RecordingReporter;
using testutil::ScratchDir;

using Recorded = std::map<std::string, std::pair<std::string, int64_t>>;

// Rel and size of every recorded file by key, to compare whole scans at once.
Recorded Summary(const ScanMap& files) {
  // Copies the views into strings, so the summary does not depend on the ScanMap staying alive.
  // Being a sorted map, it also hides the order in which the scan added the files.
  Recorded out;
  for (const auto& [key, lf] : files) out[std::string(key)] = {std::string(lf.Rel), lf.Size};
  return out;
}

// Abs is built with the platform's separator, while Rel and the keys have "/" everywhere, so only
// expectations on Abs need this.
std::string Sep() { return std::string(1, platform::kPathSeparator); }

TEST(ScanFolder, RecordsFilesWithRelAbsAndSize) {
  ScratchDir d;
  d.Write("Velmar.exe", "exe!");
  d.Write("DATA/Sprite.GRF", "0123456789");
  d.Write("empty.txt");
  d.Write("sub/deeper/keep.bin", "kk");
  d.MakeDir("emptyfolder");

  // The empty folder leaves no trace in the result: only files are recorded, and a folder without
  // any is no error.
  const folderScan scan = scanFolder(d.path(), newMatcher(defaultIgnore()));

  EXPECT_TRUE(scan.errors.empty());
  const Recorded want = {
      {"velmar.exe", {"Velmar.exe", 4}},
      {"data/sprite.grf", {"DATA/Sprite.GRF", 10}},
      {"empty.txt", {"empty.txt", 0}},
      {"sub/deeper/keep.bin", {"sub/deeper/keep.bin", 2}},
  };
  EXPECT_EQ(Summary(scan.files), want);
  EXPECT_EQ(scan.files.at("data/sprite.grf").Abs, d.path() + Sep() + "DATA" + Sep() + "Sprite.GRF");
}

TEST(ScanFolder, IgnoredFilesAreSkippedAndFoldersPrunedOnlyWhenGrandchildrenAreCovered) {
  ScratchDir d;
  d.Write("chat.log", "ignored in any folder");
  d.Write("sub/Thumbs.db", "ignored in any folder");
  d.Write("SaveData/OptionInfo.lua", "below a pruned folder");
  d.Write("cache/one.txt", "direct child of cache");
  d.Write("cache/sub/file", "grandchild");
  d.Write("keep.txt", "k");
  std::vector<std::string> patterns = defaultIgnore();
  patterns.push_back("cache/*");

  const folderScan scan = scanFolder(d.path(), newMatcher(patterns));

  EXPECT_TRUE(scan.errors.empty());
  const Recorded want = {{"cache/sub/file", {"cache/sub/file", 10}}, {"keep.txt", {"keep.txt", 1}}};
  EXPECT_EQ(Summary(scan.files), want);
}

TEST(ScanFolder, AbsJoinsTheCleanedRoot) {
  ScratchDir d;
  d.Write("a/b.txt", "x");
  // The added "/./" must vanish from Abs. If the root were joined as typed, the path would still
  // open but would differ from the expected text.
  const folderScan scan = scanFolder(d.path() + Sep() + "." + Sep(), {});
  ASSERT_EQ(scan.files.size(), 1u);
  EXPECT_EQ(scan.files.at("a/b.txt").Abs, d.path() + Sep() + "a" + Sep() + "b.txt");
}

TEST(ScanFolder, SameKeyKeepsTheLaterFileInByteOrder) {
  ScratchDir d;
  d.Write("DATA.INI", "upper");
  d.Write("data.ini", "lower!");
  // Where letter case is ignored, the second Write lands on the first file and the listing has one
  // entry, so there is no clash to test.
  if (platform::ReadDir(d.path()).value.size() != 2) GTEST_SKIP() << "the file system ignores letter case";
  const folderScan scan = scanFolder(d.path(), {});
  // "D" is byte 0x44 and "d" is 0x64, so DATA.INI is added first and data.ini then replaces it
  // under the shared key. The size 6 belongs to "lower!"; the 5 bytes of "upper" would mean that
  // the wrong file won.
  const Recorded want = {{"data.ini", {"data.ini", 6}}};
  EXPECT_EQ(Summary(scan.files), want);
}

TEST(ScanFolder, MissingRootGivesOneLineAndNothingElse) {
  ScratchDir d;
  const std::string root = d.Full("missing");
  const folderScan scan = scanFolder(root, newMatcher(defaultIgnore()));
  EXPECT_TRUE(scan.files.empty());
  ASSERT_EQ(scan.errors.size(), 1u);
  // The reason after the colon is the system's wording, so the test pins the prefix and then only
  // requires that some text follows it.
  EXPECT_TRUE(scan.errors[0].starts_with("cannot read " + root + ": ")) << scan.errors[0];
  EXPECT_GT(scan.errors[0].size(), ("cannot read " + root + ": ").size());
}

TEST(ScanFolder, LinksAreNeitherFollowedNorReported) {
  ScratchDir d;
  d.Write("real/file.txt", "abc");
  std::error_code ec;
  fs::create_symlink(d.Full("real/file.txt"), d.Full("to-file"), ec);
  // Each step runs only while ec is clear, so a failure is not overwritten by a later success and
  // the skip message names the first cause.
  if (!ec) fs::create_directory_symlink(d.Full("real"), d.Full("to-folder"), ec);
  if (!ec) fs::create_symlink(d.Full("nowhere"), d.Full("dangling"), ec);
  if (!ec) fs::create_symlink(d.Full("loop"), d.Full("loop"), ec);
  if (ec) GTEST_SKIP() << "cannot create symbolic links here: " << ec.message();

  const folderScan scan = scanFolder(d.path(), {});

  EXPECT_TRUE(scan.errors.empty());
  // Following to-file or to-folder would record the same 3 bytes again under a second key, and
  // trying to open dangling or loop would add error lines. One file and no errors therefore rules
  // out both.
  const Recorded want = {{"real/file.txt", {"real/file.txt", 3}}};
  EXPECT_EQ(Summary(scan.files), want);
}

TEST(ScanFolder, ARootReachedThroughALinkIsWalked) {
  ScratchDir d;
  d.Write("real/Velmar.exe", "exe!");
  d.Write("real/data/a.grf", "grf");
  std::error_code ec;
  fs::create_directory_symlink(d.Full("real"), d.Full("client"), ec);
  if (ec) GTEST_SKIP() << "cannot create symbolic links here: " << ec.message();

  const folderScan scan = scanFolder(d.Full("client"), {});

  EXPECT_TRUE(scan.errors.empty());
  const Recorded want = {{"velmar.exe", {"Velmar.exe", 4}}, {"data/a.grf", {"data/a.grf", 3}}};
  EXPECT_EQ(Summary(scan.files), want);
  // Abs keeps the link's own path and is not resolved to "real". The rule that links are skipped
  // applies to entries below the root, not to the root itself.
  EXPECT_EQ(scan.files.at("data/a.grf").Abs, d.Full("client") + Sep() + "data" + Sep() + "a.grf");
}

// Permission bits stop nobody with administrator rights, so these run only where they
// do; the long-path test below reaches the folder's line either way. Each writes `files`
// and a file in "zz" after them, takes the permissions of `locked` away, and scans: the
// scan gives the error lines and still records the file after them.
struct lockedScan {
  ScratchDir d;
  folderScan scan;
  // Set by the constructor. When it is false, scan was never filled, so a test must check this and
  // skip before it looks at scan.
  bool stopsThisUser = false;

  lockedScan(const std::vector<std::string>& files, const std::vector<std::string>& locked, fs::perms left,
             const matcher& ign) {
    for (const std::string& f : files) d.Write(f, "x");
    d.Write("zz/after.txt", "after");
    for (const std::string& folder : locked) fs::permissions(d.Full(folder), left);
    // Looking at a file needs search permission on its folder, which `left` must not include. The
    // first of `files` therefore has to lie in one of the `locked` folders, or the probe would
    // succeed for every user.
    stopsThisUser = !platform::Lstat(d.Full(files.front())).ok();
    if (stopsThisUser) scan = scanFolder(d.path(), ign);
  }

  void expectOnlyTheFileAfter() const {
    const Recorded want = {{"zz/after.txt", {"zz/after.txt", 5}}};
    EXPECT_EQ(Summary(scan.files), want);
  }
};

TEST(ScanFolder, UnlistableFolderGivesOneLineWithItsFullPath) {
  lockedScan s({"locked/inside.txt", "SaveData/inside.txt"}, {"locked", "SaveData"}, fs::perms::none,
               newMatcher(defaultIgnore()));
  if (!s.stopsThisUser) GTEST_SKIP() << "permission bits do not stop this user";
  // A folder's line carries the full path, unlike a file's line, which has the relative one.
  // SaveData is just as unreadable, but the ignore patterns prune it before it is listed, so it
  // costs no line.
  const std::vector<std::string> errors = {"cannot read " + s.d.Full("locked") + ": Permission denied"};
  EXPECT_EQ(s.scan.errors, errors);  // nothing for the pruned SaveData
  s.expectOnlyTheFileAfter();
}

TEST(ScanFolder, FileWithoutReadableInformationGivesALineWithItsRelativePath) {
  // Names can be listed, but nothing inside can be looked at.
  lockedScan s({"listable/a.txt", "listable/b.txt"}, {"listable"}, fs::perms::owner_read, {});
  if (!s.stopsThisUser) GTEST_SKIP() << "permission bits do not stop this user";
  // Read permission without search permission lets the names be listed, so the failure comes once
  // for each file instead of once for the folder.
  const std::vector<std::string> errors = {"cannot read listable/a.txt: Permission denied",
                                           "cannot read listable/b.txt: Permission denied"};
  EXPECT_EQ(s.scan.errors, errors);
  s.expectOnlyTheFileAfter();
}

// A chain of folders whose full path grows past the system's limit on path length, so
// that a file's information and a folder's listing cannot be read by full path, for
// any user. Only relative steps from inside the chain can build and remove it.
class TooLongPaths {
 public:
  static constexpr size_t kPathMax = 4096;  // bytes with the terminating zero, Linux

  explicit TooLongPaths(const std::string& base) : home_(fs::current_path()), base_(base) {
    const std::string level(250, 'd');
    // The working directory belongs to the whole process. The constructor moves it down the chain
    // and has to restore it before the scan runs; the destructor does the same.
    fs::current_path(base);
    size_t len = base.size();
    // Stops at the first depth where a 255-byte name no longer fits. With a base of 40 bytes, 16
    // levels of 251 bytes each give 4056: that folder can still be listed, but 4056 + 1 + 255 =
    // 4312 is over the limit. A base shorter than 3840 bytes always ends between 3840 and 4090, so
    // both conditions hold.
    while (len + 1 + 255 < kPathMax) {
      fs::create_directory(level);
      fs::current_path(level);
      len += 1 + level.size();
      // The destructor has to descend and climb by exactly this many steps.
      ++levels_;
    }
    std::ofstream(file()) << "unreachable";
    fs::create_directory(folder());
    fs::current_path(home_);
    bottom_ = base;
    for (int i = 0; i < levels_; ++i) bottom_ += std::string("/") + level;
  }

  ~TooLongPaths() {
    const std::string level(250, 'd');
    // The calls take an error code because an exception leaving a destructor would end the
    // program.
    std::error_code ec;
    fs::current_path(base_, ec);
    // Walks down by relative steps, since the two entries at the bottom cannot be named by full
    // path. Each step back up then removes the folder just left, which is empty by that time.
    for (int i = 0; i < levels_; ++i) fs::current_path(level, ec);
    fs::remove(file(), ec);
    fs::remove(folder(), ec);
    for (int i = 0; i < levels_; ++i) {
      fs::current_path("..", ec);
      fs::remove(level, ec);
    }
    fs::current_path(home_, ec);
  }

  // 255 bytes is the longest name that common Linux file systems accept. The two names differ only
  // in their letter, so both can sit in the bottom folder.
  static std::string file() { return std::string(255, 'f'); }
  static std::string folder() { return std::string(255, 'g'); }
  // The deepest folder, whose own path is still short enough to list.
  const std::string& bottom() const { return bottom_; }

 private:
  fs::path home_;
  std::string base_;
  int levels_ = 0;
  std::string bottom_;
};

TEST(ScanFolder, FolderBeyondThePathLimitCostsOneLineAndTheWalkGoesOn) {
  if (platform::kWindows) GTEST_SKIP() << "the path limit differs on Windows";
  ScratchDir d;
  d.Write("deep/a-before.txt", "1");
  d.Write("zz/after.txt", "22");
  // Declared after d and so destroyed before it: the chain is already gone when the scratch folder
  // is cleaned up.
  const TooLongPaths chain(d.Full("deep"));

  const folderScan scan = scanFolder(d.path(), {});

  const std::vector<std::string> want = {
      "cannot read " + chain.bottom() + "/" + TooLongPaths::folder() + ": File name too long",
  };
  EXPECT_EQ(scan.errors, want);
  // The file beside it is recorded: its size comes with its folder's listing.
  const std::string fileRel = chain.bottom().substr(d.path().size() + 1) + "/" + TooLongPaths::file();
  // The 11 is the length of "unreachable". zz/after.txt comes after deep in the walk, so its
  // presence shows that the failed folder did not end the scan.
  const Recorded files = {{"deep/a-before.txt", {"deep/a-before.txt", 1}},
                          {fileRel, {fileRel, 11}},
                          {"zz/after.txt", {"zz/after.txt", 2}}};
  EXPECT_EQ(Summary(scan.files), files);
}

TEST(FileKey, FoldsSeparatorsAndLetterCase) {
  // Korean letters have no case and pass through unchanged. The row with "\\ÄB" puts a separator
  // next to a two-byte letter, so both conversions meet in one name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DATA.INI", "data.ini"},
      {"data.ini", "data.ini"},
      {"Data\\Sprite.GRF", "data/sprite.grf"},
      {"a/B\\c", "a/b/c"},
      {"ÄÖ/Ü.TXT", "äö/ü.txt"},
      {"ΣΟΦΙΑ", "σοφια"},
      {"데이터/A.grf", "데이터/a.grf"},
      {"Data\\ÄB.GRF", "data/äb.grf"},
      {"", ""},
  };
  for (const auto& [rel, key] : cases) EXPECT_EQ(fileKey(rel), key) << rel;
}

TEST(SortedKeys, AscendingByBytes) {
  ScanMap files;
  for (const char* rel : {"b", "Ä", "a/b", "z", "A", "a-b"}) files.add(rel, rel, 0);
  // Plain byte order: "-" is 0x2D and "/" is 0x2F, so "a-b" precedes "a/b", and "ä" starts with
  // 0xC3, which puts it after "z".
  EXPECT_EQ(sortedKeys(files), (std::vector<std::string_view>{"a", "a-b", "a/b", "b", "z", "ä"}));
  EXPECT_TRUE(sortedKeys({}).empty());
}

TEST(IsGRF, LooksOnlyAtTheLastElementsExtension) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"DATA.GRF", true}, {"data.Grf", true},      {"sub/rdata.grf", true},     {"sub\\rdata.grf", true},
      {".grf", true},     {"data.grf.bak", false}, {"x.grf/readme.txt", false}, {"x.grf\\readme", false},
      {"grf", false},     {"datagrf", false},      {"data.gr", false},          {"", false},
  };
  for (const auto& [p, want] : cases) EXPECT_EQ(isGRF(p), want) << p;
}

TEST(FindCI, ReturnsTheOnDiskSpellingOfTheFirstMatch) {
  ScratchDir d;
  d.Write("DATA.INI");
  d.Write("Ärger.txt");
  d.MakeDir("SubFolder");
  EXPECT_EQ(findCI(d.path(), "data.ini"), "DATA.INI");
  EXPECT_EQ(findCI(d.path(), "DATA.INI"), "DATA.INI");
  EXPECT_EQ(findCI(d.path(), "äRGER.TXT"), "Ärger.txt");
  EXPECT_EQ(findCI(d.path(), "subfolder"), "SubFolder");
  // A name must match as a whole; "data" is only the beginning of DATA.INI.
  EXPECT_EQ(findCI(d.path(), "data"), "");
  EXPECT_EQ(findCI(d.Full("missing"), "data.ini"), "");

  d.Write("data.INI");
  // The listing already holds DATA.INI, Ärger.txt and SubFolder. A fourth entry appears only where
  // letter case matters, and "Data.Ini" then fits two names, of which the first in byte order
  // wins.
  if (platform::ReadDir(d.path()).value.size() == 4) {  // DATA.INI and data.INI side by side
    EXPECT_EQ(findCI(d.path(), "Data.Ini"), "DATA.INI");
  }
}

TEST(ResolveCI, FindsEachElementWithoutRegardToCase) {
  ScratchDir d;
  d.Write("Patch/Sub/New.grf", "x");
  EXPECT_EQ(resolveCI(d.Full("Patch/Sub/New.grf")), d.Full("Patch/Sub/New.grf"));
  const std::string found = resolveCI(d.Full("patch/SUB/new.GRF"));
  if (platform::kWindows) {
    // Windows' own lookup ignores case already, so the typed spelling comes back there.
    EXPECT_TRUE(utf8::EqualFold(found, d.Full("Patch/Sub/New.grf"))) << found;
  } else {
    EXPECT_EQ(found, d.Full("Patch/Sub/New.grf"));
  }
  // "patch" has a match but "other" does not, and one missing element makes the whole result empty
  // instead of a partial path.
  EXPECT_EQ(resolveCI(d.Full("patch/other/new.grf")), "");
  EXPECT_EQ(resolveCI(d.Full("nothing/at/all")), "");
}

TEST(HashFile, DigestsWholeFilesInLowerCaseHex) {
  ScratchDir d;
  // The odd length is no multiple of any even buffer size, so reading in blocks has to deal with a
  // short last one.
  std::string big(3 * 1024 * 1024 + 7, '\0');
  // The pattern repeats every 251 bytes, a prime, so blocks of a power of two in length differ
  // from their neighbours and a swapped or repeated block changes the digest.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  platform::Sha256 sha;
  sha.Update(big.data(), big.size());
  std::string bigDigest;
  for (uint8_t b : sha.Finish()) {
    bigDigest += "0123456789abcdef"[b >> 4];
    bigDigest += "0123456789abcdef"[b & 15];
  }

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {big, bigDigest},
  };
  for (const auto& [content, digest] : cases) {
    const OwnedFile lf{"f.bin", d.Write("f.bin", content), static_cast<int64_t>(content.size())};
    Result<std::string> got = hashFile(lf);
    ASSERT_TRUE(got.ok()) << got.err.message();
    EXPECT_EQ(got.value, digest) << content.size() << " bytes";
  }
}

TEST(HashFile, OwnProgressIsLabelledAndEnded) {
  ScratchDir d;
  const OwnedFile lf{"sub/a.bin", d.Write("sub/a.bin", "12345"), 5};
  // It is not passed to hashFile; constructing it is enough to receive the calls, so it must exist
  // before the hashing starts.
  RecordingReporter rec;
  ASSERT_TRUE(hashFile(lf).ok());
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"progress checking sub/a.bin|5|5", "done"}));
}

TEST(HashFile, CallersProgressCountsButStaysOpen) {
  ScratchDir d;
  const OwnedFile lf{"a.bin", d.Write("a.bin", "12345"), 5};
  RecordingReporter rec;
  progress pr("all files", 100);
  pr.done = 10;
  ASSERT_TRUE(hashFile(lf, &pr).ok());
  // The 5 bytes read are added to the 10 already counted. No "done" follows, because ending a
  // progress is left to whoever created it.
  EXPECT_EQ(pr.done, 15);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"progress all files|15|100"}));
}

TEST(HashFile, FailuresAreReturnedAndOwnProgressStillEnds) {
  ScratchDir d;
  RecordingReporter rec;
  EXPECT_FALSE(hashFile({"missing.bin", d.Full("missing.bin"), 5}).ok());
  EXPECT_TRUE(rec.calls.empty());  // nothing was shown for a file that never opened

  // A folder is refused before any reading.
  d.MakeDir("folder");
  EXPECT_EQ(hashFile({"folder", d.Full("folder"), 4096}).err.message(), "not a regular file");
  EXPECT_TRUE(rec.calls.empty());
  // A file that opens and then fails to read: the kernel answers a read of this process's
  // memory at address 0 with an input/output error.
  if (!platform::kWindows) {
    EXPECT_TRUE(hashFile({"mem", "/proc/self/mem", 4096}).err.Is(platform::errDiskFailing));
    // back() on an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls.back(), "done");
  }
}

}  // namespace
}  // namespace velmar
