// The demo scene of examples/demo_scene.py for POV-Ray 3.7 (z up): the same camera, objects,
// materials, lights and background. bench/bench_povray.sh renders it at the demo's size (or the
// size it is given) with 2 x 2 rays per pixel.
#version 3.7;
global_settings { assumed_gamma 1.0 max_trace_level 5 }
#default { finish { ambient 0 } }

camera {
  location <0, -6.5, 2.6>
  sky <0, 0, 1>
  up <0, 0, 1>
  // The image's aspect; the angle is the horizontal field of view, as the render view's.
  right <-image_width / image_height, 0, 0>
  angle 55
  look_at <0, 0, 0.7>
}
background { rgb <0.35, 0.45, 0.6> }

// The omni light (intensity 60, inverse-square decay: fade_power 2 at fade_distance 1 gives
// 2 / (1 + d^2)) and the direct light.
light_source { <2.5, -3, 6> color rgb 30 * <1, 0.95, 0.9> fade_distance 1 fade_power 2 }
light_source { <-4, -2, 8> * 1000 color rgb 0.6 * <0.8, 0.85, 1> parallel point_at <0, 0, 0> }

// The grey floor.
plane { z, 0 pigment { rgb 0.6 } finish { diffuse 1 } }
// The gold box of side 1.6.
box { <-0.8, -0.8, -0.8>, <0.8, 0.8, 0.8> translate <-2, 0.8, 0.8> pigment { rgb <0.8, 0.6, 0.15> } finish { diffuse 1 } }
// The clear glass sphere.
sphere {
  <0, -0.6, 1>, 1
  pigment { rgbf <1, 1, 1, 1> }
  finish { diffuse 0 }
  interior { ior 1.5 }
}
// The mirror pyramid: a 0.85 mirror over a dark blue diffuse base.
mesh {
  triangle { <-1, -1, 0>, <1, -1, 0>, <0, 0, 1.8> }
  triangle { <1, -1, 0>, <1, 1, 0>, <0, 0, 1.8> }
  triangle { <1, 1, 0>, <-1, 1, 0>, <0, 0, 1.8> }
  triangle { <-1, 1, 0>, <-1, -1, 0>, <0, 0, 1.8> }
  triangle { <-1, -1, 0>, <1, 1, 0>, <1, -1, 0> }
  triangle { <-1, -1, 0>, <-1, 1, 0>, <1, 1, 0> }
  translate <2.1, 1, 0>
  pigment { rgb <0.05, 0.1, 0.3> }
  finish { diffuse 1 reflection 0.85 }
}
