#include "wordlist/profile.h"

#include "wordlist/codepage.h"
#include "wordlist/fresh.h"
#include "wordlist/turn.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace profile {
namespace {

constexpr qsizetype kChunkSize = qsizetype{64} * 1024;
constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");
constexpr QByteArrayView kUtf16LeBom("\xFF\xFE");
constexpr QByteArrayView kUtf16BeBom("\xFE\xFF");

enum class Encoding { Windows1252, Utf8, Utf16LE, Utf16BE };

struct Format {
    Encoding encoding = Encoding::Windows1252;
    qsizetype bomSize = 0;

    [[nodiscard]] qsizetype unitSize() const {
        return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE ? 2 : 1;
    }
};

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
    [[nodiscard]] bool failed() const { return !valid_; }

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

enum class Opened {
    Yes,
    Missing,    // no such file
    NotRegular, // a directory, a FIFO, a device
    Transient,  // ESTALE: a network filesystem's handle went with a file another computer replaced
    Refused,    // anything else: no permission, an I/O error
};

// A file opened for reading: its descriptor, closed with it, and its size at the opening.
// QFile::open() would block on a FIFO until a writer appears, so the file is opened
// non-blocking and taken only when it turns out to be a regular file.
class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile() { close(); }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    RegularFile(RegularFile&&) = delete;
    RegularFile& operator=(RegularFile&&) = delete;

    Opened open(const QString& path) {
        close();
        const QByteArray nativePath = QFile::encodeName(path);
        fd_ = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            return errno == ENOENT   ? Opened::Missing
                   : errno == ESTALE ? Opened::Transient
                                     : Opened::Refused;
        }
        struct stat status {};
        Opened opened = Opened::Yes;
        if (::fstat(fd_, &status) != 0 || (S_ISREG(status.st_mode) && !askServer(fd_))) {
            opened = errno == ESTALE ? Opened::Transient : Opened::Refused;
        } else if (status.st_nlink == 0) {
            // Replaced as it was opened: on NFS a cached name can lead to the old file for a
            // while after another computer's save. Its name is asked again.
            opened = Opened::Transient;
        } else if (!S_ISREG(status.st_mode)) {
            opened = Opened::NotRegular;
        }
        size_ = status.st_size;
        if (opened != Opened::Yes) {
            close();
        }
        return opened;
    }

    [[nodiscard]] int handle() const { return fd_; }
    [[nodiscard]] qint64 size() const { return size_; }

    // Gives the descriptor to file, which closes it from then on.
    bool handTo(QFile& file) {
        if (!file.open(fd_, QIODevice::ReadOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
            return false;
        }
        fd_ = -1;
        return true;
    }

private:
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    int fd_ = -1;
    qint64 size_ = 0;
};

Opened openRegularFile(const QString& path, QFile& file) {
    RegularFile regular;
    const Opened opened = regular.open(path);
    if (opened == Opened::Yes && !regular.handTo(file)) {
        return Opened::Refused;
    }
    return opened;
}

// An NFS client may go on opening the file that a name stood for before another computer
// replaced it (then reading it fails with ESTALE, or it has no links left), until it asks the
// server about the folder again, as opening the folder makes it do.
void askFolderAgain(const QString& path) {
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
}

// Reads on a network share meet ESTALE, and a missing file, for a moment around another
// computer's save; they try again this often, kPause apart.
constexpr int kReadAttempts = 10;
constexpr std::chrono::milliseconds kPause{20};

struct Line {
    qint64 start = 0;      // offset of its first byte
    qint64 contentEnd = 0; // offset just past its text, before the line end
    qint64 end = 0;        // offset just past the line end
    QByteArrayView content;

    [[nodiscard]] bool hasLineEnd() const { return end > contentEnd; }
};

