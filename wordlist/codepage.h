#pragma once

// Windows-1252, the 8-bit code page that word lists made on Windows are written in.
//
// Written by hand rather than through QStringConverter/ICU: ICU turns the five bytes the code
// page leaves undefined into U+FFFD, and those bytes must read and write back unchanged.

#include <QByteArray>
#include <QString>

#include <optional>

namespace codepage {

// Every byte becomes exactly one character; 0x81, 0x8D, 0x8F, 0x90 and 0x9D become the C1
// controls of the same number.
QString decodeWindows1252(QByteArrayView bytes);

// nullopt when a character has no byte in Windows-1252.
std::optional<QByteArray> encodeWindows1252(QStringView text);

} // namespace codepage
