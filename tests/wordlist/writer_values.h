#pragma once

// The two word sets that profile_writer saves, of different lengths so that every save moves
// the bytes after it.
#include <QString>

inline QString writerValue(char set, int key) {
    return set == 'a' ? QStringLiteral("alfa%1").arg(key)
                      : QStringLiteral("betabetabeta %1 \u00F6").arg(key);
}
