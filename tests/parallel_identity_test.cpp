// The whole program with one worker and with several, reading as on a disk that seeks and
// as on an SSD, gives the same bytes: the reports of check runs, deep checks and archive
// comparisons, and the manifests it builds, over the sample client, each of its damages
// and the hostile archives.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "hostile_archives.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {
namespace {

VELMAR_THREADED_SUITES(ParallelIdentity);

constexpr auto kRunLimit = std::chrono::minutes(5);
// How many workers, and the kind of disk they read from (one reader, or several).
struct Setting {
  const char* workers;
  const char* disk;
};
// One worker on a disk that seeks, as before; one on an SSD; two, as on the smallest PC;
// seven, more than the cores of this machine. Under Wine, where every run of the checker
// costs seconds, the first and the last.
std::vector<Setting> Settings() {
  if (platform::kWindows) return {{"1", "hdd"}, {"7", "ssd"}};
  return {{"1", "hdd"}, {"1", "ssd"}, {"2", "hdd"}, {"7", "ssd"}};
}
// The damages that change what the checks find; under Wine only those that reach the
// archive code, which is where the workers share out entries.
std::vector<const char*> Damages() {
  if (platform::kWindows) return {"corrupt-entry", "repacked-archive"};
  return {"missing-file", "truncated-archive", "corrupt-entry", "repacked-archive", "wrapper-dll", "crash-log"};
}

platform::ProcessResult RunWith(Setting setting, const std::string& exe, const std::vector<std::string>& args) {
  return platform::RunProcess(exe, args, {{"VELMAR_THREADS", setting.workers}, {"VELMAR_DISK", setting.disk}},
                              kRunLimit);
}

void MustRun(const std::string& exe, const std::vector<std::string>& args) {
  platform::ProcessResult run = RunWith(Settings().front(), exe, args);
  ASSERT_FALSE(run.err) << exe << ": " << run.err.message() << "\n" << run.output;
}

// The saved report of one text-mode run, without its time line; the report is removed.
std::string Report(Setting workers, std::vector<std::string> args) {
  args.insert(args.begin(), {"-text", "-no-pause", "-no-system"});
  platform::ProcessResult run = RunWith(workers, VELMAR_CHECKER_EXE, args);
  EXPECT_FALSE(run.err) << run.err.message() << "\n" << run.output;
  const std::string saved = testutil::SavedReportPath(run.output);
  if (saved.empty()) {
    ADD_FAILURE() << "no report saved:\n" << run.output;
    return {};
  }
  std::string report = testutil::ReadAll(saved);
  platform::RemoveFile(saved);
  return std::regex_replace(report, std::regex("Generated: +[^\r\n]*"), "Generated:");
}

// The manifest -make-manifest writes, without its creation time, and what it printed.
std::string BuiltManifest(Setting workers, const std::string& folder, const std::string& out) {
  platform::ProcessResult run =
      RunWith(workers, VELMAR_CHECKER_EXE, {"-make-manifest", "-no-pause", "-o", out, folder});
  EXPECT_FALSE(run.err) << run.err.message() << "\n" << run.output;
  std::string made = testutil::ReadAll(out);
  platform::RemoveFile(out);
  return std::regex_replace(made, std::regex("\"created\":\"[^\"]*\""), "\"created\":\"\"") + "\n" + run.output;
}

// A manifest whose every digest is wrong, so that a check run compares every archive
// entry by entry.
std::string WithWrongDigests(const std::string& manifest) {
  return std::regex_replace(manifest, std::regex("\"sha256\":\"[0-9a-f]{64}\""),
                            "\"sha256\":\"" + std::string(64, '0') + "\"");
}

// A client folder and the manifests that go with it.
struct Client {
  std::string name, folder, manifest, wrongDigests;
};

class ParallelIdentity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new testutil::ScratchDir();
    const std::string clean = work_->Full("clean");
    MustRun(VELMAR_MAKE_SAMPLE_EXE, {"--size", "3M", "--seed", "5", "--out", clean});
    const std::string manifest = work_->Full("clean.json");
    MustRun(VELMAR_CHECKER_EXE, {"-make-manifest", "-no-pause", "-o", manifest, clean});
    const std::string wrong = work_->Write("clean-wrong.json", WithWrongDigests(testutil::ReadAll(manifest)));
    clients_ = new std::vector<Client>{{"clean", clean, manifest, wrong}};
    if (platform::kWindows) clients_->clear();
    for (const char* damage : Damages()) {
      const std::string out = work_->Full(damage);
      MustRun(VELMAR_MAKE_SAMPLE_EXE, {"--from", clean, "--damage", damage, "--seed", "5", "--out", out});
      clients_->push_back({damage, out, manifest, wrong});
    }
    clients_->push_back(Hostile());
  }
  static void TearDownTestSuite() {
    delete clients_;
    clients_ = nullptr;
    delete work_;
    work_ = nullptr;
  }

  // The hostile archives in one client, with a manifest made from that client.
  static Client Hostile() {
    const std::string folder = work_->MakeDir("hostile");
    work_->Write("hostile/Velmar.exe", "MZ");
    work_->Write("hostile/DATA.INI", "[Data]\r\n0=sizes-at-the-limits.grf\r\n");
    for (const testutil::HostileArchive& a : testutil::HostileArchives()) {
      testutil::GrfWriter w;
      a.build(w);
      work_->Write("hostile/" + a.file, w.Build());
    }
    const std::string manifest = work_->Full("hostile.json");
    MustRun(VELMAR_CHECKER_EXE, {"-make-manifest", "-no-pause", "-o", manifest, folder});
    const std::string wrong = work_->Write("hostile-wrong.json", WithWrongDigests(testutil::ReadAll(manifest)));
    return {"hostile", folder, manifest, wrong};
  }

  // What `produce` gives with one worker must come out the same with every other setting.
  template <typename Produce>
  static void ExpectSameForEveryWorkerCount(Produce produce) {
    for (const Client& c : *clients_) {
      SCOPED_TRACE(c.name);
      const std::vector<Setting> settings = Settings();
      const std::string one = produce(settings.front(), c);
      ASSERT_FALSE(one.empty());
      for (size_t i = 1; i < settings.size(); ++i) {
        EXPECT_EQ(produce(settings[i], c), one) << settings[i].workers << " workers, " << settings[i].disk;
      }
    }
  }

  static testutil::ScratchDir* work_;
  static std::vector<Client>* clients_;
};
testutil::ScratchDir* ParallelIdentity::work_ = nullptr;
std::vector<Client>* ParallelIdentity::clients_ = nullptr;

TEST_F(ParallelIdentity, CheckRunWithTheManifest) {
  ExpectSameForEveryWorkerCount([](Setting workers, const Client& c) {
    return Report(workers, {"-manifest", c.manifest, c.folder});
  });
}

TEST_F(ParallelIdentity, DeepCheckWithoutAManifest) {
  ExpectSameForEveryWorkerCount([](Setting workers, const Client& c) {
    return Report(workers, {"-offline", c.folder});
  });
}

TEST_F(ParallelIdentity, EveryArchiveComparedEntryByEntry) {
  ExpectSameForEveryWorkerCount([](Setting workers, const Client& c) {
    return Report(workers, {"-manifest", c.wrongDigests, c.folder});
  });
}

TEST_F(ParallelIdentity, MadeManifests) {
  ExpectSameForEveryWorkerCount([](Setting workers, const Client& c) {
    return BuiltManifest(workers, c.folder, work_->Full("made-" + c.name + ".json"));
  });
}

}  // namespace
}  // namespace velmar
