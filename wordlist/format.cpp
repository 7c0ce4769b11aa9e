#include "wordlist/format.h"

#include "wordlist/codepage.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace profile {
namespace {

constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");
constexpr QByteArrayView kUtf16LeBom("\xFF\xFE");
constexpr QByteArrayView kUtf16BeBom("\xFE\xFF");

Format detectMark(QByteArrayView head) {
    if (head.startsWith(kUtf8Bom)) {
        return {Encoding::Utf8, kUtf8Bom.size()};
    }
    if (head.startsWith(kUtf16LeBom)) {
        return {Encoding::Utf16LE, kUtf16LeBom.size()};
    }
    if (head.startsWith(kUtf16BeBom)) {
        return {Encoding::Utf16BE, kUtf16BeBom.size()};
    }
    return {};
}

// Whether bytes fed in pieces are UTF-8 text: valid UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF) holding at least one character beyond ASCII. Written by
// hand because Qt offers no check that runs over a file in pieces without decoding all of it.
class Utf8Check {
public:
    void feed(QByteArrayView bytes) {
        const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
        const auto* const end = at + bytes.size();
        while (valid_ && at != end) {
            if (needed_ == 0) {
                at = skipAscii(at, end);
                if (at == end) {
                    break;
                }
            }
            take(*at++);
        }
    }

    // Only meaningful once every byte was fed.
    [[nodiscard]] bool isUtf8Text() const { return valid_ && needed_ == 0 && beyondAscii_; }

private:
    // ASCII runs, the bulk of a list, eight bytes at a time.
    static const unsigned char* skipAscii(const unsigned char* at, const unsigned char* end) {
        constexpr std::uint64_t kHighBits = 0x8080808080808080U;
        std::uint64_t eight = 0;
        while (end - at >= 8) {
            std::memcpy(&eight, at, sizeof eight);
            if ((eight & kHighBits) != 0) {
                break;
            }
            at += 8;
        }
        return at;
    }

    void take(unsigned char byte) {
        if (needed_ > 0) {
            if (byte < lowest_ || byte > highest_) {
                valid_ = false;
                return;
            }
            lowest_ = 0x80;
            highest_ = 0xBF;
            --needed_;
            return;
        }
        if (byte < 0x80) {
            return;
        }
        beyondAscii_ = true;
        if (byte >= 0xC2 && byte <= 0xDF) {
            needed_ = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            needed_ = 2;
            lowest_ = byte == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
            highest_ = byte == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            needed_ = 3;
            lowest_ = byte == 0xF0 ? 0x90 : 0x80;
            highest_ = byte == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
        } else {
            valid_ = false;
        }
    }

    int needed_ = 0; // continuation bytes still to come
    unsigned char lowest_ = 0x80;
    unsigned char highest_ = 0xBF;
    bool valid_ = true;
    bool beyondAscii_ = false;
};

QString decode(QByteArrayView bytes, Encoding encoding) {
    switch (encoding) {
    case Encoding::Windows1252:
        return codepage::decodeWindows1252(bytes);
    case Encoding::Utf8:
        return QString::fromUtf8(bytes);
    case Encoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless)
            .decode(bytes);
    case Encoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless)
            .decode(bytes);
    }
    return {};
}

// Only text that decodes back to itself is written, so that a write can never store something
// other than what it was given.
std::optional<QByteArray> encode(QStringView text, Encoding encoding) {
    std::optional<QByteArray> bytes;
    switch (encoding) {
    case Encoding::Windows1252:
        return codepage::encodeWindows1252(text);
    case Encoding::Utf8:
        bytes = text.toUtf8();
        break;
    case Encoding::Utf16LE:
        bytes = QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless)
                    .encode(text);
        break;
    case Encoding::Utf16BE:
        bytes = QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless)
                    .encode(text);
        break;
    }
    if (decode(*bytes, encoding) != text) {
        return std::nullopt;
    }
    return bytes;
}

