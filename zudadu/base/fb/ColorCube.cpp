/*
 * Converts between colours and cell numbers of an evenly spaced colour grid. Lookup rounds each
 * channel to a grid step and packs the three steps into one index, which getColour unpacks again.
 * The table variant uses the same cell number to fetch a stored pixel value.
 */
#include "zudadu/base/fb/ColorCube.h"

#include "zudadu/base/plat/Exception.h"

#include <cstring>

namespace fb {

namespace {

int32_t level(uint32_t i, uint32_t n) {
  if (n <= 1) return 0;
  return (int32_t)((i * 255 + (n - 1) / 2) / (n - 1));
}

// The channel's cell index, kept inside the side for colours outside
// 0..255.
int64_t nearest(int32_t c, uint32_t n) {
  // Adding 127 rounds to the nearest step: with n = 6, c = 100 gives (500 + 127) / 255 = 2, whose
  // level is 102.
  int64_t i = ((int64_t)(n ? n - 1 : 0) * c + 127) / 255;
  int64_t top = n ? n - 1 : 0;
  return i < 0 ? 0 : i > top ? top : i;
}

} // namespace

ColorCubeOrth::ColorCubeOrth(uint32_t nR, uint32_t nG, uint32_t nB) : nR_(nR), nG_(nG), nB_(nB) {
  PLAT_ASSERT((uint64_t)nR * nG * nB <= INT32_MAX);
}

ColorCubeOrth::~ColorCubeOrth() = default;

int ColorCubeOrth::size() const { return (int)(nR_ * nG_ * nB_); }

void ColorCubeOrth::getColour(int index, Colour* c) const {
  // Also guards the divisions below: a side of 0 makes size() 0, so every index returns here.
  if (index < 0 || index >= size()) return;
  uint32_t i = (uint32_t)index;
  uint32_t ib = i % nB_, ig = (i / nB_) % nG_, ir = i / (nB_ * nG_);
  c->r = level(ir, nR_);
  c->g = level(ig, nG_);
  c->b = level(ib, nB_);
}

int ColorCubeOrth::cellOf(const Colour& c) const {
  return (int)((nearest(c.r, nR_) * nG_ + nearest(c.g, nG_)) * nB_ + nearest(c.b, nB_));
}

int ColorCubeOrth::lookup(const Colour& c) const { return cellOf(c); }

bool ColorCubeOrth::isOrthogonal() const { return true; }

ColorCubePlusTable::ColorCubePlusTable(uint32_t nR, uint32_t nG, uint32_t nB, bool wipeTable)
    : ColorCubeOrth(nR, nG, nB), table_((size_t)nR * nG * nB), wipeTable_(wipeTable) {}

ColorCubePlusTable::~ColorCubePlusTable() {
  if (wipeTable_ && !table_.empty()) {
    // Writing through volatile keeps the compiler from dropping stores to memory about to be
    // freed.
    volatile uint32_t* p = table_.data();
    for (size_t i = 0; i < table_.size(); i++) p[i] = 0;
  }
}

void ColorCubePlusTable::getColour(int, Colour*) const { PLAT_ASSERT_TEXT(false, "false"); }

int ColorCubePlusTable::lookup(const Colour& c) const {
  if (table_.empty()) return 0;
  return (int)table_[(size_t)cellOf(c)];
}

bool ColorCubePlusTable::isOrthogonal() const { return false; }

} // namespace fb
