#include "scene/textures/bitmap_files.h"

#include "scene/textures/bitmap_uvw.h"
#include "scene/textures/record_io.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

namespace {

// Sub-textures are walked to the nesting bound of the records; a texture tree built in memory
// that leads back to itself ends there too.
void walk(const std::shared_ptr<BaseTexture>& t, std::vector<std::wstring>& list) {
    records::NestingGuard guard;
    if (!t || guard.tooDeep()) return;
    const auto subs = [&](std::initializer_list<const std::shared_ptr<BaseTexture>*> slots) {
        for (const auto* s : slots) walk(*s, list);
    };
    switch (t->getTypeId()) {
    case BitmapTexture::TypeId: {
        const auto& bitmap = static_cast<BitmapTexture&>(*t).bitmap;
        if (bitmap && bitmap->getTypeId() == BitmapBuffer::TypeId) list.push_back(static_cast<BitmapBuffer&>(*bitmap).file);
        break;
    }
    case FresnelTexture::TypeId: {
        auto& f = static_cast<FresnelTexture&>(*t);
        subs({&f.black_color_tex, &f.white_color_tex, &f.fresnel_ior_tex, &f.refract_ior_tex});
        break;
    }
    case NoiseTexture::TypeId: {
        auto& n = static_cast<NoiseTexture&>(*t);
        subs({&n.color1_tex, &n.color2_tex});
        break;
    }
    case CheckerTexture::TypeId: {
        auto& c = static_cast<CheckerTexture&>(*t);
        subs({&c.white_color, &c.black_color});
        break;
    }
    case GridTexture::TypeId: {
        auto& g = static_cast<GridTexture&>(*t);
        subs({&g.line_color, &g.fill_color});
        break;
    }
    case BlendTexture::TypeId: {
        auto& b = static_cast<BlendTexture&>(*t);
        subs({&b.color_a, &b.color_b});
        break;
    }
    case InvertTexture::TypeId: subs({&static_cast<InvertTexture&>(*t).texture}); break;
    case RampTexture::TypeId: subs({&static_cast<RampTexture&>(*t).colors}); break;
    default: break;
    }
}

} // namespace

unsigned collectTextureBitmapFiles(const std::shared_ptr<BaseTexture>& texture, std::vector<std::wstring>& list) {
    walk(texture, list);
    return static_cast<unsigned>(list.size());
}

} // namespace KelNyraCore