// The code unit whose first byte is at byteIndex: one byte, or two in UTF-16.
char16_t codeUnitAt(QByteArrayView bytes, qsizetype byteIndex, Encoding encoding) {
    const auto byte = [bytes](qsizetype at) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[at]));
    };
    switch (encoding) {
    case Encoding::Utf16LE:
        return static_cast<char16_t>(byte(byteIndex) | (byte(byteIndex + 1) << 8));
    case Encoding::Utf16BE:
        return static_cast<char16_t>((byte(byteIndex) << 8) | byte(byteIndex + 1));
    default:
        return byte(byteIndex);
    }
}

struct Line {
    qsizetype start = 0;      // offset of its first byte
    qsizetype contentEnd = 0; // offset just past its text, before the line end
    qsizetype end = 0;        // offset just past the line end

    [[nodiscard]] bool hasLineEnd() const { return end > contentEnd; }
};

// Splits a whole file into lines at CRLF, LF or a lone CR.
class LineReader {
public:
    LineReader(QByteArrayView whole, Format format)
        : whole_(whole)
        , format_(format)
        , at_(format.bomSize)
        , wholeUnitsEnd_(whole.size() - (whole.size() - format.bomSize) % format.unitSize()) {}

    [[nodiscard]] QByteArrayView content(const Line& line) const {
        return whole_.sliced(line.start, line.contentEnd - line.start);
    }

    // False after the last line.
    bool next(Line& line) {
        if (at_ >= wholeUnitsEnd_) {
            // A stray byte after the last whole UTF-16 unit belongs to no line, so that
            // whatever an edit adds at the end stays aligned; it is kept after it.
            return false;
        }
        const qsizetype step = format_.unitSize();
        const qsizetype i = findLineEnd(at_);
        line.start = at_;
        line.contentEnd = i;
        line.end = i;
        if (i < wholeUnitsEnd_) {
            line.end = i + step;
            if (unitAt(i) == u'\r' && i + step < wholeUnitsEnd_ && unitAt(i + step) == u'\n') {
                line.end += step;
            }
        }
        at_ = line.end;
        return true;
    }

private:
    qsizetype findLineEnd(qsizetype from) {
        if (format_.unitSize() == 1) {
            // memchr is many times faster than a loop over bytes. The next LF is remembered, so
            // that a file of lone CRs is not searched to its end for every line.
            const char* data = whole_.data();
            if (nextLf_ < from && nextLf_ != kNone) {
                const auto* lf = static_cast<const char*>(std::memchr(
                    data + from, '\n', static_cast<std::size_t>(wholeUnitsEnd_ - from)));
                nextLf_ = lf != nullptr ? lf - data : kNone;
            }
            const qsizetype lfAt = nextLf_ >= from ? nextLf_ : wholeUnitsEnd_;
            const auto* cr = static_cast<const char*>(
                std::memchr(data + from, '\r', static_cast<std::size_t>(lfAt - from)));
            return cr != nullptr ? cr - data : lfAt;
        }
        qsizetype i = from;
        while (i < wholeUnitsEnd_ && unitAt(i) != u'\n' && unitAt(i) != u'\r') {
            i += 2;
        }
        return i;
    }

    [[nodiscard]] char16_t unitAt(qsizetype i) const {
        return codeUnitAt(whole_, i, format_.encoding);
    }

    static constexpr qsizetype kNone = -2; // no LF after the last search
    QByteArrayView whole_;
    Format format_;
    qsizetype at_;
    qsizetype wholeUnitsEnd_;
    qsizetype nextLf_ = -1; // the next LF, -1 before the first search
};

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t';
}

char16_t foldAsciiCase(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// Windows compares profile names without regard to ASCII case only; QString's
// case-insensitive comparison folds every script.
bool sameName(QStringView a, QStringView b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAsciiCase(a[i].unicode()) != foldAsciiCase(b[i].unicode())) {
            return false;
        }
    }
    return true;
}

