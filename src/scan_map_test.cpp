/*
 * Checks ScanMap through its public calls: lookups after enough additions to grow the index,
 * replacement under an equal key, misses on empty and filled maps, and a move. The expected keys
 * are spelled out here instead of being made with fileKey, so a change in folding shows up as a
 * failed lookup.
 */
#include "scan_map.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "util/format.h"

namespace velmar {
namespace {

TEST(ScanMap, FindsEveryFileByItsKeyAndKeepsTheOrderAdded) {
  ScanMap files;
  std::vector<std::string> rels;
  for (int i = 0; i < 5000; ++i) rels.push_back(Sprintf("Data/Texture/Ä%04d.BMP", i));
  // The index doubles whenever (size + 1) * 2 exceeds its slots, so 5000 files take it from 16
  // slots to 16384 and rehash the earlier entries several times.
  for (size_t i = 0; i < rels.size(); ++i) files.add(rels[i], "/client/" + rels[i], static_cast<int64_t>(i));
  rels.clear();  // the map keeps its own copies of the texts

  ASSERT_EQ(files.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    const localFile* lf = files.find(Sprintf("data/texture/ä%04d.bmp", i));
    ASSERT_NE(lf, nullptr) << i;
    EXPECT_EQ(lf->Rel, Sprintf("Data/Texture/Ä%04d.BMP", i));
    EXPECT_EQ(lf->Abs, Sprintf("/client/Data/Texture/Ä%04d.BMP", i));
    EXPECT_EQ(lf->Size, i);
  }
  int next = 0;
  for (const auto& [key, lf] : files) EXPECT_EQ(lf.Size, next++);
}

TEST(ScanMap, ALaterFileWithTheSameKeyTakesTheEarliersPlace) {
  ScanMap files;
  files.add("Data/A.grf", "/c/Data/A.grf", 1);
  files.add("b.txt", "/c/b.txt", 2);
  // Folds to "data/a.grf" like the first file, so it takes over position 0 and the size stays 2.
  files.add("data\\a.GRF", "/c/data\\a.GRF", 3);

  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.begin()->first, "data/a.grf");
  EXPECT_EQ(files.begin()->second.Rel, "data\\a.GRF");
  EXPECT_EQ(files.at("data/a.grf").Size, 3);
}

TEST(ScanMap, AnAbsentKeyIsNotFound) {
  ScanMap files;
  EXPECT_EQ(files.find("a"), nullptr);
  EXPECT_THROW(files.at("a"), std::out_of_range);
  files.add("A", "/c/A", 1);
  EXPECT_EQ(files.find("A"), nullptr);  // keys are lower case
  EXPECT_EQ(files.find("b"), nullptr);
  EXPECT_TRUE(ScanMap().empty());
}

TEST(ScanMap, MovingKeepsTheTextsInPlace) {
  ScanMap files;
  files.add("a.txt", "/c/a.txt", 1);
  const localFile* before = files.find("a.txt");
  const std::string_view rel = before->Rel;
  ScanMap moved = std::move(files);
  EXPECT_EQ(moved.at("a.txt").Rel.data(), rel.data());
  EXPECT_EQ(moved.at("a.txt").Abs, "/c/a.txt");
}

}  // namespace
}  // namespace velmar
