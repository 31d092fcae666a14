#pragma once
// Colour cubes: colour maps whose indices are cells of an nR x nG x nB
// grid of evenly spaced colours, cell (ir, ig, ib) at index
// (ir * nG + ig) * nB + ib.
//
// fb::ColorCubeOrth is the plain cube (orthogonal: the index of a colour is
// found channel by channel). fb::ColorCubePlusTable maps each cell to a
// pixel value of its own table (the pixels a display allocated for the
// cube's colours); it answers lookups only.

#include "zudadu/base/fb/ColourMap.h"

#include <cstdint>
#include <vector>

namespace fb {

class ColorCubeOrth : public ColourMap {
public:
  ColorCubeOrth(uint32_t nR, uint32_t nG, uint32_t nB);
  ~ColorCubeOrth() override;

  // Channel index i of a side n is the level (i * 255 + (n - 1) / 2) /
  // (n - 1) (0 for a side of 1); an index outside the cube leaves *c as
  // it is.
  void getColour(int index, Colour* c) const override;
  int size() const override;
  // Each channel to its nearest level ((n - 1) * c + 127) / 255.
  int lookup(const Colour& c) const override;
  bool isOrthogonal() const override;

  uint32_t sideR() const { return nR_; }
  uint32_t sideG() const { return nG_; }
  uint32_t sideB() const { return nB_; }

protected:
  // The cell of the colour.
  int cellOf(const Colour& c) const;

  uint32_t nR_, nG_, nB_;
};

class ColorCubePlusTable : public ColorCubeOrth {
public:
  // A table of one pixel value per cell, zeroed, for the caller to fill;
  // with wipeTable it is zeroed again before it is freed.
  ColorCubePlusTable(uint32_t nR, uint32_t nG, uint32_t nB, bool wipeTable = false);
  ~ColorCubePlusTable() override;

  // Not supported (fatal assertion).
  void getColour(int index, Colour* c) const override;
  // The table's pixel value of the colour's cell.
  int lookup(const Colour& c) const override;
  bool isOrthogonal() const override;

  uint32_t* table() { return table_.data(); }
  const uint32_t* table() const { return table_.data(); }

private:
  std::vector<uint32_t> table_;
  bool wipeTable_;
};

} // namespace fb
