#pragma once

#include "sheet/practicesheet.h"

#include <QString>

#include <vector>

// The Swedish text that tells the user which words a save could not store, and why.
QString saveFailureMessage(const std::vector<FailedSave>& failed, const QString& wordListFile);
