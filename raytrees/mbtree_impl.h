// The member definitions of the motion-blur tree template, for the libraries that instantiate it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raytrees/mbtree.h"
#include "raytrees/sdtree.h"

namespace NUtils {

namespace mbtree_detail {

// The sign bit and all exponent bits are set, which no finite float has, so a split position and a
// leaf mark can share one word. The low 23 bits hold the count: five faces give 0xFF800005.
inline constexpr uint32_t kLeafBits = 0xFF800000u;
inline constexpr int kMaxLeafFaces = 0x7FFFFF;

// The face trees' padding of bounds and leaf size limit.
using sdtree_detail::minFaceCount;
using sdtree_detail::widenBound;

// Sum of the four products of three of the four extents (x, y, z, time).
inline float measure(const float e[4]) { return e[0] * e[1] * e[2] + e[0] * e[1] * e[3] + e[0] * e[2] * e[3] + e[1] * e[2] * e[3]; }

// The 48-bit generator of the drand48 family, seeded like srand48.
struct Rand48 {
  uint64_t state;
  explicit Rand48(int seed) : state((uint64_t(uint32_t(seed)) << 16) | 0x330E) {}
  double next() {
    // Unsigned overflow of the product does no harm, since just the low 48 bits are kept. Dividing
    // by 2^48 gives a value from 0 up to but not including 1.
    state = (0x5DEECE66DULL * state + 11) & ((1ULL << 48) - 1);
    return double(state) / double(1ULL << 48);
  }
};

// Lower and upper bound of a record on an axis of the frame moving with w (3: its time range).
inline void recordBounds(const MotionBox& r, int axis, const float w[3], float& lo, float& hi) {
  if (axis == 3) {
    lo = r.times[0];
    hi = r.times[1];
    return;
  }
  // A record that moves exactly with w gets its stored bounds back; any other one is widened by
  // its relative drift over its time range.
  const float d = r.velocity[axis] - w[axis];
  const float a = r.times[0] * d, b = r.times[1] * d;
  lo = r.box[axis] + std::min(a, b);
  hi = r.box[axis + 3] + std::max(a, b);
}

}  // namespace mbtree_detail

using namespace mbtree_detail;

template <class Face, class Faces>
void MBTreeBase<Face, Faces>::clearTree() {
  triangles.clear();
  nodes_.clear();
  leafLists_.clear();
  root_ = nullptr;
  // The workers themselves stay for the next build; just their record memory is given back.
  for (auto& w : workers_) w->pool.release();
}

template <class Face, class Faces>
typename MBTreeBase<Face, Faces>::Worker* MBTreeBase<Face, Faces>::claimWorker() {
  SpinCriticalSectionLock guard(lock_);
  // running_ counts started jobs, while busy is set as soon as a worker is claimed. A null result
  // makes the caller build both halves itself.
  if (running_ >= int(workers_.size())) return nullptr;
  for (auto& w : workers_) {
    if (!w->busy) {
      w->busy = 1;
      return w.get();
    }
  }
  return nullptr;
}

template <class Tree>
void MBBuildThread<Tree>::run() {
  Tree* owner = tree;
  if (owner) {
    owner->buildSubtree(reinterpret_cast<typename Tree::Node*>(jobNode), jobBox, jobTimes, jobVelocity, pool, pool.size(),
                        jobLevel, progress, jobDepth);
  }
  // Has to come before busy is cleared: once it is, another thread may claim this worker and fill
  // its pool.
  pool.rewind();
  if (!owner) return;
  bool last;
  {
    SpinCriticalSectionLock guard(owner->lock_);
    busy = 0;
    // A job that hands work on raises running_ before its own decrement, so zero is reached when
    // the whole tree is finished.
    last = --owner->running_ == 0;
  }
  if (last) {
    owner->done_.set();
    // The final touch of the tree: the driver returns once it sees it.
    owner->finished_.store(true, std::memory_order_release);
  }
}

template <class Face, class Faces>
void MBTreeBase<Face, Faces>::buildTree(TreeProgress* progress, TreeJobRunner* threads) {
  nodes_.clear();
  leafLists_.clear();
  maxDepth_ = 0;
  root_ = nodes_.append();
  *root_ = Node();
  treeBox_ = MotionBox();
  const int n = triangles.count();
  // The root is then an empty leaf and the tree box stays inverted.
  if (n < 1) return;

  if (progress) {
    progress->SetProgress(0);
    progress->SetTotal(n);
  }
  const int count = multiThreaded ? (buildThreadCount > 0 ? buildThreadCount : treeProcessorCount()) : 1;
  threads_ = threads;
  if (progress) progress->DumpMsg(0, 30000, "Creating and initializing %i thread(s).\n", count);
  if (int(workers_.size()) != count) {
    workers_.clear();
    for (int i = 0; i < count; ++i) workers_.push_back(std::make_unique<Worker>());
  }
  for (auto& w : workers_) {
    w->tree = this;
    w->progress = progress;
    w->busy = 0;
    w->pool.rewind();
  }
  if (progress) {
    const long long bytes = (long long)n * (long long)sizeof(Record);
    progress->DumpMsg(0, 30000, "Allocating memory for build data of %i faces (%i bytes, %.1f MB).\n", n, int(bytes),
                      double(bytes) / 1048576.0);
  }
  Worker* first = workers_[0].get();
  {
    SpinCriticalSectionLock guard(lock_);
    first->busy = 1;
  }

  if (progress) progress->DumpMsg(0, 30000, "Initializing face build data.\n");
  const float zero[3] = {0, 0, 0};
  triangles.resetCursor();
  while (Face* t = triangles.next()) {
    Record& r = first->pool.push();
    r.triangle = t;
    Faces::faceBox(*t, faceContext, r.box);
    MotionBox still;
    // growMotionBox ignores velocities, so every box is first brought to zero velocity.
    reexpressMotionBox(r.box, still, zero);
    growMotionBox(treeBox_, still);
  }
  for (int k = 0; k < 3; ++k) {
    treeBox_.box[k] = widenBound(treeBox_.box[k], -1.0f);
    treeBox_.box[k + 3] = widenBound(treeBox_.box[k + 3], 1.0f);
  }

  if (progress) progress->DumpMsg(0, 30000, "Creating 'done' event.\n");
  done_.reset();
  if (progress) progress->dataPrepared();
  if (progress) progress->DumpMsg(0, 30000, "Starting first thread.\n");
  std::memcpy(first->jobBox, treeBox_.box, sizeof first->jobBox);
  first->jobTimes[0] = treeBox_.times[0];
  first->jobTimes[1] = treeBox_.times[1];
  first->jobNode = reinterpret_cast<uint32_t*>(root_);
  first->jobLevel = 1;
  first->jobDepth = 1;
  std::memcpy(first->jobVelocity, zero, sizeof zero);
  {
    // Counted before the start: a quick job would otherwise take the count below zero and never
    // see itself as the last one.
    SpinCriticalSectionLock guard(lock_);
    ++running_;
  }
  // Cleared before the job starts, since a later store could erase the job's own signal and leave
  // the loop below waiting forever.
  finished_.store(false);
  if (threads) {
    threads->startJob(first, 0);
  } else {
    first->run();  // no thread manager: the calling thread builds
  }
  if (progress) progress->DumpMsg(0, 30000, "Waiting for thread completion.\n");
  // Without a thread manager the build is already over here and the loop is skipped. Otherwise
  // progress and abort requests are handled each time the wait ends unsignalled.
  while (!finished_.load(std::memory_order_acquire)) {
    if (done_.wait(100)) continue;
    if (progress) {
      progress->ProcessMessages();
      progress->SetProgress(leafLists_.count());
      if (progress->CheckForAbort()) progress->SetAbort(1);
    }
  }
  if (progress) progress->buildFinished();
  if (progress) progress->DumpMsg(0, 30000, "Releasing thread resources.\n");
  for (auto& w : workers_) {
    w->pool.release();
    w->tree = nullptr;
    w->progress = nullptr;
  }

  if (progress) {
    progress->DumpMsg(0, 20000, "MBTree statistics:\n");
    progress->IncMsgIndent();
    progress->DumpMsg(0, 20000, "Number of node faces: %i\n", leafLists_.count());
    progress->DumpMsg(0, 20000, "Number of tree nodes: %i\n", nodes_.count());
    progress->DumpMsg(0, 20000, "Max tree depth: %i\n", maxDepth_);
    progress->DecMsgIndent();
  }
}

template <class Face, class Faces>
void MBTreeBase<Face, Faces>::makeLeaf(Node* node, RecordPool<Record>& list, int n) {
  // The face count has 23 bits; faces past that many could not be listed.
  if (n > kMaxLeafFaces) n = kMaxLeafFaces;
  uint32_t index = 0;
  Face** run = leafLists_.appendRun(n, &index);
  for (int i = 0; i < n; ++i) run[i] = list[i].triangle;
  // A leaf stores its index unshifted, whereas an inner node keeps the axis in the low two bits.
  node->word1 = index;
  node->word0 = kLeafBits | uint32_t(n);
}

// Builds the subtree of the first n records of list. Those slots are overwritten, but whatever is
// pushed behind them is popped again before returning, on abort too. The caller relies on this to
// find its own upper half still at the end of the list.
template <class Face, class Faces>
void MBTreeBase<Face, Faces>::buildSubtree(Node* node, const float inBox[6], const float inTimes[2], const float refVelocity[3],
                          RecordPool<Record>& list, int n, int level, TreeProgress* progress, int depth) {
  // The node keeps its default state, an empty leaf.
  if (n < 1) return;
  if (progress && progress->GetAbort()) return;
  {
    SpinCriticalSectionLock guard(lock_);
    maxDepth_ = std::max(maxDepth_, depth);
  }

  float vel[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) vel[k] += list[i].box.velocity[k];
  }
  for (int k = 0; k < 3; ++k) vel[k] /= float(n);
  std::memcpy(node->velocity, vel, sizeof vel);

