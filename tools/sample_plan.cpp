/*
 * Decides what a client of about `size` bytes holds, without writing anything. PlanClient plans
 * the loose files, which count in full, then gives the rest to three groups of archives, whose
 * entries count at their estimated packed size. AddArchives splits a group into files, and one
 * ArchivePlanner per file draws categories, names and sizes until its budget is used. Loose files
 * share one generator, so the order of those calls matters; each archive has a fork under its own
 * name, so draws in one do not shift another's. DATA.INI comes last because it lists the planned
 * archives.
 */
#include "sample_plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "sample_content.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar::sample {
namespace {

using Names = std::vector<std::string_view>;

const Names kMonsters = {"poring", "drops",  "poporing", "lunatic",  "fabre",  "pupa",     "willow",      "roda_frog",
                         "condor", "hornet", "rocker",   "spore",    "zombie", "skeleton", "orc_warrior", "thief_bug",
                         "savage", "smokie", "yoyo",     "metaller", "creamy", "chonchon", "wolf",        "baphomet",
                         "osiris", "marina", "hydra",    "plankton", "vadon",  "kukre",    "deviruchi",   "isis"};
// Names stay in UTF-8 here. WriteArchive encodes them and stops with an error at one that has no
// EUC-KR form, so a new word must have one.
const Names kJobs = {"초보자", "검사",   "마법사", "궁수",     "성직자",   "상인",   "도둑",
                     "기사",   "위저드", "헌터",   "프리스트", "제철공",   "어세신", "크루세이더",
                     "세이지", "바드",   "무희",   "몽크",     "연금술사", "로그"};
const Names kItems = {"사과",     "바나나", "빨간포션",   "주황포션", "노란포션", "하얀포션", "파란포션", "나비날개",
                      "파리날개", "젤로피", "끈적한액체", "깃털",     "곰발바닥", "단검",     "롱소드",   "활",
                      "로드",     "모자",   "리본",       "안경",     "망토",     "신발",     "방패",     "갑옷"};
const Names kHeadgear = {"리본", "고글", "빵모자", "해골모자", "벨마르왕관", "토끼머리띠", "천사날개", "악마머리띠"};
const Names kInterface = {"btn_ok",      "btn_cancel",      "btn_close", "win_msgbox", "basic_interface",
                          "itemwin_mid", "login_interface", "기본창",    "인벤토리",   "장비창",
                          "스킬창",      "채팅창",          "상점",      "미니맵",     "로딩화면"};
const Names kIllustrations = {"kafra_01", "kafra_02", "velmar_guide", "카프라", "벨마르안내원", "대장장이"};
const Names kEffects = {"lens1",    "lens2",   "alpha_down", "pok3", "ring_blue", "magic_green",
                        "freezing", "thunder", "firewall",   "heal", "blessing",  "agi_up"};
const Names kMaps = {"prontera",   "geffen",    "payon",      "morocc",      "alberta",
                     "izlude",     "aldebaran", "prt_fild08", "pay_dun00",   "moc_pryd01",
                     "gef_fild10", "glast_01",  "yuno",       "lighthalzen", "hugel"};
const Names kModels = {"분수대", "집01", "집02", "나무01", "나무02", "가로등", "성벽", "교회", "다리", "우물", "벽돌"};
const Names kSounds = {"_attack_sword", "_attack_bow", "_hit_dagger", "_hit_mace", "ef_heal", "ef_firewall",
                       "ef_magnum",     "poring_die",  "wolf_attack", "level_up",  "click"};
const Names kLuaTables = {"iteminfo",      "accessoryid",   "accname",   "jobname",    "npcidentity", "skillinfolist",
                          "skilldescript", "skilltreeview", "questinfo", "titletable", "mapinfo"};
const Names kVelmarMaps = {"velmar_town", "velmar_fild01", "velmar_dun01"};
const Names kWaterFrames = {"water000", "water001", "water002", "water003", "water004", "water005"};

// One kind of file set that an archive holds: every base name gives one entry per
// extension (a sprite comes with its action file, a map with its three files).
struct Category {
  std::string_view folder;
  // The first extension stands for the whole set when UniqueBase looks for a free name.
  std::vector<std::string_view> exts;
  const Names* names;
  std::string_view prefix, suffix;  // around the base name, e.g. the gender of sprites
  // A share of the draws, counted in sets and not in bytes: in kServerData the weights add up to
  // 26, so a weight of 6 wins about 6 draws in 26.
  int weight;
};

const std::vector<Category> kMainData = {
    {"data\\sprite\\몬스터", {".spr", ".act"}, &kMonsters, "", "", 14},
    {"data\\sprite\\인간족\\몸통\\남", {".spr", ".act"}, &kJobs, "", "_남", 6},
    {"data\\sprite\\인간족\\몸통\\여", {".spr", ".act"}, &kJobs, "", "_여", 6},
    {"data\\sprite\\인간족\\머리통\\남", {".spr", ".act"}, &kJobs, "", "_남", 3},
    {"data\\sprite\\아이템", {".spr", ".act"}, &kItems, "", "", 8},
    {"data\\sprite\\npc", {".spr", ".act"}, &kIllustrations, "", "", 3},
    {"data\\palette\\몸", {".pal"}, &kJobs, "", "_남", 3},
    {"data\\texture\\유저인터페이스", {".bmp"}, &kInterface, "", "", 8},
    {"data\\texture\\유저인터페이스\\illust", {".bmp"}, &kIllustrations, "", "", 2},
    {"data\\texture\\워터", {".jpg"}, &kWaterFrames, "", "", 3},
    {"data\\texture\\effect", {".tga"}, &kEffects, "", "", 5},
    {"data\\texture\\프론테라", {".bmp"}, &kModels, "", "", 5},
    {"data\\model\\프론테라", {".rsm"}, &kModels, "", "", 5},
    {"data", {".rsw", ".gnd", ".gat"}, &kMaps, "", "", 4},
    {"data\\wav", {".wav"}, &kSounds, "", "", 6},
    {"data\\wav\\effect", {".wav"}, &kEffects, "", "", 3},
    {"data\\imf", {".imf"}, &kJobs, "", "", 2},
    {"data\\luafiles514\\lua files\\datainfo", {".lub"}, &kLuaTables, "", "", 3},
};

// Folders and words overlap with kMainData, so both groups can hold an entry of the same name,
// such as data\wav\click.wav; names are unique within one archive only.
const std::vector<Category> kSecondData = {
    {"data\\texture\\유저인터페이스\\renewal", {".bmp"}, &kInterface, "", "", 6},
    {"data\\texture\\effect", {".tga"}, &kEffects, "", "", 4},
    {"data\\model\\프론테라", {".rsm"}, &kModels, "", "", 4},
    {"data\\wav", {".wav"}, &kSounds, "", "", 4},
    {"data\\sprite\\몬스터", {".spr", ".act"}, &kMonsters, "", "", 6},
    {"data", {".rsw", ".gnd", ".gat"}, &kMaps, "", "", 2},
};

// A prefix or suffix joins the word directly: the second row turns 리본 into
// data\sprite\악세사리\남\남_리본.
const std::vector<Category> kServerData = {
    {"data\\sprite\\아이템", {".spr", ".act"}, &kItems, "", "", 6},
    {"data\\sprite\\악세사리\\남", {".spr", ".act"}, &kHeadgear, "남_", "", 4},
    {"data\\sprite\\악세사리\\여", {".spr", ".act"}, &kHeadgear, "여_", "", 4},
    {"data\\texture\\유저인터페이스\\illust", {".bmp"}, &kIllustrations, "", "", 3},
    {"data\\texture\\유저인터페이스\\item", {".bmp"}, &kItems, "", "", 4},
    {"data", {".rsw", ".gnd", ".gat"}, &kVelmarMaps, "", "", 2},
    {"data\\luafiles514\\lua files\\datainfo", {".lub"}, &kLuaTables, "", "", 3},
};

struct SizeRange {
  std::string_view ext;
  // Bounds in bytes before packing; EntrySize lowers max to the client's largest entry.
  int64_t min, max;
};

constexpr int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

const SizeRange kSizes[] = {
    {".spr", 600, 400 * KiB},     {".act", 300, 120 * KiB},     {".pal", 1024, 1024},
    {".bmp", 1 * KiB, 1 * MiB},   {".jpg", 2 * KiB, 300 * KiB}, {".tga", 1 * KiB, 512 * KiB},
    {".rsm", 2 * KiB, 800 * KiB}, {".rsw", 2 * KiB, 200 * KiB}, {".gnd", 20 * KiB, 12 * MiB},
    {".gat", 5 * KiB, 3 * MiB},   {".wav", 2 * KiB, 4 * MiB},   {".imf", 60, 2 * KiB},
    {".lub", 40, 8 * MiB},
};

// Now and then a file is far larger than its kind usually is: an uncompressed texture
// atlas, a long recording, a huge custom map.
constexpr uint64_t kOutlierOdds = 4000;

// For .gat with `largest` at 1 MiB the usual range is 5 KiB to 1 MiB instead of 3 MiB. An
// extension without a row in kSizes ranges from 1 to `largest`.
int64_t EntrySize(std::string_view ext, int64_t largest, Rng& rng) {
  int64_t lo = 1, hi = largest;
  for (const SizeRange& r : kSizes) {
    // The outer max keeps hi from falling below lo when `largest` is under the kind's minimum.
    if (r.ext == ext) lo = r.min, hi = std::max(r.min, std::min(r.max, largest));
  }
  // hi > lo is tested first, so a fixed size, as .pal has, is no candidate for an outlier and
  // spends no draw on it. When the test holds, hi is at most `largest`, so the bounds are in
  // order.
  if (hi > lo && rng.Below(kOutlierOdds) == 0) return rng.LogBetween(hi, largest);
  return rng.LogBetween(lo, hi);
}

// Chooses entries of the archive's categories until their estimated stored size
// reaches the budget. Base names repeat with a number once each is used.
class ArchivePlanner {
 public:
  ArchivePlanner(std::string file, int64_t largest, Rng rng) : largest_(largest), rng_(rng) {
    archive_.file = std::move(file);
  }

