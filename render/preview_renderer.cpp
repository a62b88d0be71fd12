/*
 * Turns the samples of a preview render into pixels for a collector. A region hands out fragments
 * from its own free list, the fragments add up or composite the samples, and writePixel passes on
 * the finished colour; the region-done callback then reports the rectangle. The renderer ties this
 * together: init must come before the render, because setupSequenceData gives the core the stored
 * callbacks, and renderSequence raises the done flag at the end.
 */
#include "render/preview_renderer.h"

#include <algorithm>
#include <cstring>

using NUtils::Color;

// PreviewFragment: channel 1 is the colour, 3 the transparency, 4 the extra colour.

void PreviewFragment::add(NUtils::Fragment* source, const Color& weight, int composite) {
  // The cast is unchecked, so the source has to be a PreviewFragment, as those made by newFragment
  // are.
  const PreviewFragment* other = static_cast<const PreviewFragment*>(source);
  if (composite) {
    // The transparency changes last because both sums need its old value. With transparency 0.5, a
    // sample of colour 0.8 and transparency 0.5 adds 0.4 and leaves 0.25. The weight plays no part
    // here.
    color += other->color * transparency;
    extra += other->extra * transparency;
    transparency *= other->transparency;
  } else {
    color += other->color * weight;
    extra += other->extra * weight;
    transparency += other->transparency * weight;
  }
}

void PreviewFragment::scale(const Color& c, int) {
  color *= c;
  extra *= c;
  transparency *= c;
}

void PreviewFragment::getChannel(int index, void* out) {
  // The 12 bytes are the three floats of a colour. For another index the caller's memory stays as
  // it was.
  if (index == NUtils::kAliasColor) std::memcpy(out, &color, 12);
}

void PreviewFragment::setChannel(int index, const void* value) {
  if (index == NUtils::kAliasColor) std::memcpy(&color, value, 12);
}

void PreviewFragment::getTriple(int alias, void* out) {
  if (alias == NUtils::kAliasColor) std::memcpy(out, &color, 12);
  if (alias == NUtils::kAliasTransparency) std::memcpy(out, &transparency, 12);
  if (alias == NUtils::kAliasExtraColor) std::memcpy(out, &extra, 12);
}

void PreviewFragment::setTriple(int alias, const void* value) {
  if (alias == NUtils::kAliasColor) std::memcpy(&color, value, 12);
  if (alias == NUtils::kAliasTransparency) std::memcpy(&transparency, value, 12);
  if (alias == NUtils::kAliasExtraColor) std::memcpy(&extra, value, 12);
}

// Compositing has to start from white transparency, since from zero every later sample would be
// multiplied away. A weighted sum has to start from zero, or the start value would be counted in.
void PreviewFragment::reset(int transparent) {
  color.makeZero();
  extra.makeZero();
  if (transparent) {
    transparency.makeWhite();
  } else {
    transparency.makeZero();
  }
}

// The colour is stored already multiplied by the opacity, so it is divided out before mapping and
// multiplied back after. With transparency 0.75 and colour 0.2 the opacity is 0.25, the mapper
// sees 0.8, and its result is scaled by 0.25. The extra colour is treated the same way with the
// transparency as its factor.
void PreviewFragment::mapColors(NUtils::ColorMapper* mapper, int, double t0, double t1) {
  if (!mapper) return;
  Color o(1.0f - transparency.r, 1.0f - transparency.g, 1.0f - transparency.b);
  // A transparency above 1 would give a negative opacity; 1.25 becomes 0 here, not -0.25.
  o.clampMin(0.0f);
  if (o.lengthSqr() > 1e-12f) {
    Color mapped;
    mapper->map(mapped, color / o, t0, t1, 0);
    color = mapped * o;
  }
  if (mapper->mapsExtraColor() && transparency.lengthSqr() > 1e-12f) {
    Color mapped;
    mapper->map(mapped, extra / transparency, t0, t1, 0);
    extra = mapped * transparency;
  }
}

// Alpha is the mean opacity of the three channels: transparency 1, 0.5 and 0 gives 0.5. The extra
// colour is left out.
void PreviewFragment::getAColor(NUtils::AColor& out) {
  Color o(1.0f - transparency.r, 1.0f - transparency.g, 1.0f - transparency.b);
  o.clampMin(0.0f);
  out.color = color;
  out.alpha = (o.r + o.g + o.b) / 3.0f;
}

// PreviewOutputRegion

