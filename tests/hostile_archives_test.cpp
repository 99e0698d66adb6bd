// Archives that claim more than a disk holds, and archives on a disk that fails, through
// the whole checker: claims that a sparse file backs with a hole cost no memory, and a
// read error in the header, the table or one entry is reported as that, with the rest
// of the archive still unpacked and compared.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "grf_writer.h"
#include "hostile_archives.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {
namespace {

using testutil::GrfWriter;
using testutil::ScratchDir;

constexpr auto kRunLimit = std::chrono::minutes(2);

// The sanitizers reserve far more address space than any limit here allows, so their
// builds run the checker without one; the plain build holds the bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The saved report of a text-mode check run under `workers`, on Linux under an
// address-space limit of `limitMib`; the report is removed.
std::string CheckReport(std::vector<std::string> args, const char* workers, int64_t limitMib) {
  args.insert(args.begin(), {"-text", "-no-pause", "-no-system"});
  std::string program = VELMAR_CHECKER_EXE;
  if (!platform::kWindows && !kSanitized && limitMib > 0) {
    args.insert(args.begin(), {Sprintf("--as=%d", limitMib << 20), "--", program});
    program = "prlimit";
  }
  platform::ProcessResult run = platform::RunProcess(program, args, {{"VELMAR_THREADS", workers}}, kRunLimit);
  EXPECT_FALSE(run.err) << run.err.message() << "\n" << run.output;
  const std::string saved = testutil::SavedReportPath(run.output);
  if (saved.empty()) {
    ADD_FAILURE() << "no report saved:\n" << run.output;
    return {};
  }
  std::string report = ReplaceAll(testutil::ReadAll(saved), "\r\n", "\n");
  platform::RemoveFile(saved);
  return report;
}

void ExpectHolds(const std::string& report, const std::vector<std::string>& shown,
                 const std::vector<std::string>& hidden = {}) {
  bool held = true;
  for (const std::string& s : shown) held = held && Contains(report, s);
  for (const std::string& s : hidden) held = held && !Contains(report, s);
  EXPECT_TRUE(held) << "should show: " << Join(shown, " | ") << "\nshould not show: " << Join(hidden, " | ") << "\n"
                    << report;
}

// Sixteen records claiming a GiB of stored data each in a file that a hole makes that
// large: with four workers, a buffer of the claimed size per worker would need 4 GiB.
TEST(HostileArchives, ClaimsThatAHoleBacksCostNoMemory) {
  if (platform::kWindows) GTEST_SKIP() << "Wine writes a file's hole out as zeros";
  constexpr uint32_t kClaim = uint32_t{1} << 30;
  ScratchDir client;
  client.Write("Velmar.exe", "MZ");
  client.Write("DATA.INI", "[Data]\r\n0=sparse.grf\r\n");
  GrfWriter w;
  for (int i = 0; i < 16; ++i) {
    GrfWriter::Record& r = w.AddFile(Sprintf("data\\claim%02d.txt", i), "small");
    r.compSize = r.alignedSize = kClaim - static_cast<uint32_t>(i) * 4096;
    r.offset = static_cast<uint32_t>(i) * 4096;  // no two share a range
  }
  const std::string path = client.Write("sparse.grf", w.Build());
  std::filesystem::resize_file(std::filesystem::path(path), uint64_t{kClaim} + 4096);
  const std::string report = CheckReport({"-offline", client.path()}, "4", 192);
  ExpectHolds(report,
              {"sparse.grf: GRF 0x200, ", ", 16 files inside\n",
               "    data\\claim15.txt: not unpacked: the stored data of the files inside overlap"},
              {"files cut off at the end"});
}

#ifdef VELMAR_DISKMODEL_EXE
// A client folder seen through the disk model's mirror, which fails reads of one byte
// range of data.grf with an input/output error.
class FailingDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/dev/fuse") || platform::GetEnv("USER") == "nobody") GTEST_SKIP() << "no FUSE";
    source_ = work_.MakeDir("source");
    mount_ = work_.MakeDir("mirror");
    work_.Write("source/Velmar.exe", "MZ");
    work_.Write("source/DATA.INI", "[Data]\r\n0=data.grf\r\n");
    for (int i = 0; i < 3; ++i) {
      writer_.AddFile("data\\" + std::string(1, static_cast<char>('a' + i)) + ".bin", testutil::Noise(64 << 10, 7 + i),
                      0x01, 0);
    }
    work_.Write("source/data.grf", writer_.Build());
    manifest_ = work_.Full("manifest.json");
    platform::ProcessResult made =
        platform::RunProcess(VELMAR_CHECKER_EXE, {"-make-manifest", "-no-pause", "-o", manifest_, source_}, {},
                             kRunLimit);
    ASSERT_FALSE(made.err) << made.output;
    // Other damage beside the failing range: a byte of c.bin's stored data changed.
    std::string damaged = writer_.Build();
    damaged[46 + writer_.records[2].offset + 1000] ^= 0x5A;
    work_.Write("source/data.grf", damaged);
  }
  void TearDown() override {
    if (mounted_) platform::RunProcess("umount", {mount_}, {}, kRunLimit);
  }

  // Mounts the mirror failing reads of data.grf's bytes [offset, offset + length).
  bool Mount(int64_t offset, int64_t length) {
    platform::ProcessResult run =
        platform::RunProcess(VELMAR_DISKMODEL_EXE,
                             {"--disk=none", Sprintf("--fail=data.grf:%d:%d", offset, length), source_, mount_}, {},
                             kRunLimit);
    mounted_ = !run.err;
    return mounted_;
  }

  int64_t EntryData(size_t i) const { return 46 + writer_.records[i].offset; }
  int64_t TableAt() const { return 46 + static_cast<int64_t>(writer_.data.size()); }

  ScratchDir work_;
  GrfWriter writer_;
  std::string source_, mount_, manifest_;
  bool mounted_ = false;
};

TEST_F(FailingDisk, ReadErrorsInAnArchiveNameWhereTheyHit) {
  struct Case {
    const char* place;
    int64_t offset, length;
    std::vector<std::string> args, shown;
  };
  const std::string entryError = "data\\b.bin: cannot read data: Input/output error";
  const std::string otherDamage = "data\\c.bin: data is damaged: incorrect data check";
  const std::vector<Case> cases = {
      {"header", 0, 46, {"-offline"}, {"[X] data.grf: cannot read the header: Input/output error"}},
      {"table", TableAt(), 1, {"-offline"}, {"[X] data.grf: cannot read file table header: Input/output error"}},
      {"entry, deep check",
       EntryData(1) + 5000,
       1,
       {"-offline"},
       {"  [X] data.grf: 2 file(s) inside are damaged", entryError, otherDamage}},
      {"entry, comparison",
       EntryData(1) + 5000,
       1,
       {"-manifest", manifest_},
       {"Cannot read data.grf: ",
        "data.grf does not match the official file: 0 missing inside, 0 different size, 0 different content, 2 damaged",
        entryError, otherDamage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    if (!Mount(c.offset, c.length)) GTEST_SKIP() << "the mirror could not be mounted (FUSE needs root here)";
    std::vector<std::string> args = c.args;
    args.push_back(mount_);
    ExpectHolds(CheckReport(args, "2", 0), c.shown, {"too small to be a GRF"});
    platform::RunProcess("umount", {mount_}, {}, kRunLimit);
    mounted_ = false;
  }
}
#endif

}  // namespace
}  // namespace velmar
