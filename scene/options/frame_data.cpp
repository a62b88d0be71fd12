/*
 * Writes the frame record's XML through the shared record writer, under the prefix, a slash and
 * the plug-in type.
 */
#include "scene/options/frame_data.h"

#include "scene/scene_xml_writer.h"

namespace KelNyraCore {

void KelvanFrameData::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    records::writeXml(w, *this, prefix + L"/" + getPluginType());
}

} // namespace KelNyraCore
