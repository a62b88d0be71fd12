// The shade instance of particle hits: the instance's object space (BaseShadeInstance) and the hit
// particle's shading channels through the per-particle data interface. N = 1 serves a motion
// interval and also reports the particle's velocity.
#pragma once

#include <vector>

#include "core/mapped_surface.h"
#include "plugins/geometry/meshbase/shadedata.h"
#include "plugins/geometry/particles/particle_system.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

template <int N>
class ParticleShadeInstance : public BaseShadeInstance<N, BaseInstance>, public NyraPerParticleDataInterface {
  using Base = BaseShadeInstance<N, BaseInstance>;

 public:
  // The list position of the hit particle is its number + 1.
  ParticleShadeInstance(int sample, BaseInstance* owner) : Base(sample, owner), sample(sample) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_NYRA_PER_PARTICLE_DATA) return static_cast<NyraPerParticleDataInterface*>(this);
    return Base::newInterface(id);
  }

  // Reads the channels of the instance's sample; the moving form also the world velocities (the
  // sample's matrix times each particle's velocity, no translation) and the frame's motion-blur
  // interval.
  void load(nyra_GeomParticleInstance::GeomParticleSystem* system) {
    if (!system || sample >= this->owner->sampleCount) return;
    const double time = this->owner->times[size_t(sample)];
    system->getParticleChannels(channels, time);
    if constexpr (N == 1) {
      VectorRefList v;
      system->getVelocities(v, time);
      const Matrix& m = this->owner->transforms[size_t(sample)].m;
      velocities.assign(size_t(v.size()), Vector(0.0f, 0.0f, 0.0f));
      for (int i = 1; i < v.size(); ++i) velocities[size_t(i)] = m * v[i];
      if (system->renderer) {
        const NyraFrameData& frame = system->renderer->getFrameData();
        interval = float(frame.frameEnd - frame.frameStart);
      }
    }
  }

  void getVelocity(Vector& result, const NyraContext& rc) override {
    result = Vector(0.0f, 0.0f, 0.0f);
    if constexpr (N == 1) {
      const int i = rc.isData.particleIndex + 1;
      if (i > 0 && size_t(i) < velocities.size()) result = velocities[size_t(i)] * interval;
    }
  }

  void getParticleColor(Color& result, const NyraContext& rc) override { getColorAttribute(result, rc, 1); }
  void getColorAttribute(Color& result, const NyraContext& rc, int channel) override {
    result = Color(0.0f, 0.0f, 0.0f);
    if (channel < 0 || channel >= nyra_GeomParticleInstance::ParticleChannels::kColorLists) return;
    const ColorRefList& list = channels.colors[channel];
    const int i = rc.isData.particleIndex + 1;
    if (i > 0 && i < list.size()) result = list[i];
  }
  // Channels 0 to 2 are age, lifespan and opacity, 3 is always 0, 4 to 8 the user floats.
  float getFloatAttribute(const NyraContext& rc, int channel) override {
    if (channel < 0 || channel == 3 || channel > 8) return 0.0f;
    const FloatRefList& list = channels.floats[channel < 3 ? channel : channel - 1];
    const int i = rc.isData.particleIndex + 1;
    return i > 0 && i < list.size() ? list[i] : 0.0f;
  }

  const int sample;
  nyra_GeomParticleInstance::ParticleChannels channels;
  std::vector<Vector> velocities;
  float interval = 0.0f;
};

}  // namespace NUtils