QStringView trimBlanks(QStringView text) {
    while (!text.isEmpty() && isBlank(text.front().unicode())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && isBlank(text.back().unicode())) {
        text.chop(1);
    }
    return text;
}

QString valueFromEntry(QStringView raw) {
    // A value is a C string to Windows: it ends at a NUL.
    const qsizetype nul = raw.indexOf(QChar(u'\0'));
    QStringView value = trimBlanks(nul < 0 ? raw : raw.first(nul));
    if (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back()) {
        value = value.sliced(1, value.size() - 2);
    }
    return value.toString();
}

// A section or key name looked for. Whether it is ASCII, as every name the program asks for
// is, decides how lines are compared with it, so it is found out once.
struct SoughtName {
    explicit SoughtName(QStringView name)
        : text(name)
        , ascii(std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x7F; })) {
    }

    QStringView text;
    bool ascii;
};

// A line's kind and where its parts are, in units of the file's encoding. Only ASCII
// characters decide the kind, so a line is decoded only in the parts that are compared.
struct LineShape {
    enum class Kind { Other, Header, Entry } kind = Kind::Other;
    qsizetype nameFrom = 0; // a header's name or an entry's key, blanks around it included
    qsizetype nameTo = 0;
    qsizetype valueFrom = 0; // an entry's value runs from here to the end of the line
};

class LineUnits {
public:
    LineUnits(QByteArrayView content, Format format)
        : content_(content)
        , format_(format)
        , size_(content.size() / format.unitSize()) {}

    [[nodiscard]] qsizetype size() const { return size_; }

    // The unit if it is ASCII, otherwise DEL, which decides nothing.
    [[nodiscard]] char asciiAt(qsizetype unit) const {
        const char16_t c = format_.unitSize() == 1
                               ? static_cast<unsigned char>(content_[unit])
                               : codeUnitAt(content_, unit * 2, format_.encoding);
        return c < 0x80 ? static_cast<char>(c) : '\x7F';
    }

    [[nodiscard]] QString text(qsizetype from, qsizetype to) const {
        const qsizetype unitSize = format_.unitSize();
        return decode(content_.sliced(from * unitSize, (to - from) * unitSize), format_.encoding);
    }