  // The budget is charged with the estimated packed size: 1000 bytes of .bmp add 200. Both `name`
  // and `ext` are used before the moves that give them away.
  void Add(std::string name, std::string ext, int64_t size) {
    budgetUsed_ += static_cast<int64_t>(static_cast<double>(size) * CompressedShare(ext));
    taken_.insert(name);
    archive_.entries.push_back({std::move(name), std::move(ext), size});
  }

  // Whole sets are added, so the total can pass the budget by part of a set; entries added earlier
  // count too. The weights must sum to more than zero, as PickCategory draws a number below that
  // sum.
  void FillTo(int64_t budget, const std::vector<Category>& categories) {
    int totalWeight = 0;
    for (const Category& c : categories) totalWeight += c.weight;
    while (budgetUsed_ < budget) AddSet(PickCategory(categories, totalWeight));
  }

  PlannedArchive Take() { return std::move(archive_); }

 private:
  // Treats the weights as stretches of one line: in kServerData a pick of 7 is past the first
  // weight of 6, becomes 1 and falls within the second weight of 4. The last return is not reached
  // while totalWeight is the sum of the weights.
  const Category& PickCategory(const std::vector<Category>& categories, int totalWeight) {
    int pick = static_cast<int>(rng_.Below(static_cast<uint64_t>(totalWeight)));
    for (const Category& c : categories) {
      if (pick < c.weight) return c;
      pick -= c.weight;
    }
    return categories.back();
  }

