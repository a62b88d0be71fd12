/*
 * Forwards texture lookups to a bitmap plugin that it creates on demand. renderBegin clears the
 * old state and keeps the renderer, the first lookup builds the bitmap under a lock, and later
 * lookups read the stored pointer. Frame and render end calls are passed on to the bitmap while it
 * exists.
 */
#include "plugins/textures/custombitmap/texcustombitmap.h"

#include <filesystem>

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "sdk/interfaces/context.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/progress.h"

namespace nyra_TexCustomBitmap {

std::string TexCustomBitmap::attributePath(const std::string& folder, const char* attribute) {
  const std::filesystem::path a(attribute ? attribute : "");
  // The root checks also catch Windows forms that are not absolute, such as "C:wood.png" or
  // "\wood.png".
  if (a.is_absolute() || a.has_root_name() || a.has_root_directory()) return "";
  // Compares whole components, so "a..b.png" passes while "maps/../wood.png" is refused, even
  // though it would resolve inside the folder.
  for (const auto& part : a)
    if (part == "..") return "";
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + (attribute ? attribute : "");
}

void TexCustomBitmap::renderBegin(NyraRenderer* r) {
  MappedTexture::renderBegin(r);
  // Runs without the lock, so no lookup may be under way. Clearing the flag as well makes the next
  // lookup read the attribute again.
  dropBitmap();
  renderer = r;
  created.store(0, std::memory_order_release);
}

void TexCustomBitmap::renderEnd(NyraRenderer* r) {
  MappedTexture::renderEnd(r);
  // The bitmap must get its renderEnd before dropBitmap deletes it.
  if (bitmap)
    if (auto* p = static_cast<NyraPluginInterface*>(bitmap->newInterface(EXT_NYRA_PLUGIN))) p->renderEnd(r);
  dropBitmap();
  created.store(0, std::memory_order_release);
}

void TexCustomBitmap::frameBegin(NyraRenderer* r) {
  MappedTexture::frameBegin(r);
  renderer = r;
  // In a render's first frame there is usually no bitmap yet; create() makes up for the begin
  // calls it missed.
  if (bitmap)
    if (auto* p = static_cast<NyraPluginInterface*>(bitmap->newInterface(EXT_NYRA_PLUGIN))) p->frameBegin(r);
}

void TexCustomBitmap::frameEnd(NyraRenderer* r) {
  MappedTexture::frameEnd(r);
  if (bitmap)
    if (auto* p = static_cast<NyraPluginInterface*>(bitmap->newInterface(EXT_NYRA_PLUGIN))) p->frameEnd(r);
}

void TexCustomBitmap::dropBitmap() {
  // The plugin goes back through its own descriptor. buffer is an interface of that same plugin,
  // so it is only cleared; a second call finds null and does nothing.
  if (bitmap)
    if (PluginDesc* d = bitmap->getPluginDesc()) d->deletePlugin(bitmap);
  bitmap = nullptr;
  buffer = nullptr;
}

BitmapBufferInterface* TexCustomBitmap::image(const NyraContext& rc) {
  // The acquire load pairs with the release store below, so a thread that reads 1 also sees the
  // finished buffer without locking. The second check stops threads that waited on the lock from
  // creating it again.
  if (!created.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(lock);
    if (!created.load(std::memory_order_relaxed)) {
      create(rc);
      // Set even when create() gave up: buffer then stays null for the rest of the render, and a
      // refused name is logged once, not per sample.
      created.store(1, std::memory_order_release);
    }
  }
  return buffer;
}

void TexCustomBitmap::create(const NyraContext& rc) {
  PluginBase* data = rc.hitShadeData();
  auto* attributes = data ? static_cast<DefaultNyraShadeData*>(data->newInterface(EXT_DEFAULT_SHADE_DATA)) : nullptr;
  const char* name = attributes ? attributes->getUserAttribute("bmpname") : nullptr;
  if (!name) return;
  std::error_code error;
  const std::string path = attributePath(std::filesystem::temp_directory_path(error).string(), name);
  if (path.empty()) {
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (sequence && sequence->progress)
      sequence->progress->logWarning("[TexCustomBitmap] The image name \"%s\" leaves the image folder\n", name);
    return;
  }
  fileParam.setString(path.c_str(), 0, 0.0);
  auto* access = renderer ? static_cast<NyraPluginRendererInterface*>(renderer->newInterface(EXT_PLUGIN_RENDERER))
                          : nullptr;
  PluginManager* manager = access ? access->getPluginManager() : nullptr;
  PluginDesc* desc = manager ? manager->getPluginDesc("BitmapBuffer") : nullptr;
  Plugin* plugin = desc ? desc->newPlugin(nullptr) : nullptr;
  if (!plugin) return;
  // Stored before the interface lookups, so dropBitmap can delete the plugin even if it offers no
  // buffer interface.
  bitmap = plugin;
  auto* p = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
  if (p) {
    // The file name goes in before the begin calls. fileParam is a member and so outlives the
    // bitmap, which the destructor drops first.
    p->setParameter(&fileParam);
    p->renderBegin(renderer);
    p->frameBegin(renderer);
  }
  buffer = static_cast<BitmapBufferInterface*>(plugin->newInterface(EXT_BITMAP_BUFFER));
}

AColor TexCustomBitmap::evalUVW(const NyraContext& rc, const Vector& uvw) {
  // Stays transparent black when there is no image.
  AColor c(0.0f, 0.0f, 0.0f, 0.0f);
  if (BitmapBufferInterface* b = image(rc)) {
    const float uv[2] = {uvw.x, uvw.y};
    b->getBitmapColor(c, uv, tile);
  }
  return c;
}

AColor TexCustomBitmap::evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  AColor c(0.0f, 0.0f, 0.0f, 0.0f);
  if (BitmapBufferInterface* b = image(rc)) {
    // Only x and y of the position and filter widths are used.
    const float uv[2] = {uvw.x, uvw.y}, widths[2] = {duvw.x, duvw.y};
    b->getFilteredBitmapColor(c, uv, widths, tile);
  }
  return c;
}

}  // namespace nyra_TexCustomBitmap
