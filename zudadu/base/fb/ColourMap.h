#pragma once
// fb::ColourMap: the colours behind the pixel values of a colour-map pixel
// format; fb::ColourMapRW adds writing.

#include <cstdint>

namespace fb {

// Channel values 0-255.
struct Colour {
  int32_t r = 0, g = 0, b = 0;
};

class ColourMap {
public:
  virtual ~ColourMap();
  // The colour of an index; an implementation may leave *c untouched for
  // an index it does not hold.
  virtual void getColour(int index, Colour* c) const = 0;
  virtual int size() const = 0;
  // The index of the nearest colour (squared distance; ties go to the
  // lower index); 0 for an empty map.
  virtual int lookup(const Colour& c) const;
  // True for the orthogonal colour cubes of pixel translation.
  virtual bool isOrthogonal() const;
};

class ColourMapRW : public ColourMap {
public:
  virtual void setColour(int index, const Colour& c) = 0;
  // Every colour of the other map, index by index.
  virtual void copyFrom(const ColourMap& other);
};

} // namespace fb