    // Whether the units from..to, blanks around them aside, are the name, ASCII case aside. An
    // ASCII name is compared unit by unit, without decoding the line: a unit beyond ASCII reads
    // as DEL, which no such name holds.
    [[nodiscard]] bool holdsName(qsizetype from, qsizetype to, const SoughtName& sought) const {
        const QStringView name = sought.text;
        if (!sought.ascii) {
            return sameName(trimBlanks(text(from, to)), name);
        }
        while (from < to && isBlank(static_cast<char16_t>(asciiAt(from)))) {
            ++from;
        }
        while (to > from && isBlank(static_cast<char16_t>(asciiAt(to - 1)))) {
            --to;
        }
        if (to - from != name.size()) {
            return false;
        }
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (foldAsciiCase(static_cast<char16_t>(asciiAt(from + i))) !=
                foldAsciiCase(name[i].unicode())) {
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] LineShape shape() const {
        qsizetype i = 0;
        while (i < size_ && isBlank(static_cast<char16_t>(asciiAt(i)))) {
            ++i;
        }
        if (i == size_ || asciiAt(i) == ';') {
            return {};
        }
        if (asciiAt(i) == '[') {
            qsizetype close = i + 1;
            while (close < size_ && asciiAt(close) != ']') {
                ++close;
            }
            return {LineShape::Kind::Header, i + 1, close, 0};
        }
        for (qsizetype separator = i; separator < size_; ++separator) {
            if (asciiAt(separator) == '=') {
                return {LineShape::Kind::Entry, i, separator, separator + 1};
            }
        }
        return {};
    }

private:
    QByteArrayView content_;
    Format format_;
    qsizetype size_;
};

// Where an entry is, or where it would go.
struct Location {
    bool sectionFound = false;
    bool entryFound = false;
    Line entry;              // when entryFound
    qsizetype valueFrom = 0; // when entryFound: the unit where its raw value starts
    qsizetype insertAt = 0;  // when only the section was found: just past its last entry
    bool insertNeedsLineEnd = false;
    qsizetype fileEnd = 0; // when the section was not found
    bool fileNeedsLineEnd = false;
};

Location locate(QByteArrayView whole, Format format, QStringView sectionName, QStringView keyName) {
    const SoughtName section(sectionName);
    const SoughtName key(keyName);
    LineReader reader(whole, format);
    Location where;
    where.fileEnd = format.bomSize;
    Line line;
    bool inSection = false;
    while (reader.next(line)) {
        where.fileEnd = line.end;
        where.fileNeedsLineEnd = !line.hasLineEnd();
        const LineUnits units(reader.content(line), format);
        const LineShape shape = units.shape();
        if (shape.kind == LineShape::Kind::Header) {
            if (inSection) {
                break; // only the first matching section counts
            }
            if (units.holdsName(shape.nameFrom, shape.nameTo, section)) {
                inSection = where.sectionFound = true;
                where.insertAt = line.end;
                where.insertNeedsLineEnd = !line.hasLineEnd();
            }
        } else if (inSection && shape.kind == LineShape::Kind::Entry) {
            if (units.holdsName(shape.nameFrom, shape.nameTo, key)) {
                where.entryFound = true;
                where.entry = line;
                where.valueFrom = shape.valueFrom;
                break;
            }
            where.insertAt = line.end;
            where.insertNeedsLineEnd = !line.hasLineEnd();
        }
    }
    return where;
}

bool holdsLineBreakOrNul(QStringView text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

bool isStorableName(QStringView name, QChar forbidden) {
    const QStringView trimmed = trimBlanks(name);
    return !trimmed.isEmpty() && trimmed.size() == name.size() && !holdsLineBreakOrNul(name) &&
           !name.contains(forbidden) && name.front() != u'[' && name.front() != u';';
}

// Quotes a value whose reading would otherwise lose something: blanks at either end, or a
// pair of matching quotes around it.
QString storedValue(QStringView value) {
    const bool needsQuotes =
        !value.isEmpty() &&
        (isBlank(value.front().unicode()) || isBlank(value.back().unicode()) ||
         (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back()));
    return needsQuotes ? u'"' + value.toString() + u'"' : value.toString();
}

// A file without a mark read as Windows-1252 whose new bytes, these parts in order, would
// read as UTF-8 text.
bool changesEncoding(std::initializer_list<QByteArrayView> parts, Format format) {
    if (format.encoding != Encoding::Windows1252) {
        return false;
    }
    Utf8Check check;
    for (const QByteArrayView part : parts) {
        check.feed(part);
    }
    return check.isUtf8Text();
}

} // namespace

Format formatOf(QByteArrayView whole) {
    const Format marked = detectMark(whole);
    if (marked.bomSize > 0) {
        return marked;
    }
    Utf8Check check;
    check.feed(whole);
    return check.isUtf8Text() ? Format{Encoding::Utf8, 0} : Format{};
}

ProfileText::ProfileText(QByteArray bytes)
    : bytes_(std::move(bytes))
    , format_(formatOf(bytes_)) {}

std::optional<QString> ProfileText::entry(QStringView section, QStringView key) const {
    return entries(section, {key.toString()}).front();
}

std::vector<std::optional<QString>> ProfileText::entries(QStringView sectionName,
                                                         const QStringList& keys) const {
    std::vector<std::optional<QString>> values(static_cast<std::size_t>(keys.size()));
    const SoughtName section(sectionName);
    std::vector<SoughtName> sought;
    sought.reserve(values.size());
    for (const QString& key : keys) {
        sought.emplace_back(key);
    }
    // As locate() finds an entry: in the first matching section, the first matching entry.
    std::size_t left = values.size();
    LineReader reader(bytes_, format_);
    Line line;
    bool inSection = false;
    while (left > 0 && reader.next(line)) {
        const LineUnits units(reader.content(line), format_);
        const LineShape shape = units.shape();
        if (shape.kind == LineShape::Kind::Header) {
            if (inSection) {
                break;
            }
            inSection = units.holdsName(shape.nameFrom, shape.nameTo, section);
        } else if (inSection && shape.kind == LineShape::Kind::Entry) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (!values[i] && units.holdsName(shape.nameFrom, shape.nameTo, sought[i])) {
                    values[i] = valueFromEntry(units.text(shape.valueFrom, units.size()));
                    --left;
                    break;
                }
            }
        }
    }
    return values;
}

