// The member definitions of SDTreeBunch and its build jobs, for the libraries that instantiate the
// tree (explicitly, in one source file each).
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plugins/geometry/meshbase/bunchtree.h"

namespace NUtils {

namespace bunch_detail {

// Half-width of the inverted box that stands for "no bounds yet". Coordinates have to stay within
// plus or minus this value, or the first face taken would not replace the starting bounds.
inline constexpr float kBig = 1e20f;

// Leaves every minimum above its maximum, so the first growBox sets both sides and invalidBox
// reports a box that took in nothing.
inline void resetBox(float b[6]) {
  b[0] = b[1] = b[2] = kBig;
  b[3] = b[4] = b[5] = -kBig;
}
inline void growBox(float b[6], const float lo[3], const float hi[3]) {
  for (int a = 0; a < 3; a++) {
    b[a] = std::min(b[a], lo[a]);
    b[a + 3] = std::max(b[a + 3], hi[a]);
  }
}
// The comparisons are negated so that a NaN bound also counts as invalid. A flat box, with minimum
// equal to maximum, is valid.
inline bool invalidBox(const float b[6]) { return !(b[0] <= b[3]) || !(b[1] <= b[4]) || !(b[2] <= b[5]); }

inline void copyEntry(const SDFaceArrays& from, int i, SDFaceArrays& to, int j) {
  for (int k = 0; k < 6; k++) to.bounds[k][j] = from.bounds[k][i];
  to.faces[j] = from.faces[i];
}

}  // namespace bunch_detail


using namespace bunch_detail;

// --- build jobs ---

template <class Tree>
void SDBuildData<Tree>::init(Tree* owner, int index, TreeProgress* callback) {
  tree = owner;
  thread = index;
  progress = callback;
  busy = 0;
  node = nullptr;
  count = 0;
}

// Test-and-set under the job lock: the one caller that finds the job free gets true and owns the
// job and its thread's scratch until busy is cleared. Calling it on a busy job changes nothing.
template <class Tree>
bool SDBuildData<Tree>::claim() {
  SpinCriticalSectionLock hold(tree->m_jobLock);
  const bool wasFree = busy == 0;
  busy = 1;
  return wasFree;
}

// The caller fills in every field first, as a worker may enter run at once. The running count goes
// up before the hand-over, so a quick job cannot take it down before it was counted.
template <class Tree>
void SDBuildData<Tree>::start() {
  {
    SpinCriticalSectionLock hold(tree->m_jobLock);
    busy = 1;
    tree->m_runningJobs.fetch_add(1);
  }
  tree->m_runner->startJob(this, 0);
}

// Builds the subtree, then gives up memory, then the job slot. Jobs started inside buildNode are
// counted before this one is subtracted, so the count reaches zero only when the whole tree is
// done.
template <class Tree>
void SDBuildData<Tree>::run() {
  tree->buildNode(node, nodeBox, faceBounds, faces, count, depth, thread, progress, trueDepth);
  // With nobody short of memory the arrays stay allocated for this thread's next job and only the
  // entries are dropped. With a waiter the whole scratch is freed and the event wakes it.
  if (tree->m_memoryWaiters.load() < 1) {
    tree->releaseLevelEntries(thread, &tree->m_scratch[size_t(thread)]->current(), count);
  } else {
    tree->releaseScratch(thread);
    tree->m_memoryEvent.set();
  }
  Tree* owner = tree;
  bool last;
  {
    SpinCriticalSectionLock hold(owner->m_jobLock);
    // Cleared only after the scratch has been dealt with: from here another thread may claim the
    // job and resize those same arrays.
    busy = 0;
    last = owner->m_runningJobs.fetch_sub(1) == 1;
  }
  if (last) {
    owner->m_done.set();
    // The last touch of the tree: the build returns once it sees it, and the tree (with this job)
    // may go away at once.
    owner->m_finished.store(true, std::memory_order_release);
  }
}

// --- the tree ---

template <class Face, class Storage, int FB, int NB>
SDTreeBunch<Face, Storage, FB, NB>::SDTreeBunch() {
  resetBox(m_bbox);
}

template <class Face, class Storage, int FB, int NB>
SDTreeBunch<Face, Storage, FB, NB>::~SDTreeBunch() {
  clear();
}

// Formats here and passes the result through "%s", so a percent sign in the finished text is not
// read as a format again. Text beyond 511 characters is cut, and a null progress makes it a no-op.
template <class Face, class Storage, int FB, int NB>
void SDTreeBunch<Face, Storage, FB, NB>::dump(TreeProgress* progress, int level, const char* format, ...) {
  if (!progress) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  progress->DumpMsg(0, level, "%s", text);
}

// Drops the tree and its statistics but keeps the stored faces and the scratch, so build can start
// with it. The leaf array goes back to the current allocator, which therefore must not be changed
// while an array is held.
template <class Face, class Storage, int FB, int NB>
void SDTreeBunch<Face, Storage, FB, NB>::freeBuild() {
  {
    SpinCriticalSectionLock hold(m_leafLock);
    m_nodePool.clear();
    m_leafFacePool.clear();
  }
  {
    SpinCriticalSectionLock hold(m_statsLock);
    m_statMaxDepth = 0;
    m_statNumLeaves = 0;
    m_statSumLeafDepth = 0;
    m_numLeafFaces = 0;
  }
  m_root = nullptr;
  resetBox(m_bbox);
  if (m_leafFaces) m_allocator->release(m_leafFaces);
  m_leafFaces = nullptr;
  m_jobs.reset();
}

template <class Face, class Storage, int FB, int NB>
void SDTreeBunch<Face, Storage, FB, NB>::clear() {
  this->clearStore();
  freeBuild();
  for (auto& s : m_scratch) s->release(*m_allocator);
}

// Copies the pooled leaf entries into one array in pool order. Leaves recorded the pool's count as
// their start, so keeping that order is what keeps their links valid. The pool is emptied even
// when the allocation fails, and false then means the tree has no faces to refer to.
template <class Face, class Storage, int FB, int NB>
bool SDTreeBunch<Face, Storage, FB, NB>::flattenLeafFaces() {
  SpinCriticalSectionLock hold(m_leafLock);
  m_numLeafFaces = m_leafFacePool.count();
  if (m_leafFaces) m_allocator->release(m_leafFaces);
  m_leafFaces = static_cast<Face**>(m_allocator->allocate(sizeof(Face*) * size_t(m_numLeafFaces)));
  if (m_leafFaces) {
    m_leafFacePool.resetCursor();
    int i = 0;
    while (Face** p = m_leafFacePool.next()) m_leafFaces[i++] = *p;
  }
  m_leafFacePool.clear();
  return m_leafFaces != nullptr;
}

// Adds up fixed byte weights instead of sizeof, so a leaf face pointer counts as 4 bytes whatever
// its real size. A thread whose input has room for 1000 entries adds 80 + 28000 + 36 = 28116 bytes
// before its levels.
template <class Face, class Storage, int FB, int NB>
uint64_t SDTreeBunch<Face, Storage, FB, NB>::getMemUsage() {
  uint64_t bytes = 0;
  {
    SpinCriticalSectionLock hold(m_leafLock);
    for (int b = 0; b < m_leafFacePool.blockCount(); b++) bytes += 4ull * m_leafFacePool.blockCapacity(b) + 20;
    for (auto& s : m_scratch) {
      bytes += 80 + 28ull * uint64_t(s->input.capacity) + 36;
      for (auto& level : s->levels) bytes += 28ull * uint64_t(level->capacity) + 36;
    }
  }
  this->forEachBlock([&](int capacity) { bytes += uint64_t(Storage::kRecordSize) * uint64_t(capacity) + 20; });
  if (m_leafFaces) bytes += 4ull * uint64_t(m_numLeafFaces);
  for (int b = 0; b < m_nodePool.blockCount(); b++) bytes += 8ull * m_nodePool.blockCapacity(b) + 20;
  if (m_jobs) bytes += 100ull * uint64_t(m_numThreads);
  return bytes;
}

// --- scratch memory ---

template <class Face, class Storage, int FB, int NB>
void SDTreeBunch<Face, Storage, FB, NB>::releaseScratch(int thread) {
  m_scratch[size_t(thread)]->release(*m_allocator);
}

// Pops the n newest entries of a level by lowering its count; the arrays stay allocated. When the
// thread's current level is then empty the cursor steps down one, so later right children fill the
// level below again.
template <class Face, class Storage, int FB, int NB>
void SDTreeBunch<Face, Storage, FB, NB>::releaseLevelEntries(int thread, SDFaceArrays* level, int n) {
  SDThreadScratch& s = *m_scratch[size_t(thread)];
  if (level) level->count = std::max(level->count - n, 0);
  if (s.current().count == 0 && s.cursor > 0) s.cursor--;
}

// Sizes an idle thread's scratch for a node of n faces; the caller must own the thread, since
// growing discards contents. For n = 1000 the level gets 2015 entries and the input 1015. The
// right side uses at most 1000 of the level, so the worker's own first right child still fits
// there. On failure both are freed and false is returned.
template <class Face, class Storage, int FB, int NB>
bool SDTreeBunch<Face, Storage, FB, NB>::reserveBuildMemory(int thread, int n) {
  SDThreadScratch& s = *m_scratch[size_t(thread)];
  SDFaceArrays& level = s.current();
  const bool ok = (n == 0 || level.grow(2 * n + 15, *m_allocator)) && (n == 0 || s.input.grow(n + 15, *m_allocator));
  if (!ok) {
    level.release(*m_allocator);
    s.input.release(*m_allocator);
    return false;
  }
  level.count = 0;
  s.input.count = 0;
  return true;
}

// Makes sure the current level can take n more entries, since in the worst case every face goes
// right. If not, it moves up to the next level instead of growing this one, because growing would
// destroy entries that still wait there.
template <class Face, class Storage, int FB, int NB>
bool SDTreeBunch<Face, Storage, FB, NB>::prepareLevel(int thread, int n) {
  SDThreadScratch& s = *m_scratch[size_t(thread)];
  if (s.current().capacity - s.current().count >= n + 15) return true;
  s.cursor++;
  // Levels are held by pointer, so adding one to the vector does not move the arrays that waiting
  // SDFaceRef values point to.
  if (s.cursor == s.levels.size()) s.levels.push_back(std::make_unique<SDFaceArrays>());
  // Asks for at least the input's capacity, so the smaller nodes further down can share the level:
  // with an input of 1015 and n = 100 it gets 1030 entries.
  return reserveLevel(thread, std::max(n, s.input.capacity));
}

// Empties the level first, so it must hold no live entries. Arrays that are already large enough
// are reused.
template <class Face, class Storage, int FB, int NB>
bool SDTreeBunch<Face, Storage, FB, NB>::reserveLevel(int thread, int n) {
  SDFaceArrays& level = m_scratch[size_t(thread)]->current();
  level.count = 0;
  if (n == 0 || (level.faces && level.capacity >= n + 15)) return true;
  return growWaiting(level, n + 15);
}

// Without threads a failed allocation is final. With threads the caller registers as a waiter,
// which makes finishing jobs free their scratch, and tries again after each wake-up. It gives up
// only when every running job waits and the idle threads have nothing left to free.
template <class Face, class Storage, int FB, int NB>
bool SDTreeBunch<Face, Storage, FB, NB>::growWaiting(SDFaceArrays& arrays, int capacity) {
  if (arrays.grow(capacity, *m_allocator)) return true;
  if (!m_threaded) return false;
  for (;;) {
    m_memoryWaiters.fetch_add(1);
    const bool signalled = m_memoryEvent.wait(400);
    // A timeout alone proves nothing, as a working job may still finish and free memory. Only when
    // waiters equal running jobs is no one left to do so.
    if (!signalled && m_runningJobs.load() == m_memoryWaiters.load()) {
      // Every running job waits: take the memory of the idle workers.
      int64_t reclaimed = 0;
      for (int j = 0; j < m_numThreads; j++) {
        SDBuildData<SDTreeBunch>& job = m_jobs[size_t(j)];
        // Claiming keeps a builder from handing work to this thread while its arrays are being
        // freed. Claim takes and drops the job lock itself, so the lock must not be held here.
        if (!job.claim()) continue;
        SDThreadScratch& s = *m_scratch[size_t(j)];
        reclaimed += s.input.capacity;
        s.release(*m_allocator);
        SpinCriticalSectionLock hold(m_jobLock);
        job.busy = 0;
      }
      if (m_numThreads == 0 || reclaimed == 0) {
        // The event stays set until the last waiter resets it, so one signal can wake several
        // waiters.
        if (m_memoryWaiters.fetch_sub(1) == 1) m_memoryEvent.reset();
        return false;
      }
    }
    m_memoryWaiters.fetch_sub(1);
    if (arrays.grow(capacity, *m_allocator)) {
      if (m_memoryWaiters.load() == 0) m_memoryEvent.reset();
      return true;
    }
  }
}

// --- node construction ---

template <class Face, class Storage, int FB, int NB>
void SDTreeBunch<Face, Storage, FB, NB>::makeLeaf(SDNode* node, SDFaceRef faces, int n, int16_t depth) {
  Face** run;
  uint32_t start;
  try {
    // Count and append share one lock, so the start index belongs to this very run even when
    // several threads make leaves.
    SpinCriticalSectionLock hold(m_leafLock);
    start = uint32_t(m_leafFacePool.count());
    run = m_leafFacePool.appendRun(n);
  } catch (const std::bad_alloc&) {
    // The node stays a valid empty leaf, and the flag makes the other builders stop and the driver
    // discard the tree.
    m_aborted = true;
    node->word0 = 0;
    node->word1 = 3;
    return;
  }
  // Filled outside the lock, because the run is reserved for this leaf alone.
  for (int i = 0; i < n; i++) run[i] = static_cast<Face*>(faces.arrays->faces[faces.index + i]);
  node->word0 = uint32_t(n);
  // A run of 3 faces starting at entry 10 gives the words 3 and 43; 43 >> 2 is 10 again and the
  // low bits 3 mark a leaf.
  node->word1 = start * 4 + 3;
  SpinCriticalSectionLock hold(m_statsLock);
  m_statNumLeaves++;
  // Sums the depth that empty-space cuts do not raise, whereas the maximum depth in buildNode uses
  // trueDepth. The two figures are therefore on different scales.
  m_statSumLeafDepth += depth;
}

// Tries up to three planes per axis: the lower and upper ends of the faces' bounds, which cut off
// empty space, and the middle of those bounds. Each is priced by surface area times face count.
// Returns axis -1 when no plane qualifies. The counts are estimates for larger nodes.
template <class Face, class Storage, int FB, int NB>
typename SDTreeBunch<Face, Storage, FB, NB>::Split SDTreeBunch<Face, Storage, FB, NB>::chooseSplit(
    const float nodeBox[6], const float faceBounds[6], int16_t depth, SDFaceRef faces, int n) const {
  float F[3], N[3], m[3];
  for (int a = 0; a < 3; a++) {
    F[a] = faceBounds[a + 3] - faceBounds[a];
    N[a] = nodeBox[a + 3] - nodeBox[a];
    m[a] = (faceBounds[a] + faceBounds[a + 3]) * 0.5f;
  }
  // Sampling stride, one less than the number of digits of n but at least 1, so below 100 faces
  // every face is tested.
  const int s = std::max(1, int(std::floor(std::log10(float(n)))));
  int L[3] = {0, 0, 0}, R[3] = {0, 0, 0};
  const SDFaceArrays& arr = *faces.arrays;
  auto test = [&](int i) {
    for (int a = 0; a < 3; a++) {
      L[a] += arr.bounds[a][i] <= m[a];
      R[a] += arr.bounds[a + 3][i] >= m[a];
    }
  };
  // For n = 5000 the stride is 3 and a block spans 48 entries, of which four runs of four, 12
  // apart, are tested. The 104 blocks cover 4992 entries and the loop after them tests three more.
  // That makes 1667 tests, which scale to 5001, so an estimate can slightly exceed n.
  const int B = n / (16 * s);
  for (int b = 0; b < B; b++) {
    const int base = faces.index + b * 16 * s;
    for (int q = 0; q < 4; q++)
      for (int k = 0; k < 4; k++) test(base + q * 4 * s + k);
  }
  for (int k = B * 16 * s; k < n; k += s) test(faces.index + k);
  for (int a = 0; a < 3; a++) {
    L[a] *= s;
    R[a] *= s;
  }

  Split best;
  double bestCost = double(1e36f);
  for (int a = 0; a < 3; a++) {
    // An axis on which the faces have almost no extent cannot separate them.
    if (F[a] < 1e-6f) continue;
    const float e1 = N[(a + 1) % 3], e2 = N[(a + 2) % 3];
    // Half the surface of a box with sides x, e1 and e2: for 4, 2 and 3 it gives (3 + 4) * 2 + 4 *
    // 3 = 26 of 52. The factor of two does not affect the comparisons.
    auto area = [&](float x) { return (e2 + x) * e1 + x * e2; };
    if (nodeBox[a] < faceBounds[a]) {
      const float cost = area(nodeBox[a + 3] - faceBounds[a]) * float(n);
      if (double(cost) < bestCost) {
        // The cost is stored reduced by the bonus, which favours empty cuts: at 0.89 a cut costing
        // 100 is recorded as 89, and a later plane must beat 89. The child keeps the same depth,
        // since no faces were separated.
        bestCost = emptyBonus * double(cost);
        best = {a, faceBounds[a], depth, 0, n};
      }
    }
    if (faceBounds[a + 3] < nodeBox[a + 3]) {
      const float cost = area(faceBounds[a + 3] - nodeBox[a]) * float(n);
      if (double(cost) < bestCost) {
        bestCost = emptyBonus * double(cost);
        best = {a, faceBounds[a + 3], depth, n, 0};
      }
    }
    const float cost = float(L[a]) * area(m[a] - nodeBox[a]) + float(R[a]) * area(nodeBox[a + 3] - m[a]);
    // Uses <=, so on equal cost the middle plane replaces an empty cut or an earlier axis. Only
    // this kind of split raises the depth.
    if (double(cost) <= bestCost) {
      bestCost = double(cost);
      best = {a, m[a], int16_t(depth + 1), L[a], R[a]};
    }
  }
  return best;
}

namespace bunch_detail {

// Running bounds of entries: four lanes per bound, reduced at the end. Bounds of taken faces and
// of their clipped parts are finite, so the lane order does not change the result.
struct BoundsAccumulator {
  __m128 v[6];
  BoundsAccumulator() {
    for (int k = 0; k < 3; k++) {
      v[k] = _mm_set1_ps(kBig);
      v[k + 3] = _mm_set1_ps(-kBig);
    }
  }
  // Sixteen consecutive entries of the arrays from index i.
  void addGroup(const SDFaceArrays& a, int i) {
    // All sixteen entries must be real ones; partly filled groups go through addEntry so that
    // stale entries never enter the bounds.
    for (int k = 0; k < 6; k++) {
      const float* p = a.bounds[k] + i;
      const __m128 x0 = _mm_loadu_ps(p), x1 = _mm_loadu_ps(p + 4), x2 = _mm_loadu_ps(p + 8), x3 = _mm_loadu_ps(p + 12);
      if (k < 3) {
        v[k] = _mm_min_ps(v[k], _mm_min_ps(_mm_min_ps(x0, x1), _mm_min_ps(x2, x3)));
      } else {
        v[k] = _mm_max_ps(v[k], _mm_max_ps(_mm_max_ps(x0, x1), _mm_max_ps(x2, x3)));
      }
    }
  }
  void addEntry(const SDFaceArrays& a, int i) {
    for (int k = 0; k < 6; k++) {
      const __m128 x = _mm_set1_ps(a.bounds[k][i]);
      v[k] = k < 3 ? _mm_min_ps(v[k], x) : _mm_max_ps(v[k], x);
    }
  }
  // If nothing was added the result is the inverted box, which invalidBox recognises.
  void store(float out[6]) const {
    for (int k = 0; k < 6; k++) {
      float lanes[4];
      _mm_storeu_ps(lanes, v[k]);
      out[k] = k < 3 ? std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]))
                     : std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    }
  }
};