// Splits a file into lines at CRLF, LF or a lone CR, reading it in chunks. Memory stays at one
// chunk plus the longest line.
class LineReader {
public:
    LineReader(QIODevice& device, Format format)
        : device_(&device)
        , format_(format)
        , bufferOffset_(format.bomSize) {
        device_->seek(format.bomSize);
    }

    // Over a whole file read already.
    LineReader(QByteArray whole, Format format)
        : format_(format)
        , buffer_(std::move(whole))
        , bufferOffset_(0)
        , lineStart_(format.bomSize)
        , searchFrom_(format.bomSize)
        , atEnd_(true) {}

    [[nodiscard]] Format format() const { return format_; }

    // False at the end of the file, and when reading fails (see failed()).
    bool next(Line& line) {
        const qsizetype step = format_.unitSize();
        for (;;) {
            const qsizetype wholeUnitsEnd = buffer_.size() - buffer_.size() % step;
            qsizetype i = findLineEnd(searchFrom_, wholeUnitsEnd);
            if (i < wholeUnitsEnd) {
                qsizetype lineEndSize = step;
                if (unitAt(i) == u'\r') {
                    if (i + step >= wholeUnitsEnd && !atEnd_) {
                        searchFrom_ = i; // a LF may follow in the next chunk
                        fill();
                        continue;
                    }
                    if (i + step < wholeUnitsEnd && unitAt(i + step) == u'\n') {
                        lineEndSize += step;
                    }
                }
                cutLine(line, i, i + lineEndSize);
                return true;
            }
            searchFrom_ = i;
            if (atEnd_) {
                // A stray byte after the last whole UTF-16 unit belongs to no line, so that
                // whatever a write adds at the end stays aligned; it is kept after it.
                if (lineStart_ >= wholeUnitsEnd) {
                    return false;
                }
                cutLine(line, wholeUnitsEnd, wholeUnitsEnd);
                return true;
            }
            fill();
        }
    }

    [[nodiscard]] bool failed() const { return failed_; }

private:
    qsizetype findLineEnd(qsizetype from, qsizetype to) {
        if (format_.unitSize() == 1) {
            // memchr is many times faster than a loop over bytes. The next LF is remembered, so
            // that a file of lone CRs is not searched to its end for every line.
            const char* data = buffer_.constData();
            if (nextLf_ < from) {
                const qsizetype start = std::max(from, noLfBefore_);
                const auto* lf = static_cast<const char*>(
                    std::memchr(data + start, '\n', static_cast<std::size_t>(to - start)));
                nextLf_ = lf != nullptr ? lf - data : -1;
                noLfBefore_ = lf != nullptr ? 0 : to;
            }
            const qsizetype lfAt = nextLf_ >= from ? nextLf_ : to;
            const auto* cr = static_cast<const char*>(
                std::memchr(data + from, '\r', static_cast<std::size_t>(lfAt - from)));
            return cr != nullptr ? cr - data : lfAt;
        }
        qsizetype i = from;
        while (i < to && unitAt(i) != u'\n' && unitAt(i) != u'\r') {
            i += 2;
        }
        return i;
    }

    [[nodiscard]] char16_t unitAt(qsizetype i) const {
        return codeUnitAt(buffer_, i, format_.encoding);
    }

    void cutLine(Line& line, qsizetype contentEnd, qsizetype end) {
        line.start = bufferOffset_ + lineStart_;
        line.contentEnd = bufferOffset_ + contentEnd;
        line.end = bufferOffset_ + end;
        line.content = QByteArrayView(buffer_).sliced(lineStart_, contentEnd - lineStart_);
        lineStart_ = searchFrom_ = end;
    }

