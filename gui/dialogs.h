// Conversions used by the common dialogs.
#pragma once

#include <QFont>
#include <QString>

#include "core/gui/gui_handler.h"

void fontToRecord(const QFont& font, FontDesc* record);
QFont fontFromRecord(const FontDesc& record);

// The Qt filter of a list of NUL-terminated description/pattern pairs ending with an empty string: the
// descriptions, commas removed, joined with ";;".
QString qtFileFilter(const char* filters);