inline void copyGroup(const SDFaceArrays& from, int i, SDFaceArrays& to, int j) {
  // The arrays may be the same, the target below the source.
  for (int k = 0; k < 6; k++) std::memmove(to.bounds[k] + j, from.bounds[k] + i, 16 * sizeof(float));
  std::memmove(to.faces + j, from.faces + i, 16 * sizeof(void*));
}

}  // namespace bunch_detail

// Packs left faces into the own thread's input from index 0 and appends right faces to the current
// level of rightThread, which must already have room for n. The source may be that same input:
// each entry yields at most one left entry, so writing never overtakes reading. Faces across the
// plane are clipped and may go to both sides, so nL + nR can reach 2n.
template <class Face, class Storage, int FB, int NB>
void SDTreeBunch<Face, Storage, FB, NB>::partitionFaces(SDFaceRef faces, int ownThread, int rightThread, int axis,
                                                         int n, float split, float leftBounds[6],
                                                         float rightBounds[6], int& nL, int& nR) {
  nL = nR = 0;
  SDFaceArrays& src = *faces.arrays;
  SDFaceArrays& left = m_scratch[size_t(ownThread)]->input;
  SDFaceArrays& right = m_scratch[size_t(rightThread)]->current();
  BoundsAccumulator leftAcc, rightAcc;
  const int rightStart = right.count;
  int p = 0;
  auto toLeft = [&](int i, const float* box) {
    copyEntry(src, i, left, p);
    if (box) {
      for (int k = 0; k < 6; k++) left.bounds[k][p] = box[k];
    }
    leftAcc.addEntry(left, p);
    p++;
  };
  auto toRight = [&](int i, const float* box) {
    const int j = right.count++;
    copyEntry(src, i, right, j);
    if (box) {
      for (int k = 0; k < 6; k++) right.bounds[k][j] = box[k];
    }
    rightAcc.addEntry(right, j);
  };
  for (int g = 0; g < n; g += 16) {
    const int i0 = faces.index + g;
    const int lanes = std::min(16, n - g);
    // The masks are computed for 16 lanes even in the last group, and the spare room of the arrays
    // makes that read valid. With 5 entries left the mask is 0x1F, which drops the stale lanes.
    const unsigned valid = lanes == 16 ? 0xFFFFu : (1u << lanes) - 1;
    unsigned lmask, rmask;
    groupMasks(src, i0, axis, split, lmask, rmask);
    lmask &= valid;
    if (lmask == 0xFFFFu) {
      // The group is read before it is written: p never passes i0.
      if (&left != &src || p != i0) copyGroup(src, i0, left, p);
      leftAcc.addGroup(left, p);
      p += 16;
      continue;
    }
    // A face lying in the plane sets both bits, for example bounds 2 to 2 at split 2. It is taken
    // as left only, so it is not stored twice.
    const unsigned rightOnly = rmask & valid & ~lmask;
    if (rightOnly == 0xFFFFu) {
      copyGroup(src, i0, right, right.count);
      // The bounds are read at the old count, so this has to come before the count is raised.
      rightAcc.addGroup(right, right.count);
      right.count += 16;
      continue;
    }
    for (int k = 0; k < lanes; k++) {
      const int i = i0 + k;
      if (lmask & (1u << k)) {
        toLeft(i, nullptr);
      } else if (rightOnly & (1u << k)) {
        toRight(i, nullptr);
      } else {
        float lpart[6], rpart[6];
        float a[3], e1[3], e2[3];
        this->faceEdges(*static_cast<const Face*>(src.faces[i]), a, e1, e2);
        clipTriangleEdges(a, e1, e2, axis, split, lpart, rpart);
        // An earlier split may already have narrowed the entry's box, while the clip starts from
        // the full triangle. If the entry begins at x = 1.5 and the clipped left part spans 0 to
        // 2, the result is 1.5 to 2.
        for (int a = 0; a < 3; a++) {
          lpart[a] = std::max(lpart[a], src.bounds[a][i]);
          rpart[a] = std::max(rpart[a], src.bounds[a][i]);
          lpart[a + 3] = std::min(lpart[a + 3], src.bounds[a + 3][i]);
          rpart[a + 3] = std::min(rpart[a + 3], src.bounds[a + 3][i]);
        }
        // Both parts are taken from the entry before either is written.
        const bool r = rpart[axis] <= rpart[axis + 3], l = lpart[axis] <= lpart[axis + 3];
        if (r) toRight(i, rpart);
        if (l) toLeft(i, lpart);
      }
    }
  }
  nL = p;
  // The level may still hold entries of right children further up that wait, so only those
  // appended here are counted.
  nR = right.count - rightStart;
  leftAcc.store(leftBounds);
  rightAcc.store(rightBounds);
}

