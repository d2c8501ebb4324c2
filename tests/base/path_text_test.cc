// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "base/path_text.h"

#include <gtest/gtest.h>

namespace {

TEST(LexicallyCanonicalTest, SpellingsOfOnePathComeOutAsOne) {
  // A path spelled with `.`, `..` or doubled separators was compared as it
  // stood with the run's directory, and so told apart from it.
  const struct {
    const char* path;
    const char* canonical;
  } kCases[] = {
      {"/srv/lister", "/srv/lister"},
      {"/srv/lister/./d", "/srv/lister/d"},
      {"/srv/lister//d", "/srv/lister/d"},
      {"//srv///lister/", "/srv/lister"},
      {"/srv/./lister/.", "/srv/lister"},
      {"/srv/bbs/../lister/d", "/srv/lister/d"},
      {"/../srv/lister", "/srv/lister"},
      {"/srv/..", "/"},
      {"/", "/"},
      {"//", "/"},
      {"/.", "/"},
      {"a/./b//c/", "a/b/c"},
      {"../a/../../b", "../../b"},
      {".", "."},
      {"./", "."},
      {"a/..", "."},
  };
  for (const auto& c : kCases) EXPECT_EQ(LexicallyCanonical(c.path), c.canonical) << c.path;
}

TEST(PathTextTest, APathsDirectoryAndLastPart) {
  const struct {
    const char* path;
    const char* separators;
    const char* directory;
    const char* last;
  } kCases[] = {
      {"KRO!TBLE", "/", ".", "KRO!TBLE"},
      {"./KRO!TBLE", "/", ".", "KRO!TBLE"},
      {"/KRO!TBLE", "/", "/", "KRO!TBLE"},  // the root, not an empty name
      {"/srv/lister/KRO!1.000", "/", "/srv/lister", "KRO!1.000"},
      {"d/", "/", "d", ""},
      {"C:\\PCB\\KRO!TBLE", "\\/:", "C:\\PCB", "KRO!TBLE"},
      {"a\\b", "/", ".", "a\\b"},  // not a separator here
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DirectoryPartOf(c.path, c.separators), c.directory) << c.path;
    EXPECT_EQ(LastPartOf(c.path, c.separators), c.last) << c.path;
  }
}

TEST(PathTextTest, APathIsAtOrBelowOnlyWholeParts) {
  EXPECT_TRUE(PathAtOrBelow("/srv/lister", "/srv/lister"));
  EXPECT_TRUE(PathAtOrBelow("/srv/lister/d", "/srv/lister"));
  EXPECT_TRUE(PathAtOrBelow("/srv", "/"));
  EXPECT_FALSE(PathAtOrBelow("/srv/listers", "/srv/lister"));  // another name that starts alike
  EXPECT_FALSE(PathAtOrBelow("/srv", "/srv/lister"));
}

}  // namespace