QStringList ProfileText::unstorable(QStringView value) const {
    QStringList characters;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, value.data(), value.size());
    for (qsizetype start = 0; start < value.size();) {
        const qsizetype next = graphemes.toNextBoundary();
        const qsizetype end = next > start ? next : value.size();
        const QStringView character = value.sliced(start, end - start);
        if ((holdsLineBreakOrNul(character) || !encode(character, format_.encoding)) &&
            !characters.contains(character)) {
            characters.append(character.toString());
        }
        start = end;
    }
    return characters;
}

EditStatus ProfileText::setEntry(QStringView section, QStringView key, QStringView value) {
    if (!isStorableName(section, u']') || !isStorableName(key, u'=')) {
        return EditStatus::InvalidName;
    }
    if (holdsLineBreakOrNul(value)) {
        return EditStatus::ValueNotStorable;
    }
    const Encoding encoding = format_.encoding;
    const auto entryLine = encode(key.toString() + u'=' + storedValue(value), encoding);
    const auto lineEnd = encode(u"\r\n", encoding);
    if (!entryLine || !lineEnd) {
        return EditStatus::ValueNotStorable;
    }
    const Location where = locate(bytes_, format_, section, key);
    // The edit is one splice of the file's bytes, made in place where nothing else holds them:
    // a save holds the list it read and one copy, however many entries it changes.
    qsizetype at = 0;
    qsizetype removed = 0;
    QByteArray inserted;
    if (where.entryFound) {
        at = where.entry.start;
        removed = where.entry.contentEnd - where.entry.start;
        inserted = *entryLine;
    } else if (where.sectionFound) {
        at = where.insertAt;
        inserted = (where.insertNeedsLineEnd ? *lineEnd : QByteArray()) + *entryLine + *lineEnd;
    } else {
        const auto header = encode(u'[' + section.toString() + u']', encoding);
        if (!header) {
            return EditStatus::InvalidName;
        }
        at = where.fileEnd;
        inserted = (where.fileNeedsLineEnd ? *lineEnd : QByteArray()) + *header + *lineEnd +
                   *entryLine + *lineEnd;
    }
    const QByteArrayView old(bytes_);
    if (changesEncoding({old.first(at), inserted, old.sliced(at + removed)}, format_)) {
        return EditStatus::ValueNotStorable;
    }
    if (old.sliced(at, removed) == QByteArrayView(inserted)) {
        return EditStatus::Done;
    }
    if (bytes_.isDetached()) {
        bytes_.replace(at, removed, inserted);
    } else {
        // Shared with the list as a save read it: one copy, with room for the rest of the
        // save's edits, so that they need no other.
        constexpr qsizetype kRoomForEdits = qsizetype{64} * 1024;
        QByteArray edited;
        edited.reserve(old.size() - removed + inserted.size() + kRoomForEdits);
        edited.append(old.first(at)).append(inserted).append(old.sliced(at + removed));
        bytes_ = std::move(edited);
    }
    return EditStatus::Done;
}

} // namespace profile
