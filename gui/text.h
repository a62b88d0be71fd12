// Text conversions of the GUI layer.
#pragma once

#include <QString>

// The core's 8-bit text (UTF-8) as a QString; null gives an empty string.
QString toQString(const char* text);

// Copies text into buffer: at most size - 1 bytes and a terminating NUL; nothing when size is below 1.
void copyStringToBuffer(char* buffer, int size, const char* text);
void copyStringToBuffer(char* buffer, int size, const QByteArray& text);