    void fill() {
        if (lineStart_ > 0) {
            buffer_.remove(0, lineStart_);
            bufferOffset_ += lineStart_;
            searchFrom_ -= lineStart_;
            nextLf_ = nextLf_ >= lineStart_ ? nextLf_ - lineStart_ : -1;
            noLfBefore_ = std::max<qsizetype>(0, noLfBefore_ - lineStart_);
            lineStart_ = 0;
        }
        const qsizetype filled = buffer_.size();
        if (buffer_.capacity() < filled + kChunkSize) {
            buffer_.reserve(std::max(filled + kChunkSize, 2 * buffer_.capacity()));
        }
        buffer_.resize(filled + kChunkSize);
        const qint64 got = device_->read(buffer_.data() + filled, kChunkSize);
        buffer_.resize(filled + std::max<qint64>(got, 0));
        atEnd_ = got <= 0;
        failed_ = got < 0;
    }

    QIODevice* device_ = nullptr; // none over a whole file
    Format format_;
    QByteArray buffer_;
    qint64 bufferOffset_;
    qsizetype lineStart_ = 0;
    qsizetype searchFrom_ = 0;
    qsizetype nextLf_ = -1;    // the next LF found in the buffer, or -1
    qsizetype noLfBefore_ = 0; // no LF lies between the last search and this index
    bool atEnd_ = false;
    bool failed_ = false;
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
    Line entry;          // when entryFound
    QString value;       // when entryFound
    qint64 insertAt = 0; // when only the section was found: just past its last entry
    bool insertNeedsLineEnd = false;
    qint64 fileEnd = 0; // when the section was not found
    bool fileNeedsLineEnd = false;
};

// nullopt when the file could not be read to the end.
std::optional<Location> locate(LineReader& reader, QStringView sectionName, QStringView keyName) {
    const SoughtName section(sectionName);
    const SoughtName key(keyName);
    const Format format = reader.format();
    Location where;
    where.fileEnd = format.bomSize;
    Line line;
    bool inSection = false;
    while (reader.next(line)) {
        where.fileEnd = line.end;
        where.fileNeedsLineEnd = !line.hasLineEnd();
        const LineUnits units(line.content, format);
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
                where.value = valueFromEntry(units.text(shape.valueFrom, units.size()));
                break;
            }
            where.insertAt = line.end;
            where.insertNeedsLineEnd = !line.hasLineEnd();
        }
    }
    if (reader.failed()) {
        return std::nullopt;
    }
    return where;
}

// A file without a byte-order mark: UTF-8 when it is UTF-8 text (as lists saved on Linux
// are), Windows-1252 otherwise.
Format unmarkedFormat(const Utf8Check& wholeFile) {
    return wholeFile.isUtf8Text() ? Format{Encoding::Utf8, 0} : Format{};
}

// The encoding a byte-order mark gives, or else unmarkedFormat().
Format formatOf(QByteArrayView whole) {
    const Format marked = detectMark(whole);
    if (marked.bomSize > 0) {
        return marked;
    }
    Utf8Check check;
    check.feed(whole);
    return unmarkedFormat(check);
}

