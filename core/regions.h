// Bucket orders (the generators live in nyra_Settings; the core calls them through their virtual
// operations): a generator lays the buckets of an image area out in a grid and hands them out
// in its order (rows, columns, checker, spiral, triangulation, Hilbert curve).
#pragma once

#include <cstddef>

namespace NUtils {

// One bucket: its corners (area offset included), size, taken flag and search key.
struct Region {
  int x0, y0, x1, y1;
  int width, height;
  unsigned char taken;
  unsigned char padding[3];
  int key;
};

// The point a generator may follow (nothing in this library sets one).
class RegsGenFollowPoint {
public:
  virtual int isFollowing() = 0;
  virtual void getPoint(int& x, int& y) = 0;

protected:
  ~RegsGenFollowPoint() = default;
};

class RegsGen {
public:
  RegsGen() = default;
  RegsGen(const RegsGen&) = delete;
  RegsGen& operator=(const RegsGen&) = delete;
  virtual ~RegsGen();

  // Lays out the grid over the area: mode 0 takes the bucket size in pixels, mode 1 the number of
  // columns and rows. -1 for an empty area, another mode, or a size below 1 (which leaves the
  // previous layout as it was).
  virtual int init(int left, int top, int W, int H, int sizeX, int sizeY, int mode);
  virtual int freeRegions();
  virtual int getCursor() { return cursor; }
  virtual int getName(char* buffer, int length) = 0;
  // Fills the region array in the generator's order.
  virtual int generate() = 0;
  virtual int reset(int reverse);
  virtual Region* getNearest(int* index);
  virtual Region* getNext(int* index);
  virtual Region* findNext(int key, int* index, int after);
  virtual Region* getRegion(int index);
  virtual int getSequenceType() = 0;

  int getCount() const { return count; }
  void setFollowPoint(RegsGenFollowPoint* point) { followPoint = point; }

protected:
  // The record of the grid cell in column c and row r; the last column and row take what remains.
  Region cell(int c, int r) const;
  int copyName(const char* name, char* buffer, int length);

  Region* regions = nullptr;
  int cursor = -1;
  int count = 0;
  int left = 0, top = 0;
  int nx = 0, ny = 0;
  int w = 0, h = 0;
  int W = 0, H = 0;
  RegsGenFollowPoint* followPoint = nullptr;
  int reverse = 0;
};

class TBRegsGen : public RegsGen {
public:
  int getName(char* buffer, int length) override { return copyName("Top->Bottom", buffer, length); }
  int generate() override;
  int getSequenceType() override { return 0; }
};

class LRRegsGen : public RegsGen {
public:
  int getName(char* buffer, int length) override { return copyName("Left->Right", buffer, length); }
  int generate() override;
  int getSequenceType() override { return 1; }
};

class TBCheckerRegsGen : public RegsGen {
public:
  int getName(char* buffer, int length) override { return copyName("Checker", buffer, length); }
  int generate() override;
  int getSequenceType() override { return 2; }
};

class SpiralRegsGen : public RegsGen {
public:
  int getName(char* buffer, int length) override { return copyName("Spiral", buffer, length); }
  int generate() override;
  int getSequenceType() override { return 3; }
};

class TriangleRegsGen : public RegsGen {
public:
  int getName(char* buffer, int length) override { return copyName("Triangulation", buffer, length); }
  int generate() override;
  int getSequenceType() override { return 4; }

private:
  struct Point {
    float x, y;
  };
  bool inside(const Region& r, Point a, Point c, Point m) const;
  void partition(int lo, int hi, Point a, Point c, Point m, int& k, int& j);
  void refine(int lo, int hi, Point a, Point b, Point c);
};

class HilbertRegsGen : public RegsGen {
public:
  int getName(char* buffer, int length) override { return copyName("Hilbert curve", buffer, length); }
  int generate() override;
  int getSequenceType() override { return 5; }
};

}  // namespace NUtils
