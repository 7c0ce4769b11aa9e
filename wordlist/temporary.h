#pragma once

// The name of a save's temporary file beside the list: the list's own name, then
// ".stavlunda-sparar-" and six letters or digits (Ord.txt.stavlunda-sparar-Ab12Cd). Nobody
// names a copy of the list that way, so files left by a killed save can be removed without
// touching a teacher's own copies (Ord.txt.backup, Ord.txt.2024ht).

#include <QByteArray>
#include <QString>

namespace profile {

// The template for mkstemp(3) beside the list at target, in the file system's encoding.
QByteArray temporaryTemplate(const QString& target);

// Whether name (a file name, no folder) is a save's temporary file for the list called
// listName.
bool isTemporaryName(QStringView listName, QStringView name);

} // namespace profile