// formatOf() for a file read in chunks; nullopt when it cannot be read.
std::optional<Format> readFormat(QIODevice& device) {
    if (!device.seek(0)) {
        return std::nullopt;
    }
    QByteArray head(kUtf8Bom.size(), Qt::Uninitialized);
    const qint64 headSize = device.read(head.data(), head.size());
    if (headSize < 0) {
        return std::nullopt;
    }
    head.truncate(headSize);
    const Format marked = detectMark(head);
    if (marked.bomSize > 0) {
        return marked;
    }
    Utf8Check check;
    check.feed(head);
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    while (!check.failed()) {
        const qint64 got = device.read(chunk.data(), kChunkSize);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        check.feed(QByteArrayView(chunk).first(got));
    }
    return unmarkedFormat(check);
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

// The new file as pieces: old bytes kept by range, new bytes by value.
struct Piece {
    bool kept = false;
    qint64 from = 0; // when kept: the range of old bytes
    qint64 to = 0;
    QByteArray bytes; // otherwise: new bytes
};

// Every byte written also goes through `check`, so that a Windows-1252 file whose new content
// would read as UTF-8 is never written.
bool writePieces(QIODevice& out, QIODevice* old, const std::vector<Piece>& pieces,
                 Utf8Check& check) {
    const auto put = [&out, &check](const char* data, qint64 size) {
        check.feed(QByteArrayView(data, size));
        return out.write(data, size) == size;
    };
    QByteArray chunk;
    for (const Piece& piece : pieces) {
        if (!piece.kept) {
            if (!put(piece.bytes.constData(), piece.bytes.size())) {
                return false;
            }
            continue;
        }
        if (old == nullptr || !old->seek(piece.from)) {
            return false;
        }
        for (qint64 left = piece.to - piece.from; left > 0;) {
            chunk = old->read(std::min<qint64>(left, kChunkSize));
            if (chunk.isEmpty() || !put(chunk.constData(), chunk.size())) {
                return false;
            }
            left -= chunk.size();
        }
    }
    return true;
}

// The new content would not read back as the file's encoding: Windows-1252 bytes that
// together are UTF-8 text would be read as UTF-8.
bool changesEncoding(const Utf8Check& check, Format format) {
    return format.encoding == Encoding::Windows1252 && check.isUtf8Text();
}

bool isMember(gid_t group) {
    if (group == ::getegid()) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(count, groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), group) !=
           groups.begin() + std::max(got, 0);
}

// Read-only by its mode bits for this user. Through sshfs faccessat() says yes whatever the
// server would allow, and for root it always does; a list made read-only stays as it is, as
// on Windows.
bool modeSaysReadOnly(const struct stat& status) {
    const uid_t user = ::geteuid();
    if (user == 0) {
        return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    }
    if (status.st_uid == user) {
        return (status.st_mode & S_IWUSR) == 0;
    }
    if (isMember(status.st_gid)) {
        return (status.st_mode & S_IWGRP) == 0;
    }
    return (status.st_mode & S_IWOTH) == 0;
}

bool isWritableByUs(const QString& path) {
    // QFileInfo::isWritable() asks access(), which checks the real user, not the effective one.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

// The new file gets the old one's group and mode, so that the other users of a shared folder
// can go on saving. A first list in a folder its group may write is for that group: it gets
// the folder's group and the group may write it, whatever the umask. Setting the group is
// allowed only where this user belongs to it; elsewhere the file keeps this user's group.
void adoptPermissions(int fd, const struct stat* old, const QString& folder) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) {
        return;
    }
    mode_t mode = mine.st_mode & 07777;
    gid_t group = mine.st_gid;
    if (old != nullptr) {
        mode = old->st_mode & 07777;
        group = old->st_gid;
    } else {
        struct stat folderStatus {};
        if (::stat(QFile::encodeName(folder).constData(), &folderStatus) == 0 &&
            (folderStatus.st_mode & S_IWGRP) != 0) {
            mode |= S_IRGRP | S_IWGRP;
            group = folderStatus.st_gid;
        }
    }
    // The group first: changing it clears the set-group-ID bit.
    if (group != mine.st_gid && ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        mode &= ~static_cast<mode_t>(S_ISGID);
    }
    (void)::fchmod(fd, mode);
}

// Temporary files that a killed save left beside the list (`Ord.txt.XXXXXX`) are removed by
// the next save once they are a minute old by the server's clock. A save still running has
// made its own within the last seconds, so it is never touched.
void sweepLeftovers(const QString& target, const Turn& turn) {
    const std::timespec now = turn.lockTime();
    if (now.tv_sec == 0) {
        return;
    }
    constexpr std::time_t kMinute = 60;
    const QFileInfo list(target);
    const QString prefix = list.fileName() + u'.';
    const QDir folder = list.absoluteDir();
    const QStringList names =
        folder.entryList({prefix + QStringLiteral("??????")},
                         QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QStringView suffix = QStringView(name).sliced(prefix.size());
        if (!std::all_of(suffix.begin(), suffix.end(),
                         [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); })) {
            continue;
        }
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        struct stat status {};
        if (::lstat(native.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
            now.tv_sec - status.st_mtim.tv_sec > kMinute) {
            ::unlink(native.constData());
        }
    }
}

