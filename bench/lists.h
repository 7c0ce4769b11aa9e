#pragma once

// Word lists that the benchmarks read and save.

#include <QByteArray>
#include <QtGlobal>

namespace benchlists {

inline QByteArray twentyWords() {
    QByteArray bytes = "[Ord]\r\n";
    for (int k = 1; k <= 20; ++k) {
        bytes += QByteArray::number(k) + "=ord" + QByteArray::number(k) + "\r\n";
    }
    return bytes;
}

// Other sections first, so that every look-up goes through all of them to reach "Ord".
inline QByteArray listOfSize(qsizetype size, const QByteArray& lineEnd = "\r\n") {
    QByteArray bytes;
    bytes.reserve(size + 512);
    const QByteArray filler(200, 'f');
    for (int section = 0; bytes.size() < size; ++section) {
        bytes += "[Avsnitt" + QByteArray::number(section) + "]" + lineEnd + "1=inte" + lineEnd +
                 "fyllnad=" + filler + lineEnd;
    }
    return bytes + twentyWords();
}

} // namespace benchlists