  void AddSet(const Category& c) {
    const std::string base = UniqueBase(c);
    for (std::string_view ext : c.exts) {
      Add(base + std::string(ext), std::string(ext), EntrySize(ext, largest_, rng_));
    }
  }

  std::string UniqueBase(const Category& c) {
    const std::string_view word = rng_.Pick(*c.names);
    const std::string stem = Sprintf("%s\\%s%s%s", c.folder, c.prefix, word, c.suffix);
    // n refers to the count kept for this stem, so the search resumes where the last one stopped:
    // click, click_01, click_02. It moves on only when a name is taken; AddSet then claims the one
    // returned.
    for (int& n = uses_[stem];; ++n) {
      std::string base = n == 0 ? stem : Sprintf("%s_%02d", stem, n);
      if (!taken_.count(base + std::string(c.exts.front()))) return base;
    }
  }

  PlannedArchive archive_;
  int64_t largest_;
  Rng rng_;
  int64_t budgetUsed_ = 0;
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, int> uses_;
};

// A GRF addresses its data with 32-bit offsets; one archive stays well below 4 GiB.
constexpr int64_t kLargestArchive = 3 * GiB;

void AddArchives(ClientPlan* plan, std::string_view stem, int64_t budget, const std::vector<Category>& categories,
                 int64_t largest, const Rng& rng) {
  // Each part takes up to 3 GiB: a budget of 7 GiB for "data" gives data.grf and data2.grf with 3
  // GiB each and data3.grf with 1 GiB. A budget of 0 gives no archive.
  for (int part = 1; budget > 0; ++part) {
    const std::string file = part == 1 ? std::string(stem) + ".grf" : Sprintf("%s%d.grf", stem, part);
    // The words "plan of" keep these draws apart from those for the content, which WriteArchive
    // forks by the bare file name.
    ArchivePlanner planner(file, largest, rng.Fork("plan of " + file));
    if (stem == "data" && part == 1) {
      // Fixed entries go in before FillTo, so they are there however small the budget is, and they
      // count toward it.
      planner.Add("data\\clientinfo.xml", ".xml", 1100);
      planner.Add("data\\msgstringtable.txt", ".txt", std::min<int64_t>(largest, 180 * KiB));
    }
    if (file == kServerArchive) {
      planner.Add("data\\velmar_version.txt", ".txt", 6);
      planner.Add("data\\texture\\유저인터페이스\\velmar\\blank.bmp", ".bmp", 0);
    }
    planner.FillTo(std::min(budget, kLargestArchive), categories);
    plan->archives.push_back(planner.Take());
    budget -= kLargestArchive;
  }
}

void AddFile(ClientPlan* plan, std::string rel, int64_t size) {
  const size_t dot = rel.rfind('.');
  // A name without a dot gets an empty extension, which MakeContent fills with noise. Lower case
  // is needed for the match in kFormats, and this must run before `rel` is moved away.
  std::string ext = dot == std::string::npos ? "" : AsciiLower(rel.substr(dot));
  plan->files.push_back({std::move(rel), std::move(ext), size, ""});
}

std::string DataIni(const ClientPlan& plan) {
  std::string ini = "[Data]\r\n";
  for (size_t i = 0; i < plan.archives.size(); ++i) ini += Sprintf("%d=%s\r\n", i, plan.archives[i].file);
  return ini;
}

// The game, its patcher and the libraries a 2019 client ships with.
int64_t AddPrograms(ClientPlan* plan, int64_t size, Rng& rng) {
  // The clamp gives 512 KiB up to a client size of 8 MiB and 14 MiB from 224 MiB on, before the
  // random bytes are added.
  const int64_t exe = std::clamp<int64_t>(size / 16, 512 * KiB, 14 * MiB) + rng.Between(0, 4095);
  const std::pair<const char*, int64_t> programs[] = {
      {"Velmar.exe", exe},      {"VelmarPatcher.exe", exe / 4}, {"Setup.exe", 344 * KiB}, {"binkw32.dll", 178 * KiB},
      {"cps.dll", 48 * KiB},    {"granny2.dll", 620 * KiB},     {"ijl15.dll", 370 * KiB}, {"mss32.dll", 372 * KiB},
      {"Mp3dec.asi", 42 * KiB}, {"dbghelp.dll", 1024 * KiB},
  };
  int64_t used = 0;
  for (const auto& [name, bytes] : programs) {
    AddFile(plan, name, bytes);
    used += bytes;
  }
  return used;
}

int64_t AddMusic(ClientPlan* plan, int64_t budget, Rng& rng) {
  // A track gets at most a sixth of the music budget, within bounds: a client of 600 MiB has a
  // budget of 60 MiB and a cap of 9 MiB, not 10.
  const int64_t longest = std::clamp<int64_t>(budget / 6, 300 * KiB, 9 * MiB);
  int64_t used = 0;
  for (int track = 1; used < budget; ++track) {
    const int64_t bytes = rng.LogBetween(std::min<int64_t>(200 * KiB, longest), longest);
    AddFile(plan, Sprintf("BGM/%02d.mp3", track), bytes);
    used += bytes;
  }
  return used;
}

int64_t AddScripts(ClientPlan* plan, int64_t size, Rng& rng) {
  int64_t used = 0;
  for (const char* folder : {"AI", "AI/USER_AI"}) {
    for (const char* name : {"AI.lua", "Const.lua", "Util.lua"}) {
      const int64_t bytes = rng.LogBetween(2 * KiB, 40 * KiB);
      AddFile(plan, Sprintf("%s/%s", folder, name), bytes);
      used += bytes;
    }
  }
  const std::pair<const char*, int64_t> system[] = {
      {"System/itemInfo.lub", std::clamp<int64_t>(size / 60, 64 * KiB, 12 * MiB)},
      {"System/OngoingQuestInfoList_True.lub", 96 * KiB},
      {"System/PetInfo.lub", 18 * KiB},
      {"System/Sign.lub", 300},
      // Player settings, left out of every check by the built-in ignore list.
      {"savedata/OptionInfo.lua", 2 * KiB},
  };
  for (const auto& [name, bytes] : system) {
    AddFile(plan, name, bytes);
    used += bytes;
  }
  return used;
}

}  // namespace

