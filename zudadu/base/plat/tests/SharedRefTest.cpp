/*
 * Exercises a reference-counted handle by counting destructions: each test object bumps its test's
 * own counter when it dies, so the assertions show exactly when the last handle let go. The tests
 * go from plain sharing, through moves and empty handles, to assigning from a handle that lives
 * inside the object being released.
 */
#include "zudadu/base/plat/SharedRef.h"

#include <gtest/gtest.h>

#include <vector>

using plat::SharedRef;

namespace {

struct Base {
  explicit Base(int* deaths) : deaths(deaths) {}
  virtual ~Base() { ++*deaths; }
  int* deaths;
  SharedRef<Base> child;
};

struct Derived : Base {
  Derived(int* deaths, int* derivedDeaths) : Base(deaths), derivedDeaths(derivedDeaths) {}
  ~Derived() override { ++*derivedDeaths; }
  int* derivedDeaths;
};

} // namespace

TEST(SharedRef, LastHandleDeletesThroughVirtualDestructor) {
  int deaths = 0, derivedDeaths = 0;
  {
    SharedRef<Derived> d(new Derived(&deaths, &derivedDeaths));
    SharedRef<Base> b(d);
    SharedRef<Base> c;
    c = b;
    EXPECT_EQ(b.useCount(), 3u);
    std::vector<SharedRef<Base>> many(100, b);  // copies join the ring
    // The 3 handles d, b and c plus 100 copies in the vector make 103.
    EXPECT_EQ(b.useCount(), 103u);
    many.clear();
    d.reset();
    b = nullptr;
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(c.useCount(), 1u);
  }
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(derivedDeaths, 1);
}

TEST(SharedRef, MovesAndEmptyHandles) {
  int deaths = 0;
  SharedRef<Base> empty;
  EXPECT_EQ(empty.get(), nullptr);
  EXPECT_EQ(empty.useCount(), 0u);
  SharedRef<Base> copyOfEmpty(empty);
  EXPECT_FALSE(copyOfEmpty);

  SharedRef<Base> a(new Base(&deaths));
  SharedRef<Base> b(a);
  SharedRef<Base> moved(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(moved.useCount(), 2u);
  moved = std::move(b);  // same object: one handle fewer
  EXPECT_EQ(moved.useCount(), 1u);
  moved = moved;
  EXPECT_EQ(deaths, 0);
  moved.reset(new Base(&deaths));
  EXPECT_EQ(deaths, 1);
}

TEST(SharedRef, AssigningAHandleHeldByTheOldObject) {
  int deaths = 0;
  SharedRef<Base> h(new Base(&deaths));
  h->child.reset(new Base(&deaths));
  // h holds the only handle to the parent, whose destructor destroys the source handle, so the
  // child must be secured before the parent is released.
  h = h->child;  // the parent goes, the child stays
  EXPECT_EQ(deaths, 1);
  ASSERT_TRUE(h);
  EXPECT_EQ(h.useCount(), 1u);
  h->child.reset(new Base(&deaths));
  h = std::move(h->child);
  EXPECT_EQ(deaths, 2);
  h.reset();
  EXPECT_EQ(deaths, 3);
}
