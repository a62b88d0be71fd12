/*
 * Sets the physical camera's defaults and moves its fields to and from a binary archive. The
 * stream carries no field names, so the write and the read must visit the fields in the same order
 * after a leading version word. The read starts from the defaults, checks that word, and lets it
 * decide how the two animated fields are stored.
 */
#include "scene/options/camera.h"

namespace KelNyraCore {

namespace {
// Stamped into each written record and the newest version a read accepts; the oldest is 1.
constexpr unsigned kCameraVersion = 2;
}

PhysicalCamera::PhysicalCamera() { PhysicalCamera::setDefaults(); }

void PhysicalCamera::setDefaults() {
    type = 0;
    film_width = 36.0f;
    focal_length.setValue(40.0f, 0.0);
    zoom_factor = 1.0f;
    distortion = 0.0f;
    f_number = 8.0f;
    lens_shift = 0.0f;
    shutter_speed = 30.0f;
    shutter_angle = 180.0f;
    shutter_offset = 0.0f;
    latency = 0.0f;
    ISO = 200.0f;
    specify_focus = 0;
    focus_distance.setValue(200.0f, 0.0);
    targeted = 0;
    target_distance = 200.0f;
    dof_display_threshold = 0.0f;
    exposure = 1;
    white_balance.makeWhite();
    vignetting = 1;
    blades_enable = 0;
    blades_num = 5;
    blades_rotation = 0.0f;
    center_bias = 0.0f;
    anisotropy = 0.0f;
    use_dof = 0;
    use_moblur = 0;
    subdivs = 6;
}

bool PhysicalCamera::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, kCameraVersion));
    a.writeInt(type);
    a.writeFloat(film_width);
    // An animated record reports its own failure, which ends the write with the earlier fields
    // already in the archive.
    if (!focal_length.write(a)) return false;
    for (float f : {zoom_factor, distortion, f_number, lens_shift, shutter_speed, shutter_angle, shutter_offset,
                    latency, ISO})
        a.writeFloat(f);
    a.writeInt(specify_focus);
    if (!focus_distance.write(a)) return false;
    a.writeInt(targeted);
    a.writeFloat(target_distance);
    a.writeFloat(dof_display_threshold);
    a.writeInt(exposure);
    a.writeColor(white_balance);
    a.writeInt(vignetting);
    a.writeInt(blades_enable);
    a.writeInt(blades_num);
    for (float f : {blades_rotation, center_bias, anisotropy}) a.writeFloat(f);
    a.writeInt(use_dof);
    a.writeInt(use_moblur);
    a.writeInt(subdivs);
    return true;
}

bool PhysicalCamera::read(QuickArchive& a) {
    // The reset comes before the version check, so a refused word leaves time 0 and the plain
    // fields at their defaults.
    setDefaults();
    unsigned word = 0;
    a.readUInt(word);
    // Failure is tested first, so a word cut short is never judged as a version.
    if (a.failed() || !versionAccepted(word, 1, kCameraVersion)) return false;
    // The version sits in the high half: 0x00020000 is version 2, 0x00010000 version 1.
    const bool animated = versionHighWord(word) == 2;
    // Version 1 stores an animated field as its value at time 0.
    auto readAnimated = [&](AnimatedReal& field) {
        if (animated) return field.read(a);
        float value = field.getValue(0.0);
        a.readFloat(value);
        field.setValue(value, 0.0);
        return true;
    };
    a.readInt(type);
    a.readFloat(film_width);
    if (!readAnimated(focal_length)) return false;
    for (float* f : {&zoom_factor, &distortion, &f_number, &lens_shift, &shutter_speed, &shutter_angle,
                     &shutter_offset, &latency, &ISO})
        a.readFloat(*f);
    a.readInt(specify_focus);
    if (!readAnimated(focus_distance)) return false;
    a.readInt(targeted);
    a.readFloat(target_distance);
    a.readFloat(dof_display_threshold);
    a.readInt(exposure);
    a.readColor(white_balance);
    a.readInt(vignetting);
    a.readInt(blades_enable);
    a.readInt(blades_num);
    for (float* f : {&blades_rotation, &center_bias, &anisotropy}) a.readFloat(*f);
    a.readInt(use_dof);
    a.readInt(use_moblur);
    a.readInt(subdivs);
    // The plain reads above go unchecked, so this one test covers them; on false the camera may be
    // partly filled.
    return !a.failed();
}

} // namespace KelNyraCore
