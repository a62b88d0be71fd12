// The library's descriptors; the classes are in particle_system.h and particle_instances.h.
#include "plugins/geometry/particles/particle_system.h"

NYRA_PLUGIN_LIBRARY(nyra_GeomParticleInstance::GeomParticleSystem, "Particle system plugin for Nyra")
