// Helpers of the texture-record tests: expected record bytes, written bytes, the XML of one
// record, and a guard that restores the process-wide default sun.
#pragma once

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scene/factories.h"
#include "scene/lights.h"
#include "scene/scene_xml_writer.h"
#include "scene/test_support.h"

namespace KelNyraCore::test {

// Builds expected little-endian record bytes field by field.
struct Bytes {
    std::vector<unsigned char> v;

    Bytes& u32(unsigned x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>((x >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& i32(int x) { return u32(static_cast<unsigned>(x)); }
    Bytes& f32(float f) {
        unsigned x;
        std::memcpy(&x, &f, 4);
        return u32(x);
    }
    Bytes& color(float r, float g, float b) { return f32(r).f32(g).f32(b); }
    Bytes& acolor(float r, float g, float b, float a) { return color(r, g, b).f32(a); }
    Bytes& byte(unsigned char b) {
        v.push_back(b);
        return *this;
    }
    Bytes& word(unsigned version) { return u32(version << 16); }
    Bytes& add(const std::vector<unsigned char>& more) {
        v.insert(v.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& text(const std::string& utf8) {
        u32(static_cast<unsigned>(utf8.size()));
        v.insert(v.end(), utf8.begin(), utf8.end());
        return *this;
    }
    Bytes& transform(const NUtils::Transform& t) {
        for (int c = 0; c < 3; ++c) f32(t.m[c].x).f32(t.m[c].y).f32(t.m[c].z);
        return f32(t.offs.x).f32(t.offs.y).f32(t.offs.z);
    }
    Bytes& identityTransform() { return transform(NUtils::Transform(1)); }
};

// The bytes a record writes into a fresh archive (empty when the write is refused; `ok` tells).
template <typename R>
std::vector<unsigned char> recordBytes(R& record, bool* ok = nullptr) {
    QuickArchive a(1);
    const bool written = record.write(a);
    if (ok) *ok = written;
    return archiveBytes(a);
}

template <typename R>
std::wstring assetsXml(R& record) {
    std::wostringstream stream;
    SceneXMLWriter writer(&stream);
    writer.beginAssets();
    record.writeXml(&writer, std::wstring());
    writer.endAssets();
    return stream.str();
}

// Keeps the default sun's values and puts them back when the test ends.
class DefaultSunGuard {
public:
    DefaultSunGuard() : object(defaultSunLight()), saved(*defaultSunLight()) {}
    ~DefaultSunGuard() {
        defaultSunLight() = object;
        *object = saved;
    }
    DefaultSunGuard(const DefaultSunGuard&) = delete;
    DefaultSunGuard& operator=(const DefaultSunGuard&) = delete;

private:
    std::shared_ptr<SunLight> object;
    SunLight saved;
};

} // namespace KelNyraCore::test