// Turns one node into a leaf or splits it, partitions its faces and builds both children, the
// right one on another thread if one is free. nodeBox is the space of the node and faceBounds the
// extent of its faces. The left side overwrites the thread's input, so the caller must not need
// that input afterwards.
template <class Face, class Storage, int FB, int NB>
void SDTreeBunch<Face, Storage, FB, NB>::buildNode(SDNode* node, const float nodeBox[6], const float faceBounds[6],
                                                    SDFaceRef faces, int n, int16_t depth, int thread,
                                                    TreeProgress* progress, int16_t trueDepth) {
  {
    SpinCriticalSectionLock hold(m_statsLock);
    m_statMaxDepth = std::max(m_statMaxDepth, trueDepth);
  }
  // Set to an empty leaf first, so every early return leaves a readable node.
  node->word0 = 0;
  node->word1 = 3;
  if (n <= 0 || m_aborted || invalidBox(nodeBox)) return;
  // An abort leaves no partial tree behind: the build is discarded.
  if (progress && progress->GetAbort()) {
    m_aborted = true;
    return;
  }

  const int d = depth;
  const unsigned D = uint16_t(maxDepth);
  const float f = leafSizeFactor;
  // Largest face count kept as a leaf, rising faster from half the maximum depth on. With maxDepth
  // 60 and factor 2 it is 21 at depth 10, 61 at depth 30 and 40 * 11 * 2 + 1 = 881 at depth 40.
  const int t = D > 2u * unsigned(d) ? int(float(d) * f + 1.0f)
                                     : int(float(d) * float(d - int(D / 2) + 1) * f + 1.0f);
  const double dx = double(nodeBox[3]) - nodeBox[0], dy = double(nodeBox[4]) - nodeBox[1],
               dz = double(nodeBox[5]) - nodeBox[2];
  const float minSize = std::max(minNodeSize, 1e-6f);
  const float s2 = minSize * minSize;
  // The size test compares squares: a node whose diagonal is shorter than minSize stays a leaf.
  // The level limit uses trueDepth because empty-space cuts leave depth unchanged and would
  // otherwise not be bounded.
  if (invalidBox(faceBounds) || t >= n || d > int(D) || double(s2) > dx * dx + dy * dy + dz * dz ||
      trueDepth - m_rootTrueDepth >= kMaxLevelsBelowRoot) {
    makeLeaf(node, faces, n, depth);
    return;
  }

  const Split split = chooseSplit(nodeBox, faceBounds, depth, faces, n);
  // Rejects splits that duplicate too many faces, more strictly with depth. At maxDepth 60 the
  // allowed total is 7/3 of n at depth 0, 2n at depth 15 and exactly n at depth 60, where even an
  // empty-space cut, whose total is n, becomes a leaf.
  if (split.axis < 0 ||
      float(split.nL + split.nR) >= float(n) * ((float(d) * -4.0f / float(D) + 7.0f) / 3.0f)) {
    makeLeaf(node, faces, n, depth);
    return;
  }

  const int axis = split.axis;
  float leftBox[6], rightBox[6];
  std::copy(nodeBox, nodeBox + 6, leftBox);
  std::copy(nodeBox, nodeBox + 6, rightBox);
  leftBox[axis + 3] = split.position;
  rightBox[axis] = split.position;
  uint32_t pairIndex;
  SDNode* pair;
  try {
    // Both children come from one run, so a single index in the parent reaches the pair.
    pair = m_nodePool.appendRun(2, &pairIndex);
  } catch (const std::bad_alloc&) {
    m_aborted = true;
    return;
  }
  pair[0] = SDNode();
  pair[1] = SDNode();
  std::memcpy(&node->word0, &split.position, sizeof(float));
  // Pair index 5 on axis 1 gives 21. The axis is 0 to 2, so the low bits never read as the leaf
  // mark 3.
  node->word1 = (pairIndex << 2) | uint32_t(axis);

  SDBuildData<SDTreeBunch>* job = nullptr;
  // The right count is the estimate from chooseSplit and the running count is only a hint read
  // without the lock; claim decides who gets a thread.
  if (split.nR > 128 && multiThreaded && m_threaded && m_numThreads > m_runningJobs.load() && m_numThreads > 0) {
    for (int j = 0; j < m_numThreads && !job; j++) {
      if (m_jobs[size_t(j)].claim()) job = &m_jobs[size_t(j)];
    }
    // Reserved for n because the real right count is known only after partitioning. If the memory
    // is lacking, the slot is given back and this thread builds both sides.
    if (job && !reserveBuildMemory(job->thread, n)) {
      SpinCriticalSectionLock hold(m_jobLock);
      job->busy = 0;
      job = nullptr;
    }
  }
  const int rightThread = job ? job->thread : thread;
  if (progress) progress->SetTotal(progress->GetTotal());

  if (!prepareLevel(rightThread, n) || (progress && progress->GetAbort())) {
    m_aborted = true;
    node->word0 = 0;
    node->word1 = 3;
    if (job) {
      SpinCriticalSectionLock hold(m_jobLock);
      job->busy = 0;
    }
    return;
  }
  // Read only now, since prepareLevel may have moved the cursor. The level's count before
  // partitioning is where the right faces will start.
  SDFaceArrays* rightLevel = &m_scratch[size_t(rightThread)]->current();
  const SDFaceRef rightFaces{rightLevel->count, rightLevel};
  float leftBounds[6], rightBounds[6];
  int nL, nR;
  partitionFaces(faces, thread, rightThread, axis, n, split.position, leftBounds, rightBounds, nL, nR);
  const SDFaceRef leftFaces{0, &m_scratch[size_t(thread)]->input};
  const int16_t childTrue = int16_t(trueDepth + 1);

  if (job) {
    job->faces = rightFaces;
    job->count = nR;
    std::copy(rightBox, rightBox + 6, job->nodeBox);
    std::copy(rightBounds, rightBounds + 6, job->faceBounds);
    job->node = &pair[1];
    job->depth = split.childDepth;
    job->trueDepth = childTrue;
    // From here the job belongs to its worker. This thread does not wait for it; the running count
    // tells the driver when everything has ended.
    job->start();
    buildNode(&pair[0], leftBox, leftBounds, leftFaces, nL, split.childDepth, thread, progress, childTrue);
  } else {
    buildNode(&pair[0], leftBox, leftBounds, leftFaces, nL, split.childDepth, thread, progress, childTrue);
    // Has to follow the left build: partitioning the right child overwrites the input that holds
    // the left faces, while the right faces wait on the level. Their entries are released only
    // once this subtree is done.
    buildNode(&pair[1], rightBox, rightBounds, rightFaces, nR, split.childDepth, thread, progress, childTrue);
    releaseLevelEntries(thread, rightLevel, nR);
  }
}

