#include "window/savereport.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

QString reasonText(profile::WriteStatus reason) {
    switch (reason) {
    case profile::WriteStatus::ValueNotStorable:
        return QStringLiteral("ordet innehåller ett tecken som ordlistan inte kan lagra");
    case profile::WriteStatus::NotAFile:
        return QStringLiteral("ordlistan är ingen vanlig fil");
    case profile::WriteStatus::CannotWrite:
        return QStringLiteral("ordlistan eller dess mapp får inte skrivas, eller disken är full");
    case profile::WriteStatus::InvalidName:
    case profile::WriteStatus::Written:
        break;
    }
    return QStringLiteral("okänt fel");
}

// Row numbers as Swedish prose: "2", "2 och 5", "1, 3, 4 och 6–20"; a run of three or more
// rows as a range.
QString rowList(const std::vector<int>& rows) {
    QStringList parts;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1) {
            ++end;
        }
        if (end - i >= 2) {
            parts << QString::number(rows[i]) + u'–' + QString::number(rows[end]);
            i = end + 1;
        } else {
            parts << QString::number(rows[i]);
            ++i;
        }
    }
    const QString last = parts.takeLast();
    return parts.isEmpty() ? last
                           : parts.join(QStringLiteral(", ")) + QStringLiteral(" och ") + last;
}

// "Ordet på rad 2" or "Orden på rad 2 och 5".
QString wordsOnRows(const std::vector<int>& rows) {
    return (rows.size() == 1 ? QStringLiteral("Ordet på rad ") : QStringLiteral("Orden på rad ")) +
           rowList(rows);
}

} // namespace

QString saveFailureMessage(const std::vector<FailedSave>& failed, const QString& wordListFile) {
    // The reasons in the order of the first row each one stopped.
    std::vector<std::pair<profile::WriteStatus, std::vector<int>>> rowsByReason;
    std::vector<int> failedRows;
    for (const FailedSave& failure : failed) {
        failedRows.push_back(failure.row);
        auto reason =
            std::find_if(rowsByReason.begin(), rowsByReason.end(),
                         [&](const auto& entry) { return entry.first == failure.reason; });
        if (reason == rowsByReason.end()) {
            rowsByReason.push_back({failure.reason, {}});
            reason = rowsByReason.end() - 1;
        }
        reason->second.push_back(failure.row);
    }
    std::vector<int> savedRows;
    for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
        if (std::find(failedRows.begin(), failedRows.end(), k) == failedRows.end()) {
            savedRows.push_back(k);
        }
    }

    QString text;
    if (savedRows.empty() && rowsByReason.size() == 1) {
        text = QStringLiteral("Inget av orden kunde sparas: ") +
               reasonText(rowsByReason.front().first) + u'.';
    } else {
        text = savedRows.empty() ? QStringLiteral("Inget av orden kunde sparas.")
                                 : wordsOnRows(failedRows) + QStringLiteral(" kunde inte sparas.");
        text += u'\n';
        for (const auto& [reason, rows] : rowsByReason) {
            text += QStringLiteral("\nRad ") + rowList(rows) + QStringLiteral(": ") +
                    reasonText(reason) + u'.';
        }
    }
    // The saved rows are named, since the words stay open for editing as if nothing had been
    // saved.
    text += savedRows.empty()
                ? QStringLiteral("\n\nOrden är fortfarande osparade.")
                : QStringLiteral("\n\n") + wordsOnRows(savedRows) + QStringLiteral(" sparades.");
    text += QStringLiteral("\n\nOrdlistan: ") + QDir::toNativeSeparators(wordListFile);
    return text;
}
