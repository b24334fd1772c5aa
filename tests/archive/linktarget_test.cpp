// The link-target check: a table of targets, alone and through other links
// of the same destination.
#include "archive/extract/linktarget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

using Links = std::map<std::string, std::string>;  // path in the destination -> target

BOOL LookUp(void* context, const char* path, char* target, size_t cbTarget) {
  const Links& links = *static_cast<const Links*>(context);
  auto it = links.find(path);
  if (it == links.end() || it->second.size() >= cbTarget) return FALSE;
  std::strcpy(target, it->second.c_str());
  return TRUE;
}

struct LinkCase {
  const char* link;
  const char* target;
  int result;
};

TEST(CheckLinkTargetTest, TargetsAlone) {
  const LinkCase cases[] = {
      {"l", "a.txt", LINK_INSIDE},
      {"d/l", "../a.txt", LINK_INSIDE},
      {"d/e/l", "../../d/./x//y", LINK_INSIDE},
      {"l", ".", LINK_INSIDE},  // the destination itself
      {"d/l", "..", LINK_INSIDE},
      {"l", "x/../y", LINK_INSIDE},
      {"l", "..a/b..", LINK_INSIDE},
      {"l", "../a.txt", LINK_OUTSIDE},
      {"d/l", "../../a.txt", LINK_OUTSIDE},
      {"d/l", "x/../../..", LINK_OUTSIDE},
      {"l", "a/../../b", LINK_OUTSIDE},  // above the destination on the way
      {"l", "/etc/passwd", LINK_OUTSIDE},
      {"l", "/", LINK_OUTSIDE},
      {"l", "", LINK_OUTSIDE},
      {"l", "..\\x", LINK_OUTSIDE},
      {"l", "a\\b", LINK_OUTSIDE},
  };
  for (const LinkCase& c : cases)
    EXPECT_EQ(CheckLinkTarget(c.link, c.target, nullptr, nullptr), c.result) << c.link << " -> " << c.target;

  std::string longTarget(LINK_TARGET_MAX, 'a');
  EXPECT_EQ(CheckLinkTarget("l", longTarget.c_str(), nullptr, nullptr), LINK_OUTSIDE);
}

TEST(CheckLinkTargetTest, TargetsThroughOtherLinks) {
  const Links links = {
      {"here", "."},            // the destination
      {"sub/up", ".."},         // the destination, from sub
      {"sub/deep", "x/y/z"},    // three folders down
      {"out", "../elsewhere"},  // escapes by itself
      {"abs", "/tmp"},         {"loop", "loop"},        {"ping", "pong"},
      {"pong", "ping"},        {"chain1", "chain2/.."}, {"chain2", "sub/up"},
  };
  const LinkCase cases[] = {
      {"l", "here/a.txt", LINK_INSIDE},
      {"l", "sub/deep/../../..", LINK_INSIDE},     // z, y, x back to sub
      {"l", "sub/deep/../../../..", LINK_INSIDE},  // and sub back to the destination
      {"l", "here/..", LINK_OUTSIDE},              // lexically inside, but here is the destination
      {"d/l", "../sub/up/..", LINK_OUTSIDE},
      {"l", "chain1/x", LINK_OUTSIDE},  // chain1 -> chain2/.. -> (sub/up = the destination)/..
      {"l", "out", LINK_OUTSIDE},
      {"l", "out/../x", LINK_OUTSIDE},
      {"l", "abs/x", LINK_OUTSIDE},
      {"l", "loop", LINK_OUTSIDE},
      {"l", "ping/x", LINK_OUTSIDE},
      {"l", "missing/../a", LINK_INSIDE},  // not a link: taken as a folder
  };
  for (const LinkCase& c : cases)
    EXPECT_EQ(CheckLinkTarget(c.link, c.target, LookUp, const_cast<Links*>(&links)), c.result)
        << c.link << " -> " << c.target;
}

}  // namespace