// Not atomic: the new content is built in memory first, so that the file is truncated only
// once everything is known to fit the rules, and the old content is kept to put back when the
// write fails. The truncation frees its space, so putting it back succeeds even on a full disk.
WriteStatus rewriteInPlace(const QString& target, QIODevice& old, Format format,
                           const std::vector<Piece>& pieces) {
    if (!old.seek(0)) {
        return WriteStatus::CannotWrite;
    }
    QBuffer kept;
    kept.setData(old.readAll());
    kept.open(QIODevice::ReadOnly);
    QBuffer fresh;
    fresh.open(QIODevice::WriteOnly);
    Utf8Check check;
    if (!writePieces(fresh, &kept, pieces, check)) {
        return WriteStatus::CannotWrite;
    }
    if (changesEncoding(check, format)) {
        return WriteStatus::ValueNotStorable;
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        return WriteStatus::CannotWrite;
    }
    if (file.write(fresh.data()) == fresh.data().size() && ::fsync(file.handle()) == 0) {
        return WriteStatus::Written;
    }
    if (file.resize(0) && file.seek(0)) {
        file.write(kept.data());
    }
    return WriteStatus::CannotWrite;
}

struct OldList {
    QFile file;
    struct stat status {};
    bool exists = false;
};

// The mode a new file gets from the umask; asking umask() would change it for a moment.
mode_t newFileMode() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    return 0666 & ~static_cast<mode_t>(mask);
                }
            }
        }
    }
    return 0644;
}

// The new content goes to a temporary file beside the list, flushed to disk and renamed over
// it. Not QSaveFile: its commit() removes the temporary file when the rename fails, and on SMB
// the rename has to be tried again; its commit() also reported success after a short write.
WriteStatus replace(const QString& target, OldList& old, Format format,
                    const std::vector<Piece>& pieces, Turn& turn, bool& lostTurn) {
    QString tempName;
    {
        QTemporaryFile temp(target + QStringLiteral(".XXXXXX")); // the name a sweep knows
        if (!temp.open()) {
            // The folder cannot take a temporary file. An administrator may still have made
            // the file itself writable, in which case it is rewritten in place.
            return old.exists ? rewriteInPlace(target, old.file, format, pieces)
                              : WriteStatus::CannotWrite;
        }
        if (!old.exists) {
            (void)::fchmod(temp.handle(), newFileMode());
        }
        adoptPermissions(temp.handle(), old.exists ? &old.status : nullptr,
                         QFileInfo(target).absolutePath());
        Utf8Check check;
        if (!writePieces(temp, old.exists ? &old.file : nullptr, pieces, check) || !temp.flush() ||
            ::fsync(temp.handle()) != 0) {
            return WriteStatus::CannotWrite;
        }
        if (changesEncoding(check, format)) {
            return WriteStatus::ValueNotStorable;
        }
        tempName = temp.fileName();
        temp.setAutoRemove(false);
    } // QTemporaryFile::close() would keep its handle open
    bool renamed = false;
    const auto removeTemp = qScopeGuard([&] {
        if (!renamed) {
            QFile::remove(tempName);
        }
    });
    // Renaming over a file that is still open fails on SMB (EBUSY) and is not atomic on NFS
    // (silly rename) or FUSE (hidden first), so both files are closed before.
    old.file.close();
    const QByteArray from = QFile::encodeName(tempName);
    const QByteArray to = QFile::encodeName(target);
    // On SMB a reader on another computer that has the list open for a moment keeps it from
    // being replaced (EBUSY, or EEXIST through smbnetfs); the save tries again for a while,
    // showing the other saves that it is alive.
    constexpr int kRenameAttempts = 250;
    constexpr int kAttemptsPerSign = 10;
    for (int attempt = 1;; ++attempt) {
        if (!turn.stillOurs()) {
            lostTurn = true;
            return WriteStatus::CannotWrite;
        }
        if (::rename(from.constData(), to.constData()) == 0) {
            renamed = true;
            return WriteStatus::Written;
        }
        const int error = errno;
        // A sticky folder lets only the list's owner replace it; others that may write the
        // list rewrite it in place.
        if ((error == EPERM || error == EACCES) && old.exists &&
            openRegularFile(target, old.file) == Opened::Yes) {
            return rewriteInPlace(target, old.file, format, pieces);
        }
        if ((error != EBUSY && error != EEXIST) || attempt == kRenameAttempts) {
            return WriteStatus::CannotWrite;
        }
        if (attempt % kAttemptsPerSign == 0) {
            turn.showAlive();
        }
        std::this_thread::sleep_for(kPause);
    }
}

