// Random files and random sequences of writes and reads, checked against a deliberately plain
// model of the profile format that holds the whole file as a list of lines.
#include "common/files.h"
#include "wordlist/codepage.h"
#include "wordlist/profile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Text and end are kept apart so that a replaced line keeps its own end and a file with mixed ends
// can be put together again unchanged. Only the last line may have an empty end.
struct ModelLine {
    QString text;
    QString end; // "", "\r\n", "\n" or "\r"
};

// Leaves letters beyond ASCII alone, which QString::toLower would not: "ORD" becomes "ord", but Å
// stays Å.
QString asciiLower(QString text) {
    for (QChar& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + 32);
        }
    }
    return text;
}

// Strips only spaces and tabs. QString::trimmed would also take other white space, such as a
// no-break space, which belongs to the value.
QString stripBlanks(QString text) {
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) {
        text.remove(0, 1);
    }
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) {
        text.chop(1);
    }
    return text;
}

// Works on decoded text and knows nothing of byte-order marks or UTF-8, so it fits only files that
// count as Windows-1252. Reading and writing both go through find(), so they agree on which
// section and which entry is meant.
class Model {
public:
    explicit Model(const QString& text) {
        ModelLine line;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // The pair is tested before a single CR. Otherwise "a\r\nb" would give an extra empty
            // line between a and b.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                line.end = u"\r\n"_s;
                ++i;
            } else if (text[i] == u'\r' || text[i] == u'\n') {
                line.end = text[i];
            } else {
                line.text += text[i];
                continue;
            }
            lines_.push_back(line);
            line = {};
        }
        // A line end at the end of the file does not start another line: "a\n" is one line, and an
        // empty text has none.
        if (!line.text.isEmpty()) {
            lines_.push_back(line);
        }
    }

    [[nodiscard]] QString text() const {
        QString all;
        for (const ModelLine& line : lines_) {
            all += line.text + line.end;
        }
        return all;
    }

    [[nodiscard]] std::optional<QString> read(const QString& section, const QString& key) const {
        const auto [entry, insertAt] = find(section, key);
        if (entry < 0) {
            return std::nullopt;
        }
        QString value = entryValue(lines_[static_cast<std::size_t>(entry)].text);
        // The value is cut at the NUL before blanks are stripped, so blanks that stood before the
        // NUL go as well. The line "3=x\0y" reads as x.
        if (value.contains(QChar(0))) {
            value.truncate(value.indexOf(QChar(0)));
        }
        value = stripBlanks(value);
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.front() == value.back()) {
            value = value.mid(1, value.size() - 2);
        }
        return value;
    }

    bool write(const QString& section, const QString& key, const QString& value) {
        // Refuses before anything is changed, so text() is the same after a false result. Section
        // and key are not checked here, so callers must pass names that can be stored.
        if (value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0)) ||
            !codepage::encodeWindows1252(value)) {
            return false;
        }
        // Quotes are added just where read() would otherwise strip something. '' is stored as
        // "''", while a lone ' and "a' stay bare because they do not form a pair.
        const bool quote =
            !value.isEmpty() && (value.front() == u' ' || value.front() == u'\t' ||
                                 value.back() == u' ' || value.back() == u'\t' ||
                                 (value.size() >= 2 && value.front() == value.back() &&
                                  (value.front() == u'"' || value.front() == u'\'')));
        const QString line = key + u'=' + (quote ? u'"' + value + u'"' : value);
        const auto [entry, insertAt] = find(section, key);
        if (entry >= 0) {
            lines_[static_cast<std::size_t>(entry)].text = line;
        } else if (insertAt >= 0) {
            ModelLine& before = lines_[static_cast<std::size_t>(insertAt)];
            // The end is set before the insertion, which may move the vector's elements and leave
            // the reference invalid.
            if (before.end.isEmpty()) {
                before.end = u"\r\n"_s;
            }
            lines_.insert(lines_.begin() + insertAt + 1, {line, u"\r\n"_s});
        } else {
            if (!lines_.empty() && lines_.back().end.isEmpty()) {
                lines_.back().end = u"\r\n"_s;
            }
            lines_.push_back({u'[' + section + u']', u"\r\n"_s});
            lines_.push_back({line, u"\r\n"_s});
        }
        return true;
    }