ClientPlan PlanClient(int64_t size, const Rng& rng) {
  ClientPlan plan;
  Rng loose = rng.Fork("loose files");
  // This can go negative for a tiny client, as the programs of fixed size alone take almost 3 MiB;
  // the lower bound further down catches that.
  int64_t left = size - AddPrograms(&plan, size, loose);
  left -= AddScripts(&plan, size, loose);
  left -= AddMusic(&plan, size / 10, loose);
  // The biggest entries: tens of MB in a client of gigabytes, a few hundred KB in a small one.
  const int64_t largest = std::clamp<int64_t>(size / 40, 64 * KiB, 48 * MiB);
  // A tiny size still gets three archives worth the name.
  left = std::max<int64_t>(left, 1 * MiB);
  // The order of these three calls sets the order of plan.archives, and with it the numbers in
  // DATA.INI, where velmar.grf gets 0.
  AddArchives(&plan, "velmar", left * 15 / 100, kServerData, largest, rng);
  AddArchives(&plan, "rdata", left * 20 / 100, kSecondData, largest, rng);
  AddArchives(&plan, "data", left * 65 / 100, kMainData, largest, rng);
  plan.files.push_back({"DATA.INI", ".ini", 0, DataIni(plan)});
  return plan;
}

}  // namespace velmar::sample
