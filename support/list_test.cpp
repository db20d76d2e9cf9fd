/*
 * Checks that the list keeps its links, count and cursor consistent through appending, stepping,
 * removing and clearing. Order is checked through one helper that walks the list by its count and
 * joins the elements. That walk moves the cursor, so a cursor left by an earlier step has to be
 * checked before it.
 */
#include "support/list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string contents(List<const char *> &list) {
  std::string joined;
  Node<const char *> *node = list.first();
  // Steps once per counted element, which leaves a null cursor after a non-empty list; a count
  // above the number of nodes would dereference null.
  for (std::size_t i = 0; i < list.count; ++i) {
    joined += node->data;
    node = list.next();
  }
  return joined;
}

TEST(List, CursorRulesOnAnEmptyList) {
  List<const char *> list;
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.next(), nullptr);
  EXPECT_EQ(list.count, 0u);
}

TEST(List, IteratesInAppendOrderAndRestartsAfterTheEnd) {
  List<const char *> list;
  list.append("a");
  EXPECT_EQ(list.cursor, list.tail);
  list.append("b");
  list.append("c");
  EXPECT_EQ(contents(list), "abc");
  EXPECT_EQ(list.cursor, nullptr); // after the last node
  ASSERT_NE(list.next(), nullptr);
  EXPECT_STREQ(list.cursor->data, "a");
  EXPECT_EQ(list.head->prev, nullptr);
  EXPECT_EQ(list.tail->next, nullptr);
}

TEST(List, RemoveFixesNeighboursEndsAndCursor) {
  // Columns: which of three nodes is removed, which is the cursor then, what remains, the cursor
  // after.
  struct Row {
    int removed;
    int cursorAt;
    const char *remaining;
    const char *cursorAfter;
  };
  // Removing the head under the cursor leaves no prev, so the cursor goes on to "b"; removing the
  // middle node steps it back to "a".
  const Row rows[] = {
      {0, 0, "bc", "b"}, {1, 1, "ac", "a"}, {2, 2, "ab", "b"}, {1, 2, "ac", "c"}, {0, 2, "bc", "c"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.remaining);
    List<const char *> list;
    list.append("a");
    list.append("b");
    list.append("c");
    Node<const char *> *nodes[] = {list.head, list.head->next, list.tail};
    list.cursor = nodes[row.cursorAt];
    list.remove(nodes[row.removed]);
    EXPECT_EQ(list.count, 2u);
    EXPECT_STREQ(list.cursor->data, row.cursorAfter);
    EXPECT_EQ(contents(list), row.remaining);
    EXPECT_EQ(list.head->prev, nullptr);
    EXPECT_EQ(list.tail->next, nullptr);
  }
}

TEST(List, RemovingTheOnlyNodeEmptiesTheList) {
  List<const char *> list;
  list.append("a");
  list.remove(list.head);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.cursor, nullptr);
  EXPECT_EQ(list.count, 0u);
}

TEST(List, DestroyingLeavesTheElementsAlone) {
  char argument[] = "target";
  {
    List<char *> list;
    list.append(argument);
    list.append(argument);
    list.clear();
    EXPECT_EQ(list.count, 0u);
    // A cleared list accepts elements again; this node is left for the destructor to free.
    list.append(argument);
  }
  EXPECT_STREQ(argument, "target");
}

TEST(List, CountDoesNotWrapAtSixteenBits) {
  List<const char *> list;
  for (int i = 0; i < 70000; ++i)
    list.append("x");
  // A 16-bit count would show 70000 - 65536 = 4464. The walk below ends at null, so it counts the
  // nodes independently.
  EXPECT_EQ(list.count, 70000u);
  std::size_t visited = 0;
  for (Node<const char *> *node = list.first(); node != nullptr; node = list.next())
    ++visited;
  EXPECT_EQ(visited, 70000u);
}

} // namespace
