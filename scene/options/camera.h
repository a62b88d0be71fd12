// The camera records of the render options: the abstract camera family and the physical camera
// whose fields become the "CameraPhysical" plug-in of the options XML.
#pragma once

#include <memory>

#include "scene/animated.h"
#include "scene/family_bases.h"

namespace KelNyraCore {

class BaseCamera : public KelvanSerializable, public KelvanXMLSerializable {
public:
    virtual int getTypeId() = 0;
    virtual std::shared_ptr<BaseCamera> clone() = 0;
    virtual void setDefaults() = 0;
};

class PhysicalCamera : public BaseCamera {
public:
    PhysicalCamera();
    PhysicalCamera(const PhysicalCamera&) = default;
    PhysicalCamera& operator=(const PhysicalCamera&) = default;
    ~PhysicalCamera() override = default;

    // Version 2, the two animated fields as their own records.
    bool write(QuickArchive& archive) override;
    // Resets the camera, then reads version 1 (the animated fields as one float each, taken as the
    // value at time 0) or version 2 (low half 0).
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return 0; }
    std::shared_ptr<BaseCamera> clone() override { return std::make_shared<PhysicalCamera>(*this); }
    // Every field to its default; the animated fields get their value at time 0 and keep their
    // keys at other times.
    void setDefaults() override;

    // The options writer writes the camera's fields; the record itself writes nothing.
    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return L"CameraPhysical"; }
    std::wstring getCategory() override { return L"settings"; }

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
};

} // namespace KelNyraCore
