#include "scan_indexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grf_writer.h"
#include "scan.h"
#include "scan_hashes.h"
#include "scan_listing.h"
#include "test_util.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {
namespace {

VELMAR_THREADED_SUITES(ParallelIndexer);

using testutil::GrfWriter;
using testutil::OwnedFile;
using testutil::RecordingReporter;
using testutil::ScratchDir;

// Archives of every kind the listing tells apart, and a file that is no archive.
struct Client {
  ScratchDir dir;
  std::vector<OwnedFile> owned;
  std::vector<localFile> files;

  Client() {
    GrfWriter big;
    for (int i = 0; i < 3000; ++i) big.AddFile(Sprintf("data\\%d.txt", i), std::string(size_t(i % 700), 'a' + i % 26));
    GrfWriter damaged;
    damaged.AddFile("data\\a.txt", "alpha");
    damaged.AddStored("data\\bad.txt", "not zlib", 40);
    GrfWriter foreign;
    foreign.signature = "Not a GRF";
    add("a.grf", big.Build());
    add("b.txt", "not an archive");
    add("c.grf", damaged.Build());
    add("d.grf", foreign.Build());
    add("e.grf", "GRF");
    for (const OwnedFile& o : owned) files.push_back(o);
  }
  void add(const std::string& name, const std::string& bytes) {
    owned.push_back({name, dir.Write(name, bytes), static_cast<int64_t>(bytes.size())});
  }
  std::vector<const localFile*> pointers() const {
    std::vector<const localFile*> out;
    for (const localFile& f : files) out.push_back(&f);
    return out;
  }
};

// "progress label|done|total" without its count, which depends on when the display looks.
std::string WithoutCount(const std::string& call) {
  const std::vector<std::string> parts = Split(call, '|');
  return parts.size() == 3 ? parts[0] + "|" + parts[2] : call;
}

// Everything the manifest and the user get from the listings, in order: each archive's
// entries and the lines said, then the progress calls without their counts, repeats
// folded.
std::vector<std::string> Taken(const Client& c, bool start) {
  RecordingReporter rec;
  std::vector<std::string> out;
  {
    fileHashes hashes(c.pointers(), configuredPool(c.dir.path()));
    archiveIndexer indexer(c.pointers(), true);
    if (start) indexer.Start(hashes);
    for (const Result<std::string>& sum : hashes.Run([] {})) EXPECT_TRUE(sum.ok()) << sum.err.message();
    for (size_t i = 0; i < c.files.size(); ++i) {
      if (!isGRF(c.files[i].Rel)) continue;
      std::unique_ptr<MGRF> list = indexer.Take(i, [&out](const std::string& line) { out.push_back("say " + line); });
      if (list == nullptr) {
        out.emplace_back("no list");
        continue;
      }
      for (const MEntry& e : list->Entries) out.push_back(Sprintf("entry %s %d %d", e.Name, e.Size, e.CRC));
    }
  }
  for (const std::string& call : rec.calls) {
    const std::string uncounted = WithoutCount(call);
    if (out.empty() || out.back() != uncounted) out.push_back(uncounted);
  }
  return out;
}

TEST(ParallelIndexer, ListsAsIfEachArchiveWereListedInTurn) {
  const Client c;
  const std::vector<std::string> inTurn = Taken(c, false);
  ASSERT_GT(inTurn.size(), 3000u);
  for (const char* workers : {"1", "3"}) {
    SCOPED_TRACE(Sprintf("%s workers", workers));
    const testutil::ScopedEnv count("VELMAR_THREADS", workers);
    EXPECT_EQ(Taken(c, true), inTurn);
  }
}

// Left before every archive is taken, or before the hashing it waits behind has even
// begun, the indexer stops instead of waiting for ever.
TEST(ParallelIndexer, StopsWhenLeftBeforeEveryArchiveIsTaken) {
  const Client c;
  const testutil::ScopedEnv count("VELMAR_THREADS", "2");
  for (const bool hashFirst : {false, true}) {
    fileHashes hashes(c.pointers(), configuredPool(c.dir.path()));
    archiveIndexer indexer(c.pointers(), true);
    indexer.Start(hashes);
    if (hashFirst) {
      hashes.Run([] {});
      EXPECT_NE(indexer.Take(0, [](const std::string&) {}), nullptr);
    }
  }
}

}  // namespace
}  // namespace velmar