  // Faces' box in the node's frame and the node box there.
  float fb[8] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f, 1e20f, -1e20f};
  for (int i = 0; i < n; ++i) {
    const MotionBox& r = list[i].box;
    for (int a = 0; a < 3; ++a) {
      float lo, hi;
      recordBounds(r, a, vel, lo, hi);
      fb[a] = std::min(fb[a], lo);
      fb[a + 3] = std::max(fb[a + 3], hi);
    }
    fb[6] = std::min(fb[6], r.times[0]);
    fb[7] = std::max(fb[7], r.times[1]);
  }
  MotionBox incoming;
  std::memcpy(incoming.velocity, refVelocity, sizeof incoming.velocity);
  std::memcpy(incoming.box, inBox, sizeof incoming.box);
  incoming.times[0] = inTimes[0];
  incoming.times[1] = inTimes[1];
  MotionBox local;
  // The region arrives in the parent's frame and has to be compared with the faces in this node's
  // frame.
  reexpressMotionBox(incoming, local, vel);
  float nb[8];
  for (int a = 0; a < 3; ++a) {
    // The node's bounds are the overlap of its region and its faces: region 0 to 10 and faces 2 to
    // 12 give 2 to 10.
    nb[a] = std::max(local.box[a], fb[a]);
    nb[a + 3] = std::min(local.box[a + 3], fb[a + 3]);
  }
  nb[6] = std::max(local.times[0], fb[6]);
  nb[7] = std::min(local.times[1], fb[7]);

  const float ex = nb[3] - nb[0], ey = nb[4] - nb[1], ez = nb[5] - nb[2];
  const float s = std::max(minLeafSize, 1e-6f);
  const bool big = ex * ex + ey * ey + ez * ez >= s * s;
  // Splitting needs a depth within maxLevels, enough faces for the level, and a box diagonal of at
  // least minLeafSize, with 1e-6 as its floor.
  if (!(maxLevels >= depth && n >= minFaceCount(level, maxLevels, faceLevelCoef) && big)) {
    makeLeaf(node, list, n);
    return;
  }

  // Bounds of axis a (3 = time) of the node and of the faces.
  auto nodeMin = [&](int a) { return a == 3 ? nb[6] : nb[a]; };
  auto nodeMax = [&](int a) { return a == 3 ? nb[7] : nb[a + 3]; };
  auto facesMin = [&](int a) { return a == 3 ? fb[6] : fb[a]; };
  auto facesMax = [&](int a) { return a == 3 ? fb[7] : fb[a + 3]; };
  float ext[4] = {ex, ey, ez, nb[7] - nb[6]};
  auto partMeasure = [&](int a, float lo, float hi) {
    float e[4] = {ext[0], ext[1], ext[2], ext[3]};
    e[a] = hi - lo;
    return measure(e);
  };

  // Seeded by depth alone, so the offsets do not depend on which thread builds the node.
  Rand48 rng(depth);
  float best = 1e36f;
  int axis = -1, lowerCount = 0, upperCount = 0, childLevel = level;
  float pos = 0;
  for (int a = 0; a < 4; ++a) {
    const float fmin = facesMin(a), fmax = facesMax(a), extent = fmax - fmin;
    // Drawn before the extent test, so a skipped axis does not change the offsets of later ones.
    // The shift is at most 0.00005 of the extent: for faces from 0 to 10 the plane lies within
    // 0.0005 of 5.
    const double offset = (rng.next() - 0.5) * 0.0001;
    if (!(extent >= 1e-6f)) continue;
    const float fn = float(n);
    if (fmin > nodeMin(a)) {
      const float cost = partMeasure(a, fmin, nodeMax(a)) * fn;
      if (cost < best) {
        best = cost;
        axis = a;
        pos = fmin;
        lowerCount = 0;
        upperCount = n;
        childLevel = level;
      }
    }
    if (fmax < nodeMax(a)) {
      const float cost = partMeasure(a, nodeMin(a), fmax) * fn;
      if (cost < best) {
        best = cost;
        axis = a;
        pos = fmax;
        lowerCount = n;
        upperCount = 0;
        childLevel = level;
      }
    }
    const float mid = float(double((fmin + fmax) * 0.5f) + offset * double(extent));
    int lc = 0, uc = 0;
    for (int i = 0; i < n; ++i) {
      float lo, hi;
      recordBounds(list[i].box, a, vel, lo, hi);
      // A face that reaches the plane counts on both sides, so the two counts add up to at least
      // n.
      lc += lo <= mid;
      uc += hi >= mid;
    }
    // Each side costs its face count times its measure. Extents 2, 1, 1, 1 measure 7 and either
    // half measures 4, so ten faces that fall 6 and 5 cost 44, against 70 unsplit.
    const float cost = float(lc) * partMeasure(a, nodeMin(a), mid) + float(uc) * partMeasure(a, mid, nodeMax(a));
    // Ties go to the later axis, with time as the last.
    if (cost <= best) {
      best = cost;
      axis = a;
      pos = mid;
      lowerCount = lc;
      upperCount = uc;
      childLevel = level + 1;
    }
  }
  // The allowed duplication shrinks with the level. With maxLevels 60, level 30 gives a factor of
  // 5/3, so 100 faces may become at most 166 entries; at level 60 the factor is 1 and no split
  // passes.
  if (axis < 0 ||
      !(float(lowerCount + upperCount) < float(n) * (7.0f - 4.0f * float(level) / float(maxLevels)) / 3.0f)) {
    makeLeaf(node, list, n);
    return;
  }

  uint32_t pairIndex = 0;
  // node and kids are used after further appends, here and in other threads, so the pool must keep
  // its elements in place.
  Node* kids = nodes_.appendRun(2, &pairIndex);
  // Both children start as empty leaves, so the tree can still be walked if the build stops before
  // they are filled.
  kids[0] = Node();
  kids[1] = Node();
  float lowBox[6], highBox[6], lowTimes[2] = {nb[6], nb[7]}, highTimes[2] = {nb[6], nb[7]};
  std::memcpy(lowBox, nb, sizeof lowBox);
  std::memcpy(highBox, nb, sizeof highBox);
  if (axis == 3) {
    lowTimes[1] = pos;
    highTimes[0] = pos;
  } else {
    lowBox[axis + 3] = pos;
    highBox[axis] = pos;
  }

  Worker* worker = nullptr;
  // Small subtrees stay on this thread. With a worker the upper records go straight into its pool,
  // otherwise they are pushed behind the current list.
  if (n > 1500 && threads_) worker = claimWorker();
  RecordPool<Record>& upper = worker ? worker->pool : list;
  if (worker) upper.rewind();

  int lowerN = 0, upperN = 0;
  bool aborted = false;
  for (int i = 0; i < n; ++i) {
    // A copy, because writing the lower half may overwrite this very slot.
    const Record r = list[i];
    float lo, hi;
    recordBounds(r.box, axis, vel, lo, hi);
    // Tested first, so a face lying flat in the plane goes to the lower side alone.
    if (pos >= hi) {
      list[lowerN++] = r;
    } else if (pos <= lo) {
      upper.push() = r;
      ++upperN;
    } else {
      // The part of the triangle on each side, in the record's own frame.
      Record low = r, high = r;
      if (axis == 3) {
        low.box.times[1] = pos;
        high.box.times[0] = pos;
        // Bounding the triangle anew over each shorter interval can give tighter boxes than the
        // old one.
        Faces::partBox(*r.triangle, faceContext, r.box.velocity, low.box.times[0], pos, low.box.box);
        Faces::partBox(*r.triangle, faceContext, r.box.velocity, pos, high.box.times[1], high.box.box);
      } else {
        // The plane stands still in the node's frame but drifts in the record's. With node
        // velocity 3, record velocity 1, times 0 to 0.5 and pos 10, the offsets are 0 and 1: the
        // lower part is cut at 11 and the upper part at 10, so neither loses geometry.
        const float d = vel[axis] - r.box.velocity[axis];
        const float a = r.box.times[0] * d, b = r.box.times[1] * d;
        low.box.box[axis + 3] = std::min(r.box.box[axis + 3], pos + std::max(a, b));
        high.box.box[axis] = std::max(r.box.box[axis], pos + std::min(a, b));
      }
      // A part whose time range or box is inverted is dropped. For a time split, axis % 3 checks
      // the x bounds.
      const bool lowValid = low.box.times[0] <= low.box.times[1] && low.box.box[axis % 3] <= low.box.box[axis % 3 + 3];
      const bool highValid =
          high.box.times[0] <= high.box.times[1] && high.box.box[axis % 3] <= high.box.box[axis % 3 + 3];
      if (highValid) {
        upper.push() = high;
        ++upperN;
      }
      if (lowValid) list[lowerN++] = low;
      const int kept = int(lowValid) + int(highValid);
      // A face that is split adds one to the total, and one that loses both parts removes one.
      if (progress && kept != 1) progress->SetTotal(progress->GetTotal() + kept - 1);
    }
    if (progress && progress->GetAbort()) {
      aborted = true;
      break;
    }
  }
  // Until this store the node reads as an empty leaf.
  std::memcpy(&node->word0, &pos, sizeof pos);
  node->word1 = (pairIndex << 2) | uint32_t(axis);
  if (aborted) {
    if (worker) {
      // The claimed worker was never started, so running_ is untouched; it just has to be emptied
      // and made claimable again.
      worker->pool.rewind();
      SpinCriticalSectionLock guard(lock_);
      worker->busy = 0;
    } else {
      for (int i = 0; i < upperN; ++i) list.pop();
    }
    return;
  }

  if (worker) {
    // The job fields are complete before startJob, since the worker reads them without the lock.
    std::memcpy(worker->jobBox, highBox, sizeof highBox);
    worker->jobTimes[0] = highTimes[0];
    worker->jobTimes[1] = highTimes[1];
    worker->jobNode = reinterpret_cast<uint32_t*>(&kids[1]);
    worker->jobLevel = childLevel;
    worker->jobDepth = depth + 1;
    std::memcpy(worker->jobVelocity, vel, sizeof vel);
    {
      SpinCriticalSectionLock guard(lock_);
      ++running_;
    }
    threads_->startJob(worker, 0);
    // This thread goes on with the lower half while the worker builds the upper one; neither waits
    // for the other.
    buildSubtree(&kids[0], lowBox, lowTimes, vel, list, lowerN, childLevel, progress, depth + 1);
    return;
  }
  buildSubtree(&kids[0], lowBox, lowTimes, vel, list, lowerN, childLevel, progress, depth + 1);
  if (progress && progress->GetAbort()) {
    for (int i = 0; i < upperN; ++i) list.pop();
    return;
  }
  // The lower half is finished with the front slots, so the upper records move there, in reverse
  // order. Each face adds at most one of them, so upperN is at most n and the slots written never
  // overlap those still to be popped.
  for (int i = 0; i < upperN; ++i) list[i] = list.pop();
  buildSubtree(&kids[1], highBox, highTimes, vel, list, upperN, childLevel, progress, depth + 1);
}

}  // namespace NUtils