// Opens the list afresh, trying again on ESTALE.
Opened openForSave(const QString& target, OldList& old) {
    // Refused too: SMB refuses to open a list that a save, whose turn was taken for a stale
    // one, is still replacing.
    Opened opened = Opened::Transient;
    for (int attempt = 0;
         attempt < kReadAttempts && (opened == Opened::Transient || opened == Opened::Refused);
         ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(kPause);
        }
        askFolderAgain(target); // the list may have been replaced on another computer
        opened = openRegularFile(target, old.file);
    }
    if (opened == Opened::Yes && ::fstat(old.file.handle(), &old.status) != 0) {
        opened = Opened::Refused;
    }
    old.exists = opened == Opened::Yes;
    return opened;
}

WriteStatus writeInTurn(const QString& path, QStringView section, QStringView key,
                        QStringView value, bool& lostTurn) {
    const QFileInfo info(path);
    if ((info.isSymLink() && !info.exists()) || (info.exists() && !info.isFile())) {
        return WriteStatus::NotAFile;
    }
    // A link is written through: the list, its lock and its temporary files are at its target.
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    Turn turn(target);
    if (turn.kind() == Turn::Kind::LockFile) {
        sweepLeftovers(target, turn);
    }

    // Only now, in turn, is the list looked at: another save may have just made or replaced it.
    OldList old;
    switch (openForSave(target, old)) {
    case Opened::Yes:
    case Opened::Missing:
        break;
    case Opened::NotRegular:
        return WriteStatus::NotAFile;
    case Opened::Transient:
    case Opened::Refused:
        return WriteStatus::CannotWrite; // unreadable, so its other entries could not be kept
    }
    // A list made read-only stays as it is, as on Windows, even where the folder would let a
    // rename replace it.
    if (old.exists && (modeSaysReadOnly(old.status) || !isWritableByUs(target))) {
        return WriteStatus::CannotWrite;
    }
    if (old.exists && turn.kind() == Turn::Kind::LockFile) {
        Turn::waitForInPlaceSaves(old.file.handle());
    }
    const std::optional<Format> format = old.exists ? readFormat(old.file) : Format{};
    if (!format) {
        return WriteStatus::CannotWrite;
    }
    std::optional<Location> where = Location{};
    if (old.exists) {
        LineReader reader(old.file, *format);
        where = locate(reader, section, key);
    }
    if (!where) {
        return WriteStatus::CannotWrite;
    }

    const QString entryText = key.toString() + u'=' + storedValue(value);
    const auto entryLine = encode(entryText, format->encoding);
    const auto lineEnd = encode(u"\r\n", format->encoding);
    if (!entryLine || !lineEnd) {
        return WriteStatus::ValueNotStorable;
    }

    std::vector<Piece> pieces;
    const auto keep = [&pieces](qint64 from, qint64 to) {
        if (to > from) {
            pieces.push_back({true, from, to, {}});
        }
    };
    const auto add = [&pieces](QByteArray bytes) {
        pieces.push_back({false, 0, 0, std::move(bytes)});
    };
    const qint64 oldSize = old.exists ? old.file.size() : 0;

    if (where->entryFound) {
        keep(0, where->entry.start);
        add(*entryLine);
        keep(where->entry.contentEnd, oldSize);
    } else if (where->sectionFound) {
        keep(0, where->insertAt);
        add((where->insertNeedsLineEnd ? *lineEnd : QByteArray()) + *entryLine + *lineEnd);
        keep(where->insertAt, oldSize);
    } else {
        const auto header = encode(u'[' + section.toString() + u']', format->encoding);
        if (!header) {
            return WriteStatus::InvalidName;
        }
        keep(0, where->fileEnd);
        add((where->fileNeedsLineEnd ? *lineEnd : QByteArray()) + *header + *lineEnd + *entryLine +
            *lineEnd);
        keep(where->fileEnd, oldSize);
    }
    if (turn.kind() == Turn::Kind::OnList && old.exists) {
        return rewriteInPlace(target, old.file, *format, pieces);
    }
    return replace(target, old, *format, pieces, turn, lostTurn);
}

