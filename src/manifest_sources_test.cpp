/*
 * Runs the manifest search and loader against real files in scratch folders. A search test puts
 * valid or damaged bytes under the default names or a name of its own, searches offline so that no
 * default download is listed, and checks which file won or how the errors were joined. Valid
 * manifests carry a mark in MainExe, which ties the loaded content to the file it was read from.
 * The last two tests call isURL and loadManifest directly.
 */
#include "manifest_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"
#include "util/path.h"

namespace velmar {
namespace {

// The bytes of a valid manifest whose main_exe tells where it came from.
std::string ManifestBytes(const std::string& mark, bool gzip) {
  Manifest m;
  m.Format = 1;
  m.MainExe = mark;
  testutil::ScratchDir dir;
  // saveManifest chooses compression by the name's ending, so the `gzip` flag acts through this
  // file name alone.
  const std::string file = dir.Full(gzip ? "m.json.gz" : "m.json");
  // A true Error means failure. EXPECT is used because ASSERT would need a function that returns
  // void.
  EXPECT_FALSE(saveManifest(m, file));
  return testutil::ReadAll(file);
}

// A gzip header followed by too little data.
constexpr std::string_view kDamaged("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff\x01\x02", 12);

// Google Test builds a new fixture object for each test, so files put in these folders by one test
// are not seen by the next.
class FindManifest : public ::testing::Test {
 protected:
  std::string Put(const testutil::ScratchDir& dir, const char* name, std::string_view bytes) {
    return dir.Write(name, bytes);
  }
  // The URL is empty, so not even `offline` = false would add a download. With an empty
  // `checkerDir` the two candidates beside the checker drop out and the client folder's two
  // remain.
  ManifestSearch Find(const std::string& src, bool offline, std::string checkerDir = "") {
    return findManifestIn(src, client.path(), offline, ManifestPlaces{std::move(checkerDir), "", {}});
  }

