// The camera records of the render options: the abstract camera family and the physical camera
// whose fields become the "CameraPhysical" plug-in of the options XML.
#pragma once

#include <memory>

#include "scene/animated.h"
#include "scene/family_bases.h"
#include "scene/options/options_base.h"

namespace KelNyraCore {

class BaseCamera : public KelvanSerializable, public KelvanXMLSerializable {
public:
    virtual int getTypeId() = 0;
    virtual std::shared_ptr<BaseCamera> clone() = 0;
    virtual void setDefaults() = 0;
};

// Version 2, the two animated fields as their own records; version 1 stores each as one float,
// taken as the value at time 0. A read resets the camera first; the animated fields get their
// default value at time 0 and keep their keys at other times. The table names the parameters the
// options writer gives the "CameraPhysical" plug-in; the record itself writes no XML.
class PhysicalCamera : public OptionsRecord<PhysicalCamera, BaseCamera> {
public:
    static constexpr records::Layout layout{.version = 2, .plugin = L"CameraPhysical"};

    PhysicalCamera() { setDefaults(); }

    int getTypeId() override { return 0; }
    std::shared_ptr<BaseCamera> clone() override { return std::make_shared<PhysicalCamera>(*this); }

    int type = 0;  // 0 still, 1 movie, 2 video camera
    float film_width = 0.0f;
    AnimatedReal focal_length{true};
    float zoom_factor = 0.0f;
    float distortion = 0.0f;
    float f_number = 0.0f;
    float lens_shift = 0.0f;
    float shutter_speed = 0.0f;
    float shutter_angle = 0.0f;
    float shutter_offset = 0.0f;
    float latency = 0.0f;
    float ISO = 0.0f;
    int specify_focus = 0;
    AnimatedReal focus_distance{true};
    int targeted = 0;
    float target_distance = 0.0f;
    float dof_display_threshold = 0.0f;
    int exposure = 0;
    NUtils::Color white_balance{0.0f, 0.0f, 0.0f};
    int vignetting = 0;
    int blades_enable = 0;
    int blades_num = 0;
    float blades_rotation = 0.0f;
    float center_bias = 0.0f;
    float anisotropy = 0.0f;
    int use_dof = 0;
    int use_moblur = 0;
    int subdivs = 0;

    template <class F>
    static void fields(F& field) {
        using C = PhysicalCamera;
        field(&C::type, {.xml = "type"}, 0);
        field(&C::film_width, {.xml = "film_width"}, 36.0f);
        field(&C::focal_length, {.xml = "focal_length", .as = records::Form::Keyed}, 40.0f);
        field(&C::zoom_factor, {.xml = "zoom_factor"}, 1.0f);
        field(&C::distortion, {.xml = "distortion"}, 0.0f);
        field(&C::f_number, {.xml = "f_number"}, 8.0f);
        field(&C::lens_shift, {.xml = "lens_shift"}, 0.0f);
        field(&C::shutter_speed, {.xml = "shutter_speed"}, 30.0f);
        field(&C::shutter_angle, {.xml = "shutter_angle"}, 180.0f);
        field(&C::shutter_offset, {.xml = "shutter_offset"}, 0.0f);
        field(&C::latency, {.xml = "latency"}, 0.0f);
        field(&C::ISO, {.xml = "ISO"}, 200.0f);
        field(&C::specify_focus, {.xml = "specify_focus", .as = records::Form::Switch}, 0);
        field(&C::focus_distance, {.xml = "focus_distance", .as = records::Form::Keyed}, 200.0f);
        field(&C::targeted, {.xml = "targeted", .as = records::Form::Switch}, 0);
        field(&C::target_distance, {.xml = "target_distance"}, 200.0f);
        field(&C::dof_display_threshold, {.xml = "dof_display_threshold"}, 0.0f);
        field(&C::exposure, {.xml = "exposure", .as = records::Form::Switch}, 1);
        field(&C::white_balance, {.xml = "white_balance"}, records::white);
        field(&C::vignetting, {.xml = "vignetting", .as = records::Form::Switch}, 1);
        field(&C::blades_enable, {.xml = "blades_enable", .as = records::Form::Switch}, 0);
        field(&C::blades_num, {.xml = "blades_num"}, 5);
        field(&C::blades_rotation, {.xml = "blades_rotation"}, 0.0f);
        field(&C::center_bias, {.xml = "center_bias"}, 0.0f);
        field(&C::anisotropy, {.xml = "anisotropy"}, 0.0f);
        field(&C::use_dof, {.xml = "use_dof", .as = records::Form::Switch}, 0);
        field(&C::use_moblur, {.xml = "use_moblur", .as = records::Form::Switch}, 0);
        field(&C::subdivs, {.xml = "subdivs"}, 6);
    }
};

} // namespace KelNyraCore
