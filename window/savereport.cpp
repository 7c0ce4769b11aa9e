#include "window/savereport.h"

#include <QDir>
#include <QStringList>

#include <map>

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

QString rowList(const std::vector<int>& rows) {
    QStringList numbers;
    for (const int row : rows) {
        numbers << QString::number(row);
    }
    return (rows.size() == 1 ? QStringLiteral("Rad ") : QStringLiteral("Rader ")) +
           numbers.join(QStringLiteral(", "));
}

} // namespace

QString SaveFailureMessage(const std::vector<FailedSave>& failed, const QString& wordListFile) {
    std::map<profile::WriteStatus, std::vector<int>> rowsByReason;
    for (const FailedSave& failure : failed) {
        rowsByReason[failure.reason].push_back(failure.row);
    }
    QString text;
    if (failed.size() == static_cast<std::size_t>(PracticeSheet::kRowCount) &&
        rowsByReason.size() == 1) {
        text = QStringLiteral("Inget av orden kunde sparas: ") +
               reasonText(rowsByReason.begin()->first) + u'.';
    } else {
        text = QStringLiteral("Alla ord kunde inte sparas.\n");
        for (const auto& [reason, rows] : rowsByReason) {
            text += u'\n' + rowList(rows) + QStringLiteral(": ") + reasonText(reason) + u'.';
        }
    }
    text += QStringLiteral("\n\nOrden är fortfarande osparade. Ordlistan: ") +
            QDir::toNativeSeparators(wordListFile);
    return text;
}