  testutil::ScratchDir checker;
  testutil::ScratchDir client;
};

TEST_F(FindManifest, NothingThere) {
  // All four default paths fail Stat. As no source was named, each is skipped without an error,
  // and the fallback text is used for the empty error list.
  ManifestSearch found = Find("", true, checker.path());
  EXPECT_FALSE(found.manifest);
  EXPECT_EQ(found.source, "");
  EXPECT_EQ(found.error, "no manifest file found");
  // The checker's own folder (here the test program's) holds no manifest either.
  EXPECT_EQ(findManifest("", client.path(), true).error, "no manifest file found");
}

TEST_F(FindManifest, TriesTheCandidatesInOrder) {
  enum Where { kChecker, kClient };
  enum Kind { kGzip, kPlain, kBroken };
  struct File {
    Where where;
    const char* name;
    // The kind of bytes is separate from the name, so a case can put gzip under a .json name or
    // plain JSON under a .gz one.
    Kind kind;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    Where wantWhere;  // the file the manifest must come from
    const char* wantName;
  } cases[] = {
      {"checker's .gz first",
       {{kChecker, "velmar-manifest.json.gz", kGzip},
        {kChecker, "velmar-manifest.json", kPlain},
        {kClient, "velmar-manifest.json.gz", kGzip}},
       kChecker,
       "velmar-manifest.json.gz"},
      {"checker's .json second",
       {{kChecker, "velmar-manifest.json", kPlain}, {kClient, "velmar-manifest.json.gz", kGzip}},
       kChecker,
       "velmar-manifest.json"},
      {"client's .gz third",
       {{kClient, "velmar-manifest.json.gz", kGzip}, {kClient, "velmar-manifest.json", kPlain}},
       kClient,
       "velmar-manifest.json.gz"},
      {"client's .json last", {{kClient, "velmar-manifest.json", kPlain}}, kClient, "velmar-manifest.json"},
      {"a damaged file is passed over",
       {{kChecker, "velmar-manifest.json.gz", kBroken}, {kClient, "velmar-manifest.json", kPlain}},
       kClient,
       "velmar-manifest.json"},
      {"gzip under a plain name", {{kClient, "velmar-manifest.json", kGzip}}, kClient, "velmar-manifest.json"},
      {"plain JSON under a .gz name",
       {{kClient, "velmar-manifest.json.gz", kPlain}},
       kClient,
       "velmar-manifest.json.gz"},
  };
  for (const Case& c : cases) {
    // New folders for each case: a file left from an earlier case could otherwise win the search.
    testutil::ScratchDir checkerDir, clientDir;
    auto dir = [&](Where w) -> const testutil::ScratchDir& { return w == kChecker ? checkerDir : clientDir; };
    for (const File& f : c.files) {
      // The mark is the file's own full path. MainExe must therefore equal the reported source,
      // which shows that the content and the source belong to the same file.
      const std::string mark = dir(f.where).Full(f.name);
      dir(f.where).Write(f.name, f.kind == kBroken ? std::string(kDamaged) : ManifestBytes(mark, f.kind == kGzip));
    }
    ManifestSearch found = findManifestIn("", clientDir.path(), true, ManifestPlaces{checkerDir.path(), "", {}});
    ASSERT_TRUE(found.manifest) << c.name << ": " << found.error;
    EXPECT_EQ(found.error, "") << c.name;
    EXPECT_EQ(found.source, dir(c.wantWhere).Full(c.wantName)) << c.name;
    EXPECT_EQ(found.manifest->MainExe, found.source) << c.name << ": the content is that file's";
  }
}

TEST_F(FindManifest, JoinsTheErrorsOfEveryFailedCandidate) {
  Put(checker, "velmar-manifest.json.gz", kDamaged);
  Put(client, "velmar-manifest.json", "{");
  ManifestSearch found = Find("", true, checker.path());
  EXPECT_FALSE(found.manifest);
  // Errors follow the order of the candidates: the checker's .gz first, the client's .json second.
  // The two default files that are missing add nothing between them.
  EXPECT_EQ(found.error,
            "manifest is damaged: gzip: unexpected end of data; "
            "manifest is not valid: syntax error at byte 1: Missing a name for object member.");
}

TEST_F(FindManifest, TheClientFolderAsTheCheckerFolderIsTriedTwice) {
  Put(client, "velmar-manifest.json.gz", kDamaged);
  // Candidates are not checked for duplicates, so the one damaged file is loaded twice and its
  // message appears twice.
  ManifestSearch found = Find("", true, client.path());
  EXPECT_EQ(found.error,
            "manifest is damaged: gzip: unexpected end of data; manifest is damaged: gzip: unexpected end of data");
}

TEST_F(FindManifest, ANamedSourceIsTheOnlyCandidate) {
  Put(client, "velmar-manifest.json", ManifestBytes("default", false));
  const std::string missing = path::Join(client.path(), "nope.json");
  ManifestSearch found = Find(missing, true, checker.path());
  EXPECT_FALSE(found.manifest);
  // rfind with position 0 tests for a prefix. The text after it comes from the system and varies
  // by platform, so it is not compared. The absence of ';' below shows that the valid default
  // file's folder added no second error.
  EXPECT_EQ(found.error.rfind("open " + missing + ": ", 0), 0u) << found.error;
  EXPECT_EQ(found.error.find(';'), std::string::npos) << found.error;

  const std::string named = Put(client, "mine.json", ManifestBytes("named", true));
  found = Find(named, true, checker.path());
  ASSERT_TRUE(found.manifest) << found.error;
  EXPECT_EQ(found.source, named);
  EXPECT_EQ(found.manifest->MainExe, "named");
}

TEST_F(FindManifest, ALocalFileWhoseNameBeginsWithHttpIsReadWithoutADownload) {
  const std::string named = Put(client, "httpdocs.json", ManifestBytes("local", false));
  for (const std::string& src : {named, std::string("httpdocs-missing.json")}) {
    SCOPED_TRACE(src);
    std::vector<std::string> said;
    ManifestSearch found = findManifestIn(src, client.path(), true, ManifestPlaces{},
                                          [&](const std::string& line) { said.push_back(line); });
    // The search calls `say` only for a candidate that isURL accepts, so an empty list shows that
    // the file branch was taken.
    EXPECT_EQ(said, std::vector<std::string>{});
    if (src == named) {
      ASSERT_TRUE(found.manifest) << found.error;
      EXPECT_EQ(found.manifest->MainExe, "local");
    } else {
      EXPECT_EQ(found.error.rfind("open httpdocs-missing.json: ", 0), 0u) << found.error;
    }
  }
}

TEST(IsURL, OnlyTheTwoLowerCaseSchemesDownload) {
  const std::pair<const char*, bool> cases[] = {
      {"https://host/m.json.gz", true}, {"http://host/m.json", true}, {"httpdocs/m.json", false},
      {"HTTPS://host/m.json", false},   {"ftp://host/m.json", false}, {"http:/host", false},
  };
  for (const auto& [src, want] : cases) EXPECT_EQ(isURL(src), want) << src;
}

TEST(LoadManifest, ReportsTheSystemErrorWithThePath) {
  testutil::ScratchDir dir;
  auto r = loadManifest(dir.path());
  ASSERT_FALSE(r.ok());
  // Linux opens a folder and fails to read it; Windows fails to open it.
  const std::string& msg = r.err.message();
  EXPECT_TRUE(msg.rfind("read " + dir.path() + ": ", 0) == 0 || msg.rfind("open " + dir.path() + ": ", 0) == 0) << msg;
}

}  // namespace
}  // namespace velmar
