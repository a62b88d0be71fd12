// Keyed values of the scene model (transforms, floats, ints) and the parameters that wrap them.
//
// A value is an ordered map from time to value, evaluated by exact match, by blending the two keys
// around the time, or by holding the nearest end key. Each value and each parameter has its own
// binary record inside a QuickArchive.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/parameters.h"
#include "scene/family_bases.h"
#include "sdk/params/animated_params.h"
#include "scene/sdk_deps.h"

namespace KelNyraCore {

class AnimatedTransform : public KelvanSerializable {
public:
    AnimatedTransform();
    AnimatedTransform(const AnimatedTransform&) = default;
    AnimatedTransform& operator=(const AnimatedTransform&) = default;
    ~AnimatedTransform() override = default;

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    virtual NUtils::Transform getValue(double time) const;
    virtual void setValue(const NUtils::Transform& value, double time);
    virtual int getNumKeyFrames() const;
    virtual double getKeyFrameTime(int i) const;
    virtual void setDefaults();
    virtual std::wstring getPluginType() { return std::wstring(); }
    virtual std::wstring getCategory() { return std::wstring(); }
    virtual void writeXml(SceneXMLWriter*, std::wstring) {}

    bool operator==(const AnimatedTransform& other) const;
    bool operator!=(const AnimatedTransform& other) const { return !(*this == other); }

    const std::map<double, NUtils::Transform>& getKeys() const { return keys; }

private:
    friend class DefAnimTransformParam;
    std::map<double, NUtils::Transform> keys;
};

class AnimatedReal : public KelvanSerializable, public KelvanXMLSerializable {
public:
    explicit AnimatedReal(bool interpolate = true);
    AnimatedReal(const AnimatedReal&) = default;
    AnimatedReal& operator=(const AnimatedReal&) = default;
    ~AnimatedReal() override = default;

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    virtual float getValue(double time) const;
    virtual void setValue(float value, double time);
    virtual int getNumKeyFrames() const;
    virtual double getKeyFrameTime(int i) const;
    virtual void setDefaults();

    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return std::wstring(); }
    std::wstring getCategory() override { return std::wstring(); }

    bool operator==(const AnimatedReal& other) const;
    bool operator!=(const AnimatedReal& other) const { return !(*this == other); }

    bool getInterpolate() const { return interpolate; }
    const std::map<double, float>& getKeys() const { return keys; }

private:
    std::map<double, float> keys;
    bool interpolate;
};

class AnimatedInt : public KelvanSerializable, public KelvanXMLSerializable {
public:
    explicit AnimatedInt(bool interpolate = true);
    AnimatedInt(const AnimatedInt&) = default;
    AnimatedInt& operator=(const AnimatedInt&) = default;
    ~AnimatedInt() override = default;

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    virtual int getValue(double time) const;
    virtual void setValue(int value, double time);
    virtual int getNumKeyFrames() const;
    virtual double getKeyFrameTime(int i) const;
    virtual void setDefaults();

    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return std::wstring(); }
    std::wstring getCategory() override { return std::wstring(); }

    bool operator==(const AnimatedInt& other) const;
    bool operator!=(const AnimatedInt& other) const { return !(*this == other); }

    bool getInterpolate() const { return interpolate; }
    const std::map<double, int>& getKeys() const { return keys; }

private:
    std::map<double, int> keys;
    bool interpolate;
};

// The animated parameters: one keyed value under a name, answering the renderer core's parameter
// interface at any time, and the interpolating interface (newInterface(EXT_INTERPOLATING)) that
// tells the core where the value has keys. The index argument of the getters is ignored; getType
// keeps the untyped default (10000).
class DefAnimTransformParam : public NUtils::NyraPluginParameter,
                              public NUtils::MyInterpolatingInterface,
                              public KelvanSerializable {
public:
    explicit DefAnimTransformParam(const char* name);
    DefAnimTransformParam(const char* name, const AnimatedTransform& value);

    const char* getName() override { return name.c_str(); }
    NUtils::TraceTransform getTransform(int index, double time) override;
    virtual void setValue(const NUtils::Transform& v, int index, double time);
    PluginInterface* newInterface(InterfaceID id) override;
    PluginBase* getPlugin() override { return this; }
    int getNumKeyFrames() override { return value.getNumKeyFrames(); }
    double getKeyFrameTime(int i) override { return value.getKeyFrameTime(i); }
    int isIncremental() override { return 0; }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;

    AnimatedTransform& getAnimatedValue() { return value; }

private:
    std::string name;
    AnimatedTransform value;
};

class DefAnimRealParam : public NUtils::NyraPluginParameter,
                         public NUtils::MyInterpolatingInterface,
                         public KelvanSerializable {
public:
    explicit DefAnimRealParam(const char* name);
    DefAnimRealParam(const char* name, const AnimatedReal& value);

    const char* getName() override { return name.c_str(); }
    float getFloat(int index, double time) override;
    double getDouble(int index, double time) override;
    virtual void setValue(float v, int index, double time);
    PluginInterface* newInterface(InterfaceID id) override;
    PluginBase* getPlugin() override { return this; }
    int getNumKeyFrames() override { return value.getNumKeyFrames(); }
    double getKeyFrameTime(int i) override { return value.getKeyFrameTime(i); }
    int isIncremental() override { return value.getInterpolate() ? 0 : 1; }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;

    AnimatedReal& getAnimatedValue() { return value; }

private:
    std::string name;
    AnimatedReal value;
};

class DefAnimIntParam : public NUtils::NyraPluginParameter,
                        public NUtils::MyInterpolatingInterface,
                        public KelvanSerializable {
public:
    explicit DefAnimIntParam(const char* name);
    DefAnimIntParam(const char* name, const AnimatedInt& value);

    const char* getName() override { return name.c_str(); }
    int getInt(int index, double time) override;
    virtual void setValue(int v, int index, double time);
    PluginInterface* newInterface(InterfaceID id) override;
    PluginBase* getPlugin() override { return this; }
    int getNumKeyFrames() override { return value.getNumKeyFrames(); }
    double getKeyFrameTime(int i) override { return value.getKeyFrameTime(i); }
    int isIncremental() override { return value.getInterpolate() ? 0 : 1; }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;

    AnimatedInt& getAnimatedValue() { return value; }

private:
    std::string name;
    AnimatedInt value;
};

} // namespace KelNyraCore