PreviewOutputRegion::~PreviewOutputRegion() {
  // Only fragments that were given back are on this list, so one still in use elsewhere is not
  // deleted here.
  while (m_free) {
    PreviewFragment* next = static_cast<PreviewFragment*>(m_free->next);
    delete m_free;
    m_free = next;
  }
}

// Reuses the fragment given back last and allocates only when the list is empty. The reset does
// not touch the id, so a reused fragment keeps its old one until setId.
NUtils::Fragment* PreviewOutputRegion::newFragment() {
  PreviewFragment* f = m_free;
  if (f) {
    m_free = static_cast<PreviewFragment*>(f->next);
  } else {
    f = new PreviewFragment;
  }
  f->next = nullptr;
  f->reset(0);
  return f;
}

void PreviewOutputRegion::deleteFragment(NUtils::Fragment* fragment) {
  if (!fragment) return;
  PreviewFragment* f = static_cast<PreviewFragment*>(fragment);
  // A fragment may be given back only once: a second time in a row would link it to itself, and
  // the list would never end.
  f->next = m_free;
  m_free = f;
}

void PreviewOutputRegion::writePixel(int x, int y, NUtils::FragmentList& list) {
  PreviewFragment* total = static_cast<PreviewFragment*>(list.getFragment(NUtils::kFragmentTotalId));
  if (total && m_collector) m_collector->setPixel(x, y, total->color + total->extra);
}

int PreviewOutputRegion::differs(NUtils::FragmentList& listA, int countA, NUtils::FragmentList& listB, int countB,
                                 float threshold) {
  PreviewFragment* a = static_cast<PreviewFragment*>(listA.getFragment(NUtils::kFragmentTotalId));
  PreviewFragment* b = static_cast<PreviewFragment*>(listB.getFragment(NUtils::kFragmentTotalId));
  // Leaving here without samples also keeps the divisions below from dividing by zero.
  if (!a || !b || countA <= 0 || countB <= 0) return 0;
  const float ca = static_cast<float>(countA), cb = static_cast<float>(countB);
  const float dr = a->color.r / ca - b->color.r / cb;
  const float dg = a->color.g / ca - b->color.g / cb;
  const float db = a->color.b / ca - b->color.b / cb;
  // The threshold multiplies the squared distance, so a larger one finds more differences. A gap
  // of 0.2 in one channel gives 0.04: at threshold 1 that differs, at 0.2 it is 0.008 and does
  // not.
  return (dr * dr + dg * dg + db * db) * threshold > 0.01f ? 1 : 0;
}

// PreviewRegionDoneCallback

void PreviewRegionDoneCallback::regionDone(NUtils::OutputRegion* region, int) {
  if (!region) return;
  NUtils::RegionRecord r;
  region->getRegion(r);
  // The pixels went out earlier through writePixel, so only the rectangle is passed on.
  updateRegion(r.x0, r.y0, r.x1, r.y1);
}

void PreviewRegionDoneCallback::markRegion(const Color& color, int, int x0, int y0, int x1, int y1) {
  if (!m_collector) return;
  // The end coordinates are not included, so a rectangle with x1 <= x0 or y1 <= y0 sets nothing.
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) m_collector->setPixel(x, y, color);
}

void PreviewRegionDoneCallback::updateRegion(int x0, int y0, int x1, int y1) {
  if (m_collector) m_collector->updateRect(x0, y0, x1, y1);
}

// PreviewRenderer

bool PreviewRenderer::init(PreviewOutputCollector* collector, PreviewRegionDoneCallback* regionDone,
                           PreviewRenderProgressCallback* progress) {
  if (!collector || !regionDone || !progress) return false;
  m_collector = collector;
  m_regionDone = regionDone;
  m_progress = progress;
  progress->SetDone(0);
  progress->SetAbort(0);
  // A region takes the collector when it is created, so this has to happen before the render asks
  // for its first region.
  regionDone->setCollector(collector);
  return true;
}

void PreviewRenderer::setupSequenceData(NUtils::NyraSequenceData* sequence) {
  // The base runs first, so that the preview's two callbacks replace whatever it puts in these
  // fields.
  AdvancedPluginRenderer::setupSequenceData(sequence);
  sequence->progress = m_progress;
  sequence->regionDoneCallback = m_regionDone;
}

int PreviewRenderer::renderSequence() {
  const int result = AdvancedPluginRenderer::renderSequence();
  // The flag is raised after the base call has returned, whatever its result, so a waiting host is
  // also released after a failed render.
  if (m_progress) m_progress->SetDone(1);
  return result;
}
