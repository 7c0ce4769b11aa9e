#pragma once

// The name of a save's temporary file beside the list: the list's own name, then
// ".stavlunda-sparar-" and six letters or digits (Ord.txt.stavlunda-sparar-Ab12Cd). Nobody
// names a copy of the list that way, so files left by a killed save can be removed without
// touching a teacher's own copies (Ord.txt.backup, Ord.txt.2024ht).

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace profile {

// Makes a new temporary file beside the list at target, as mkstemp(3) does but with the
// given mode (less the umask) from the start: a share that refuses chmod (sshfs) keeps the mode
// a file was made with. name is set to its path, in the file system's encoding. The open
// descriptor (read and write, closed on exec), or -1 with errno set.
int makeTemporary(const QString& target, mode_t mode, QByteArray& name);

// Whether name (a file name, no folder) is a save's temporary file for the list called
// listName.
bool isTemporaryName(QStringView listName, QStringView name);

// Removes every temporary file of saves beside the list at target, and no other file: for a
// save that holds the turn after taking over a lock left behind, when any such file is a
// killed save's (a save makes one only while it holds the turn; one taken over while only
// slow finds its turn gone before its rename, and starts again).
void removeLeftTemporaries(const QString& target);

} // namespace profile
