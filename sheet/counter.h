#pragma once

#include <QString>

namespace counter {

// The counter text plus one. The text is read, surrounding white space ignored, as a whole
// decimal number of any length with an optional sign; anything else counts as 0. The sum is
// written in its shortest form ("007" -> "8", "-1" -> "0").
QString stepped(QStringView text);

} // namespace counter