private:
    static QString trimmedStart(const QString& text) {
        qsizetype i = 0;
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
            ++i;
        }
        return text.mid(i);
    }
    static bool isHeader(const QString& text) { return trimmedStart(text).startsWith(u'['); }
    // For " [ Ord ] ;x" the part between the brackets is " Ord ", which gives Ord. "[Ny" has no
    // closing bracket, so the rest of the line is the name.
    static QString headerName(const QString& text) {
        return stripBlanks(trimmedStart(text).mid(1).section(u']', 0, 0));
    }
    // A line such as "=h" is an entry with an empty key. No key used in the test matches it, but a
    // new entry still goes after it.
    static bool isEntry(const QString& text) {
        const QString start = trimmedStart(text);
        return !start.isEmpty() && start[0] != u';' && start[0] != u'[' && start.contains(u'=');
    }
    static QString entryKey(const QString& text) { return stripBlanks(text.section(u'=', 0, 0)); }
    static QString entryValue(const QString& text) { return text.mid(text.indexOf(u'=') + 1); }

    // The index of the entry, or -1; and the line after which a new entry would go, or -1.
    [[nodiscard]] std::pair<int, int> find(const QString& section, const QString& key) const {
        int i = 0;
        const int count = static_cast<int>(lines_.size());
        while (i < count && !(isHeader(lines_[static_cast<std::size_t>(i)].text) &&
                              asciiLower(headerName(lines_[static_cast<std::size_t>(i)].text)) ==
                                  asciiLower(section))) {
            ++i;
        }
        if (i == count) {
            return {-1, -1};
        }
        // Starts at the header, so a section without entries gets its first one directly below it.
        // With the lines [Ord], 1=a and a comment, a search for 2 gives {-1, 1}, and the new line
        // goes between 1=a and the comment.
        int insertAt = i;
        for (++i; i < count && !isHeader(lines_[static_cast<std::size_t>(i)].text); ++i) {
            const QString& text = lines_[static_cast<std::size_t>(i)].text;
            if (isEntry(text)) {
                if (asciiLower(entryKey(text)) == asciiLower(key)) {
                    return {i, insertAt};
                }
                insertAt = i;
            }
        }
        return {-1, insertAt};
    }

    std::vector<ModelLine> lines_;
};

// The vector must not be empty. The result refers to an element in it, so the vector has to
// outlive the reference.
template <typename T> const T& pick(QRandomGenerator& random, const std::vector<T>& from) {
    return from[random.bounded(static_cast<quint32>(from.size()))];
}

QString randomFile(QRandomGenerator& random) {
    static const std::vector<QString> pieces = {
        u"[Ord]"_s,   u"[ord]"_s,   u" [ Ord ] ;x"_s, u"[X]"_s,           u"[Ny"_s,   u"1=a"_s,
        u" 1 = b "_s, u"2=\"c\""_s, u"2='d"_s,        u"K=e"_s,           u"k = f"_s, u";1=g"_s,
        u"  ; c"_s,   u""_s,        u"  "_s,          u"skräp"_s,         u"=h"_s,    u"1=\tå\t"_s,
        u"3=x\0y"_s,  u"01=z"_s,    u"1==="_s,        u"\u0081\u20AC=1"_s};
    static const std::vector<QString> ends = {u"\r\n"_s, u"\n"_s, u"\r"_s};
    QString text;
    // Gives 0 to 11 lines, as the bound is exclusive. The last one is left without an end about
    // half the time.
    const quint32 lines = random.bounded(12U);
    for (quint32 i = 0; i < lines; ++i) {
        text += pick(random, pieces);
        if (i + 1 < lines || random.bounded(2U) == 0) {
            text += pick(random, ends);
        }
    }
    return text;
}

} // namespace

class TestProfileModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agreesWithTheModel() {
        static const std::vector<QString> sections = {u"Ord"_s, u"ORD"_s, u"X"_s, u"Ny"_s};
        static const std::vector<QString> keys = {u"1"_s, u"2"_s, u"3"_s, u"K"_s, u"01"_s};
        static const std::vector<QString> values = {
            u""_s,     u"a"_s,  u" a"_s,   u"a\t"_s,    u"\"x\""_s,   u"'"_s,
            u"="_s,    u";c"_s, u"[h]"_s,  u"åäö"_s,    u"Ωmega"_s,   u"a\nb"_s,
            u"x\ry"_s, u"''"_s, u"\"a'"_s, u"\u0090"_s, u"lång rad"_s};
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Ord.txt"_s);
        const quint32 seed = QRandomGenerator::global()->generate();
        // To repeat a failing run, use the printed number as the seed.
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);

        for (int round = 0; round < 400; ++round) {
            const QString start = randomFile(random);
            Model model(start);
            QVERIFY(testfiles::write(path, *codepage::encodeWindows1252(start)));
            for (int step = 0; step < 12; ++step) {
                const QString& section = pick(random, sections);
                const QString& key = pick(random, keys);
                // Built before the step, so that a failure shows the file the step started from.
                // Percent-encoding makes control characters and line ends visible. The file goes
                // in last, since a % followed by digits in it could be taken for a place marker by
                // a later arg().
                const QString context =
                    u"round %1 step %2, file before: %3"_s.arg(round).arg(step).arg(
                        QString::fromLatin1(testfiles::read(path).toPercentEncoding()));
                if (random.bounded(2U) == 0) {
                    const QString& value = pick(random, values);
                    const bool stored = profile::writeEntry(path, section, key, value) ==
                                        profile::WriteStatus::Written;
                    // Both sides must refuse the same values. model.write() also has to run in
                    // each writing step, or the model would fall behind the file.
                    QVERIFY2(stored == model.write(section, key, value), qPrintable(context));
                    // Compared after refused writes as well, which must leave the file untouched.
                    QVERIFY2(codepage::decodeWindows1252(testfiles::read(path)) == model.text(),
                             qPrintable(context + u" after writing "_s + key));
                } else {
                    // Two optionals are compared, so an entry that is absent and one that is empty
                    // count as different.
                    QVERIFY2(profile::readEntry(path, section, key) == model.read(section, key),
                             qPrintable(context + u" reading "_s + key));
                }
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestProfileModel)
#include "tst_profile_model.moc"