// --- the build driver ---

template <class Face, class Storage, int FB, int NB>
int SDTreeBunch<Face, Storage, FB, NB>::build(TreeProgress* progress, TreeJobRunner* runner, int threads) {
  freeBuild();
  m_aborted = false;
  m_runner = runner;
  if (threads <= 0) threads = std::max(1, treeProcessorCount());
  // Scratch objects carry over between builds while the thread count stays the same.
  if (threads != m_numThreads || m_scratch.empty()) {
    for (auto it = m_scratch.rbegin(); it != m_scratch.rend(); ++it) {
      (*it)->release(*m_allocator);
      it->reset();
    }
    m_scratch.clear();
    m_numThreads = threads;
    for (int i = 0; i < threads; i++) m_scratch.push_back(std::make_unique<SDThreadScratch>());
  }
  const int faceCount = this->count();
  if (faceCount <= 0) return 0;
  for (auto& s : m_scratch) {
    if (s->levels.empty()) s->levels.push_back(std::make_unique<SDFaceArrays>());
    while (s->levels.size() > 1) {
      // Dropping the arrays object does not free its memory, so it is released first.
      s->levels.back()->release(*m_allocator);
      s->levels.pop_back();
    }
    s->cursor = 0;
  }
  if (progress) {
    progress->SetProgress(0);
    progress->SetTotal(faceCount);
  }
  m_threaded = multiThreaded && runner;
  if (m_threaded) {
    dump(progress, 30000, "Creating and initializing %i thread(s).\n", m_numThreads);
    m_jobs = std::make_unique<SDBuildData<SDTreeBunch>[]>(size_t(threads));
    for (int i = 0; i < m_numThreads; i++) m_jobs[size_t(i)].init(this, i, progress);
    dump(progress, 30000, "Allocating memory for build data of %i faces (%i bytes, %.1f MB).\n", faceCount,
         faceCount * 4, double(float(faceCount) * 4.0f * (1.0f / 1048576.0f)));
    m_jobs[0].claim();
  }
  dump(progress, 30000, "Initializing face build data.\n");
  // The same sizes as for a handed-over node: room for every stored face in the input and for
  // twice as many in the level.
  if (!reserveBuildMemory(0, faceCount)) {
    dump(progress, 30000, "Cannot allocate enough memory for first build thread!\n");
    m_jobs.reset();
    return 0;
  }

  SDFaceArrays& input = m_scratch[0]->input;
  int taken = 0;
  bool stop = false;
  // Takes each usable face with its box into thread 0's input. The walk has no early exit, so
  // after an abort the remaining calls just return.
  this->forEach([&](Face& face) {
    if (stop) return;
    float a0[3], e1[3], e2[3], v[9];
    this->faceEdges(face, a0, e1, e2);
    const float cx = float(double(e1[1]) * e2[2] - double(e1[2]) * e2[1]);
    const float cy = float(double(e1[2]) * e2[0] - double(e1[0]) * e2[2]);
    const float cz = float(double(e1[0]) * e2[1] - double(e1[1]) * e2[0]);
    const float length = std::sqrt(cx * cx + cy * cy + cz * cz);
    // The length is twice the triangle's area. Faces with practically none, or with non-finite
    // edges, are left out of the tree but remain in the store.
    if (!std::isfinite(length) || !(length >= 1e-12f)) return;
    const int i = input.count++;
    this->faceCorners(face, v);
    float lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
      lo[a] = std::min(std::min(v[a], v[3 + a]), v[6 + a]);
      hi[a] = std::max(std::max(v[a], v[3 + a]), v[6 + a]);
      input.bounds[a][i] = lo[a];
      input.bounds[a + 3][i] = hi[a];
    }
    input.faces[i] = &face;
    growBox(m_bbox, lo, hi);
    if (progress && ++taken % 5000 == 0 && progress->CheckForAbort()) stop = true;
  });
  if (progress) progress->dataPrepared();

  uint32_t rootIndex = 0;
  try {
    m_root = m_nodePool.append(&rootIndex);
  } catch (const std::bad_alloc&) {
    m_root = nullptr;
    m_aborted = true;
  }
  if (m_root && !m_threaded) {
    m_rootTrueDepth = 0;
    buildNode(m_root, m_bbox, m_bbox, SDFaceRef{0, &input}, input.count, 0, 0, progress, 0);
    releaseScratch(0);
    m_scratch[0]->levels.resize(1);
    m_scratch[0]->cursor = 0;
  } else if (m_root) {
    dump(progress, 30000, "Creating 'done' event.\n");
    m_runningJobs = 0;
    m_finished.store(false);
    m_done.reset();
    m_memoryWaiters = 0;
    dump(progress, 30000, "Starting first thread.\n");
    // Threaded builds number the root 1, and this offset keeps the level limit the same as without
    // threads. The leaf limit does see the difference: at factor 2 it is 3 at the root instead of
    // 1, so the two modes can give different trees.
    m_rootTrueDepth = 1;
    SDBuildData<SDTreeBunch>& job0 = m_jobs[0];
    job0.thread = 0;
    std::copy(m_bbox, m_bbox + 6, job0.nodeBox);
    std::copy(m_bbox, m_bbox + 6, job0.faceBounds);
    job0.node = m_root;
    job0.depth = 1;
    job0.trueDepth = 1;
    job0.faces = SDFaceRef{0, &input};
    job0.count = input.count;
    job0.start();
    dump(progress, 30000, "Waiting for thread completion.\n");
    // Waits for the flag and not just the event, because the last job still touches the tree after
    // setting the event.
    while (!m_finished.load(std::memory_order_acquire)) {
      if (m_done.wait(100)) continue;
      if (progress) {
        progress->ProcessMessages();
        int done;
        {
          SpinCriticalSectionLock hold(m_leafLock);
          done = m_leafFacePool.count();
        }
        // Counts leaf entries, and a face cut by planes can be in several leaves, so the figure
        // can pass the total of stored faces.
        progress->SetProgress(done);
        if (progress->CheckForAbort()) progress->SetAbort(1);
      }
    }
    dump(progress, 30000, "Releasing thread resources.\n");
    for (int i = 0; i < m_numThreads; i++) {
      releaseScratch(i);
      m_scratch[size_t(i)]->levels.resize(1);
      m_scratch[size_t(i)]->cursor = 0;
    }
  }

  bool ok = true;
  // Runs only after all builders have ended, as it empties the pool they append to.
  if (!m_aborted) ok = flattenLeafFaces();
  if (!ok || m_aborted) {
    if (progress) progress->buildFinished();
    if (!ok) dump(progress, 30000, "Not enough memory to save faces for rendering!\n");
    freeBuild();
    return 0;
  }
  if (progress) progress->buildFinished();
  for (int i = 0; i < m_numThreads; i++) releaseScratch(i);

  if (progress) {
    int maxD, leaves, sumDepth;
    {
      SpinCriticalSectionLock hold(m_statsLock);
      maxD = m_statMaxDepth;
      leaves = m_statNumLeaves;
      sumDepth = m_statSumLeafDepth;
    }
    // Averages over no leaves are 0.
    const float avgDepth = leaves ? float(uint32_t(sumDepth)) / float(uint32_t(leaves)) : 0.0f;
    const float avgFaces = leaves ? float(uint32_t(m_numLeafFaces)) / float(uint32_t(leaves)) : 0.0f;
    dump(progress, 20000, "SDTree statistics:\n");
    progress->IncMsgIndent();
    // Counts the stored faces, including those left out for having no area; the tree faces further
    // down count leaf entries with their duplicates.
    dump(progress, 20000, "Total number of faces stored: %i\n", faceCount);
    dump(progress, 20000, "Max tree depth: %i\n", maxD);
    dump(progress, 20000, "Average tree depth: %g\n", double(avgDepth));
    dump(progress, 20000, "Number of tree nodes: %i\n", m_nodePool.count());
    dump(progress, 20000, "Number of tree faces: %i\n", m_numLeafFaces);
    dump(progress, 20000, "Number of tree leafs: %i\n", leaves);
    dump(progress, 20000, "Average faces/leaf: %g\n", double(avgFaces));
    dump(progress, 20000, "Memory usage: %.2f MB\n", double(getMemUsage()) * (1.0 / 1048576.0));
    progress->DecMsgIndent();
  }
  return 1;
}

}  // namespace NUtils