// Where the entry is in the file just opened; nullopt when reading it failed. A list smaller
// than a chunk, as a list of words is, is read in one piece and looked through in memory;
// a larger one is streamed, once for its encoding and once for its lines.
std::optional<Location> locateInFile(RegularFile& file, QStringView section, QStringView key) {
    if (file.size() < kChunkSize) {
        // One byte more than the file held when it was opened, to see that it ends there.
        QByteArray whole(file.size() + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        while (filled < whole.size()) {
            const ssize_t got = ::read(file.handle(), whole.data() + filled,
                                       static_cast<std::size_t>(whole.size() - filled));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return std::nullopt;
            }
            if (got == 0) {
                whole.truncate(filled);
                const Format format = formatOf(whole);
                LineReader reader(std::move(whole), format);
                return locate(reader, section, key);
            }
            filled += got;
        }
        // It has grown since it was opened: streamed, from its start, like any larger file.
    }
    QFile device;
    if (!file.handTo(device)) {
        return std::nullopt;
    }
    const std::optional<Format> format = readFormat(device);
    if (!format) {
        return std::nullopt;
    }
    LineReader reader(device, *format);
    return locate(reader, section, key);
}

} // namespace

std::optional<QString> readEntry(const QString& path, QStringView section, QStringView key) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(kPause);
            askFolderAgain(path);
        }
        RegularFile file;
        switch (file.open(path)) {
        case Opened::Yes:
            break;
        case Opened::Missing:
        case Opened::Refused:
            // Missing or closed indeed, unless a save is running, on this computer or another:
            // SMB replaces a file by removing it first, and refuses to open one being removed.
            if (Turn::saveInProgress(QFileInfo(path).absoluteFilePath())) {
                continue;
            }
            return std::nullopt;
        case Opened::Transient:
            continue;
        case Opened::NotRegular:
            return std::nullopt;
        }
        std::optional<Location> where = locateInFile(file, section, key);
        if (!where) {
            continue; // a read failed: on NFS, ESTALE for a file another computer replaced
        }
        if (!where->entryFound) {
            return std::nullopt;
        }
        return std::move(where->value);
    }
    return std::nullopt;
}

WriteStatus writeEntry(const QString& path, QStringView section, QStringView key,
                       QStringView value) {
    if (!isStorableName(section, u']') || !isStorableName(key, u'=')) {
        return WriteStatus::InvalidName;
    }
    if (holdsLineBreakOrNul(value)) {
        return WriteStatus::ValueNotStorable;
    }
    // A save that was so slow that another took its lock for a stale one starts again.
    constexpr int kTurns = 10;
    for (int turn = 0; turn < kTurns; ++turn) {
        bool lostTurn = false;
        const WriteStatus status = writeInTurn(path, section, key, value, lostTurn);
        if (!lostTurn) {
            return status;
        }
    }
    return WriteStatus::CannotWrite;
}

} // namespace profile
