// The manifest download against a small HTTP server on the loopback interface.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "manifest_sources.h"
#include "test_util.h"
#include "version.h"

namespace velmar {
namespace {

// Checks manifest downloading at two levels: httpGet on its own, then findManifestIn, which looks
// for a manifest in local places and can fall back to a URL. Each test gets a fresh fixture whose
// loopback server is built from one gzip manifest naming from-server.exe, so a result can be
// traced to the server by its bytes or by MainExe. The second fixture derives from the first and
// adds two scratch directories and a record of the printed lines.
VELMAR_THREADED_SUITES(FindManifestOnline, HttpDownload);

using std::chrono::milliseconds;
using testutil::LoopbackServer;

// Goes through saveManifest and a real file, since the ".gz" ending of the path is what selects
// compression. The bytes are read into the return value before `dir` is destroyed.
std::string GzipManifest(const std::string& mainExe) {
  Manifest m;
  m.Format = 1;
  m.MainExe = mainExe;
  testutil::ScratchDir dir;
  const std::string file = dir.Full("m.json.gz");
  EXPECT_FALSE(saveManifest(m, file));
  return testutil::ReadAll(file);
}

class HttpDownload : public ::testing::Test {
 protected:
  // Must stay declared above `server`: members are initialised in declaration order, and the
  // server is constructed from this string.
  const std::string manifest = GzipManifest("from-server.exe");
  LoopbackServer server{manifest};
};

TEST_F(HttpDownload, FetchesTheBodyWithTheCheckersUserAgent) {
  Result<std::string> body = httpGet(server.Url("/manifest"));
  ASSERT_TRUE(body.ok()) << body.err.message();
  EXPECT_EQ(body.value, manifest);
  // Comparing the whole list also proves that one fetch made exactly one recorded request.
  EXPECT_EQ(server.UserAgents(), std::vector<std::string>{std::string("Velmar-Checker/") + version});
}

TEST_F(HttpDownload, StatusOtherThan200IsAnError) {
  Result<std::string> body = httpGet(server.Url("/missing"));
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.err.message(), server.Url("/missing") + " returned HTTP 404");
}

TEST_F(HttpDownload, FollowsAtMostTenRedirects) {
  Result<std::string> ten = httpGet(server.Url("/redirect/10"));
  ASSERT_TRUE(ten.ok()) << ten.err.message();
  EXPECT_EQ(ten.value, manifest);

  Result<std::string> eleven = httpGet(server.Url("/redirect/11"));
  ASSERT_FALSE(eleven.ok());
  // The eleventh redirect has to fail as a redirect error, not be reported as the HTTP status of
  // the last answer.
  EXPECT_EQ(eleven.err.message().find("returned HTTP"), std::string::npos) << eleven.err.message();
}

// The limit is inclusive: 5000 bytes pass a limit of 5000 and fail one of 4999.
TEST_F(HttpDownload, RefusesABodyPastTheLimit) {
  const std::string big = server.Url("/big");  // 5000 bytes
  const std::string unsized = server.Url("/unsized");
  const std::string endless = server.Url("/endless");
  struct Case {
    std::string url;
    int64_t maxBody;
    std::string want;  // the error; empty: the whole body
  } cases[] = {
      {big, 5000, ""},
      {big, 4999, "Get \"" + big + "\": the response is larger than the limit of 4999 bytes"},
      // Without an announced length the limit is found while reading.
      {unsized, 5000, ""},
      {unsized, 4999, "Get \"" + unsized + "\": the response is larger than the limit of 4999 bytes"},
      // Reading stops at the limit, so a body without end is refused well before the
      // time limit (which only keeps a failure from hanging the tests).
      {endless, 1000, "Get \"" + endless + "\": the response is larger than the limit of 1000 bytes"},
  };
  for (const Case& c : cases) {
    platform::HttpLimits limits;
    limits.maxBody = c.maxBody;
    limits.totalTime = std::chrono::seconds(20);
    Result<std::string> body = httpGet(c.url, limits);
    if (c.want.empty()) {
      ASSERT_TRUE(body.ok()) << body.err.message();
      EXPECT_EQ(body.value.size(), 5000u);
    } else {
      ASSERT_FALSE(body.ok()) << c.url << " " << c.maxBody;
      EXPECT_EQ(body.err.message(), c.want);
    }
  }
}

TEST_F(HttpDownload, GivesUpAtTheTimeLimit) {
  platform::HttpLimits limits;
  limits.totalTime = milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  Result<std::string> body = httpGet(server.Url("/slow"), limits);
  EXPECT_FALSE(body.ok());
  // The bound is far looser than the 300 ms limit, so a busy machine does not fail the test while
  // a request that ignores the limit still can.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

class FindManifestOnline : public HttpDownload {
 protected:
  // An empty `src` names no manifest, leaving the search to the two directories and then `urlPath`
  // on the server. `printed` is cleared first, so it holds the lines of the latest call only.
  ManifestSearch Find(const std::string& src, const std::string& urlPath, bool offline,
                      const platform::HttpLimits& limits = {}) {
    printed.clear();
    return findManifestIn(src, client.path(), offline, ManifestPlaces{checker.path(), server.Url(urlPath), limits},
                          [this](const std::string& line) { printed += line + "\n"; });
  }

  testutil::ScratchDir checker;
  testutil::ScratchDir client;
  std::string printed;
};

TEST_F(FindManifestOnline, DownloadsWhenNoFileServes) {
  // Begins like a gzip file but cannot be unpacked. The space after \x08 is needed: a hex escape
  // takes every hex digit that follows, so it would swallow the "da" of "damaged".
  checker.Write("velmar-manifest.json.gz", "\x1f\x8b\x08 damaged");
  ManifestSearch found = Find("", "/manifest", false);
  ASSERT_TRUE(found.manifest) << found.error;
  EXPECT_EQ(found.manifest->MainExe, "from-server.exe");
  EXPECT_EQ(found.source, server.Url("/manifest"));
  EXPECT_EQ(found.error, "") << "the damaged file's error is not reported";
  EXPECT_EQ(printed, "Downloading the official file list from " + server.Url("/manifest") + " ...\n");
}

// The limit of 20 bytes is sure to be passed, because a gzip header and trailer alone take 18. The
// other cases allow 1 MiB, so the limit plays no part in them.
TEST_F(FindManifestOnline, ReportsWhatWentWrong) {
  struct Case {
    const char* name;
    std::string urlPath;
    bool offline;
    int64_t maxBody;
    std::string want;
  } cases[] = {
      {"server answers 404", "/missing", false, 1 << 20, server.Url("/missing") + " returned HTTP 404"},
      {"offline: no download", "/manifest", true, 1 << 20, "no manifest file found"},
      {"body past the limit", "/manifest", false, 20,
       "Get \"" + server.Url("/manifest") + "\": the response is larger than the limit of 20 bytes"},
  };
  for (const Case& c : cases) {
    platform::HttpLimits limits;
    limits.maxBody = c.maxBody;
    ManifestSearch found = Find("", c.urlPath, c.offline, limits);
    EXPECT_FALSE(found.manifest) << c.name;
    EXPECT_EQ(found.error, c.want) << c.name;
    // The download line is expected even when the download fails; only the offline case stays
    // silent.
    EXPECT_EQ(printed.empty(), c.offline) << c.name;
  }
}

TEST_F(FindManifestOnline, ANamedURLIsFetchedEvenOffline) {
  // The fallback URL is one that answers 404, so success shows that the named URL was the one
  // fetched.
  ManifestSearch found = Find(server.Url("/manifest"), "/missing", true);
  ASSERT_TRUE(found.manifest) << found.error;
  EXPECT_EQ(found.source, server.Url("/manifest"));
}

}  // namespace
}  // namespace velmar
