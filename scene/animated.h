// Keyed values of the scene model (transforms, floats, ints) and the parameters that wrap them.
//
// A value is an ordered map from time to value, evaluated by exact match, by blending the two keys
// around the time, or by holding the nearest end key. Each value and each parameter has its own
// binary record inside a QuickArchive.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "scene/family_bases.h"
#include "scene/sdk_deps.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/animated_params.h"

namespace KelNyraCore {

class AnimatedTransform : public KelvanSerializable {
public:
    AnimatedTransform();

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

// A keyed float or int: interpolated between keys, or held from each key to the next.
template <typename T>
class AnimatedValue : public KelvanSerializable, public KelvanXMLSerializable {
public:
    explicit AnimatedValue(bool interpolate = true);

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    virtual T getValue(double time) const;
    virtual void setValue(T value, double time);
    virtual int getNumKeyFrames() const;
    virtual double getKeyFrameTime(int i) const;
    virtual void setDefaults();

    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return std::wstring(); }
    std::wstring getCategory() override { return std::wstring(); }

    bool operator==(const AnimatedValue& other) const;
    bool operator!=(const AnimatedValue& other) const { return !(*this == other); }

    bool getInterpolate() const { return interpolate; }
    const std::map<double, T>& getKeys() const { return keys; }

private:
    std::map<double, T> keys;
    bool interpolate;
};

extern template class AnimatedValue<float>;
extern template class AnimatedValue<int>;

class AnimatedReal : public AnimatedValue<float> {
public:
    using AnimatedValue::AnimatedValue;
};

class AnimatedInt : public AnimatedValue<int> {
public:
    using AnimatedValue::AnimatedValue;
};

// The animated parameters: one keyed value under a name, answering the renderer core's parameter
// interface at any time, and the interpolating interface (newInterface(EXT_INTERPOLATING)) that
// tells the core where the value has keys. The index argument of the getters is ignored; getType
// keeps the untyped default (10000). The interpolating interface is a base of each parameter, so
// newInterface hands out the parameter itself: nothing is allocated and release gives nothing back.
template <typename V>
class AnimatedParam : public NUtils::NyraPluginParameter,
                      public NUtils::MyInterpolatingInterface,
                      public KelvanSerializable {
public:
    explicit AnimatedParam(const char* n) : name(n ? n : "") {}
    AnimatedParam(const char* n, const V& v) : name(n ? n : ""), value(v) {}

    const char* getName() override { return name.c_str(); }
    PluginInterface* newInterface(InterfaceID id) override {
        if (id == NUtils::EXT_INTERPOLATING) return static_cast<NUtils::MyInterpolatingInterface*>(this);
        return NyraPluginParameter::newInterface(id);
    }
    PluginBase* getPlugin() override { return this; }
    int getNumKeyFrames() override { return value.getNumKeyFrames(); }
    double getKeyFrameTime(int i) override { return value.getKeyFrameTime(i); }

    // Version 1: the name, then the value's own record. A read starts the value from its defaults.
    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;

    V& getAnimatedValue() { return value; }

protected:
    std::string name;
    V value;
};

extern template class AnimatedParam<AnimatedTransform>;
extern template class AnimatedParam<AnimatedReal>;
extern template class AnimatedParam<AnimatedInt>;

class DefAnimTransformParam : public AnimatedParam<AnimatedTransform> {
public:
    using AnimatedParam::AnimatedParam;

    NUtils::TraceTransform getTransform(int index, double time) override;
    virtual void setValue(const NUtils::Transform& v, int index, double time);
    int isIncremental() override { return 0; }

    // Version 2: the name and the value's own record; version 1 kept the keys inline.
    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
};

class DefAnimRealParam : public AnimatedParam<AnimatedReal> {
public:
    using AnimatedParam::AnimatedParam;

    float getFloat(int index, double time) override;
    double getDouble(int index, double time) override;
    virtual void setValue(float v, int index, double time);
    int isIncremental() override { return value.getInterpolate() ? 0 : 1; }
};

class DefAnimIntParam : public AnimatedParam<AnimatedInt> {
public:
    using AnimatedParam::AnimatedParam;

    int getInt(int index, double time) override;
    virtual void setValue(int v, int index, double time);
    int isIncremental() override { return value.getInterpolate() ? 0 : 1; }
};

} // namespace KelNyraCore
