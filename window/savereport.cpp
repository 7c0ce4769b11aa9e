#include "window/savereport.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A character as the message shows it: in Swedish quotation marks, or by name where it would
// not show. A combining mark with no letter of its own is drawn on a dotted circle, as
// character tables show one, instead of over the quotation mark.
QString characterName(const QString& character) {
    if (character == u"\n" || character == u"\r" || character == u"\r\n") {
        return QStringLiteral("en radbrytning");
    }
    if (character == QChar(u'\0')) {
        return QStringLiteral("ett nolltecken");
    }
    constexpr QChar kDottedCircle(0x25CC);
    constexpr QChar kQuote(0x201D);
    return kQuote + (character.front().isMark() ? kDottedCircle + character : character) + kQuote;
}

// "ett tecken …: ”ł”" or "tecken …: ”ł” och ”ź”".
QString unstorableText(const QStringList& characters) {
    if (characters.isEmpty()) {
        return QStringLiteral("ordet innehåller ett tecken som ordlistan inte kan lagra");
    }
    QStringList names;
    for (const QString& character : characters) {
        names << characterName(character);
    }
    const QString last = names.takeLast();
    return (names.isEmpty()
                ? QStringLiteral("ordet innehåller ett tecken som ordlistan inte kan lagra: ")
                : QStringLiteral("ordet innehåller tecken som ordlistan inte kan lagra: ") +
                      names.join(QStringLiteral(", ")) + QStringLiteral(" och ")) +
           last;
}

// The reason in plain words, naming the file it is about where that is not the list itself
// (the target of its link, its lock); then the system's own code, for whoever supports the
// school.
QString reasonText(const FailedSave& failure, const QString& wordListFile) {
    using profile::WriteStatus;
    QString text;
    switch (failure.reason) {
    case WriteStatus::ValueNotStorable:
        text = unstorableText(failure.characters);
        break;
    case WriteStatus::NotAFile:
        text = QStringLiteral("ordlistan är ingen vanlig fil");
        break;
    case WriteStatus::NoPermission:
        text = QStringLiteral("du får inte skriva i ordlistan eller i mappen där den ligger");
        break;
    case WriteStatus::DiskFull:
        text = QStringLiteral("disken är full, eller ordlistan får inte bli större");
        break;
    case WriteStatus::TimedOut:
        text = QStringLiteral("servern där ordlistan ligger svarade inte i tid");
        break;
    case WriteStatus::ListBusy:
        text = failure.error != 0
                   ? QStringLiteral("en annan användare har lämnat kvar ett lås på ordlistan, "
                                    "som bara den användaren kan ta bort")
               : failure.detail.isEmpty()
                   ? QStringLiteral("en annan dator eller användare håller på att spara "
                                    "ordlistan")
                   : QStringLiteral("datorn ") + failure.detail +
                         QStringLiteral(" håller på att spara ordlistan");
        break;
    case WriteStatus::LockNotAFile:
        text = QStringLiteral("ordlistans låsfil är ingen vanlig fil");
        break;
    case WriteStatus::UntrustedLink:
        text = QStringLiteral("ordlistan är en länk som en annan användare kan ha lagt dit, "
                              "och den följs inte");
        break;
    case WriteStatus::MissingBehindLink:
        text = QStringLiteral("ordlistan är en länk till en mapp som inte finns");
        break;
    case WriteStatus::TooLarge:
        text = QStringLiteral("ordlistan är för stor för att vara en ordlista");
        break;
    case WriteStatus::CannotWrite:
        text = QStringLiteral("ett fel i systemet hindrade att ordlistan skrevs");
        break;
    case WriteStatus::InvalidName:
    case WriteStatus::Written:
        text = QStringLiteral("okänt fel");
        break;
    }
    if (!failure.file.isEmpty() && failure.file != wordListFile) {
        text += QStringLiteral(" (") + QDir::toNativeSeparators(failure.file) + u')';
    }
    if (failure.error != 0) {
        const char* name = ::strerrorname_np(failure.error);
        text += QStringLiteral("; felkod ") +
                (name != nullptr ? QString::fromLatin1(name) : QString::number(failure.error)) +
                QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(failure.error)) + u')';
    }
    return text;
}

// Row numbers as Swedish prose: "2", "2 och 5", "1, 3, 4 och 6–20"; a run of three or more
// rows as a range.
QString rowList(const std::vector<int>& rows) {
    // The rows must be ascending, since a run is found by comparing each row with the one before
    // plus 1.
    QStringList parts;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1) {
            ++end;
        }
        // For 1, 3, 4 and 6 to 20, the run 3, 4 has end − i = 1 and is written as single rows, one
        // per pass, while 6 to 20 has 14 and becomes one part.
        if (end - i >= 2) {
            parts << QString::number(rows[i]) + u'–' + QString::number(rows[end]);
            i = end + 1;
        } else {
            parts << QString::number(rows[i]);
            ++i;
        }
    }
    // Taken off first so that "och" comes before it and commas join the rest. There must be at
    // least one row, as takeLast needs an element.
    const QString last = parts.takeLast();
    return parts.isEmpty() ? last
                           : parts.join(QStringLiteral(", ")) + QStringLiteral(" och ") + last;
}

// "Ordet på rad 2" or "Orden på rad 2 och 5".
QString wordsOnRows(const std::vector<int>& rows) {
    return (rows.size() == 1 ? QStringLiteral("Ordet på rad ") : QStringLiteral("Orden på rad ")) +
           rowList(rows);
}

bool sameReason(const FailedSave& a, const FailedSave& b) {
    return a.reason == b.reason && a.error == b.error && a.file == b.file && a.detail == b.detail &&
           a.characters == b.characters;
}

} // namespace

// Needs at least one failure, in ascending row order. If rows 2 and 5 fail for one reason and 7
// for another, the text names rows 2, 5 och 7 as failed, gives one line for 2 och 5 and one for 7,
// and reports 1, 3, 4, 6 och 8–20 as saved.
QString saveFailureMessage(const std::vector<FailedSave>& failed, const QString& wordListFile) {
    // The reasons in the order of the first row each one stopped.
    std::vector<std::pair<FailedSave, std::vector<int>>> rowsByReason;
    std::vector<int> failedRows;
    for (const FailedSave& failure : failed) {
        failedRows.push_back(failure.row);
        auto reason =
            std::find_if(rowsByReason.begin(), rowsByReason.end(),
                         [&](const auto& entry) { return sameReason(entry.first, failure); });
        if (reason == rowsByReason.end()) {
            rowsByReason.push_back({failure, {}});
            // push_back may move the vector's storage, which would leave the old iterator
            // dangling, so it is set again. The row itself is added below, for new and known
            // reasons alike.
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
    // With every row failed for the same reason, row numbers would tell nothing, so one sentence
    // does.
    if (savedRows.empty() && rowsByReason.size() == 1) {
        text = QStringLiteral("Inget av orden kunde sparas: ") +
               reasonText(rowsByReason.front().first, wordListFile) + u'.';
    } else {
        text = savedRows.empty() ? QStringLiteral("Inget av orden kunde sparas.")
                                 : wordsOnRows(failedRows) + QStringLiteral(" kunde inte sparas.");
        // Each reason line starts with its own line break, so this one makes the blank line before
        // the first.
        text += u'\n';
        for (const auto& [reason, rows] : rowsByReason) {
            text += QStringLiteral("\nRad ") + rowList(rows) + QStringLiteral(": ") +
                    reasonText(reason, wordListFile) + u'.';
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
