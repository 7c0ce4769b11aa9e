#include "wordlist/profile.h"

#include "wordlist/codepage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

Format detectFormat(QByteArrayView head) {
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

// QFile::open() would block on a FIFO until a writer appears, so the file is opened
// non-blocking and taken only when it turns out to be a regular file.
bool openRegularFile(const QString& path, QFile& file) {
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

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
        : device_(device)
        , format_(format)
        , bufferOffset_(format.bomSize) {
        device_.seek(format.bomSize);
    }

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
                emit(line, i, i + lineEndSize);
                return true;
            }
            searchFrom_ = i;
            if (atEnd_) {
                // A stray byte after the last whole UTF-16 unit belongs to no line, so that
                // whatever a write adds at the end stays aligned; it is kept after it.
                if (lineStart_ >= wholeUnitsEnd) {
                    return false;
                }
                emit(line, wholeUnitsEnd, wholeUnitsEnd);
                return true;
            }
            fill();
        }
    }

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

    void emit(Line& line, qsizetype contentEnd, qsizetype end) {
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
        const qint64 got = device_.read(buffer_.data() + filled, kChunkSize);
        buffer_.resize(filled + std::max<qint64>(got, 0));
        atEnd_ = got <= 0;
    }

    QIODevice& device_;
    Format format_;
    QByteArray buffer_;
    qint64 bufferOffset_;
    qsizetype lineStart_ = 0;
    qsizetype searchFrom_ = 0;
    qsizetype nextLf_ = -1;    // the next LF found in the buffer, or -1
    qsizetype noLfBefore_ = 0; // no LF lies between the last search and this index
    bool atEnd_ = false;
};

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t';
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
    const auto fold = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (fold(a[i].unicode()) != fold(b[i].unicode())) {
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
        const char16_t c = codeUnitAt(content_, unit * format_.unitSize(), format_.encoding);
        return c < 0x80 ? static_cast<char>(c) : '\x7F';
    }

    [[nodiscard]] QString text(qsizetype from, qsizetype to) const {
        const qsizetype unitSize = format_.unitSize();
        return decode(content_.sliced(from * unitSize, (to - from) * unitSize), format_.encoding);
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

Location locate(QIODevice& device, Format format, QStringView section, QStringView key) {
    Location where;
    where.fileEnd = format.bomSize;
    LineReader reader(device, format);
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
            if (sameName(trimBlanks(units.text(shape.nameFrom, shape.nameTo)), section)) {
                inSection = where.sectionFound = true;
                where.insertAt = line.end;
                where.insertNeedsLineEnd = !line.hasLineEnd();
            }
        } else if (inSection && shape.kind == LineShape::Kind::Entry) {
            if (sameName(trimBlanks(units.text(shape.nameFrom, shape.nameTo)), key)) {
                where.entryFound = true;
                where.entry = line;
                where.value = valueFromEntry(units.text(shape.valueFrom, units.size()));
                break;
            }
            where.insertAt = line.end;
            where.insertNeedsLineEnd = !line.hasLineEnd();
        }
    }
    return where;
}

Format readFormat(QIODevice& device) {
    const QByteArray head = device.read(kUtf8Bom.size());
    return detectFormat(head);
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

bool writePieces(QSaveFile& out, QIODevice* old, const std::vector<Piece>& pieces) {
    const auto put = [&out](const char* data, qint64 size) {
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

// QSaveFile reports success from commit() even when a buffered write came up short, so the
// file is opened unbuffered and every write is checked before committing.
bool writeAndCommit(QSaveFile& out, QIODevice* old, const std::vector<Piece>& pieces) {
    if (!writePieces(out, old, pieces)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

WriteStatus saveAtomically(const QString& path, QIODevice* old, const std::vector<Piece>& pieces) {
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return writeAndCommit(out, old, pieces) ? WriteStatus::Written : WriteStatus::CannotWrite;
    }

    // The folder cannot take a temporary file. An administrator may still have made the file
    // itself writable, in which case it is rewritten in place. That truncates it first, so
    // everything kept from it is read into memory beforehand.
    QBuffer kept;
    if (old != nullptr) {
        if (!old->seek(0)) {
            return WriteStatus::CannotWrite;
        }
        kept.setData(old->readAll());
        kept.open(QIODevice::ReadOnly);
    }
    QSaveFile inPlace(path);
    inPlace.setDirectWriteFallback(true);
    if (!inPlace.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return WriteStatus::CannotWrite;
    }
    if (writeAndCommit(inPlace, old != nullptr ? &kept : nullptr, pieces)) {
        return WriteStatus::Written;
    }
    // Not atomic here: put the old content back. The truncation freed its space, so this
    // succeeds even when the new content did not fit.
    QFile restore(path);
    if (restore.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        restore.write(kept.data());
    }
    return WriteStatus::CannotWrite;
}

// Writers of one list take turns: each holds an exclusive lock on the folder that holds the
// file while it reads, rewrites and replaces it, so that no save is built on a file another
// save is about to replace. Qt's QLockFile would need a writable folder for its lock file, and
// a lock on the list itself would go with the inode that the rename replaces.
class FolderLock {
public:
    explicit FolderLock(const QFileInfo& file) {
        const QString folder = file.exists() ? QFileInfo(file.canonicalFilePath()).absolutePath()
                                             : file.absolutePath();
        fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            return;
        }
        // Another program holding the lock for ever must not hang the save; after a while the
        // save goes ahead alone, still atomic, only no longer in turn.
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                return;
            }
            ::usleep(kPauseMicroseconds);
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_); // releases the lock
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    FolderLock(FolderLock&&) = delete;
    FolderLock& operator=(FolderLock&&) = delete;

private:
    // A second in all; a save of one entry takes milliseconds.
    static constexpr int kAttempts = 100;
    static constexpr useconds_t kPauseMicroseconds = 10'000;
    int fd_ = -1;
};

bool isWritableByUs(const QString& path) {
    // QFileInfo::isWritable() asks access(), which checks the real user, not the effective one.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

} // namespace

std::optional<QString> readEntry(const QString& path, QStringView section, QStringView key) {
    QFile file;
    if (!openRegularFile(path, file)) {
        return std::nullopt;
    }
    Location where = locate(file, readFormat(file), section, key);
    if (!where.entryFound) {
        return std::nullopt;
    }
    return std::move(where.value);
}

WriteStatus writeEntry(const QString& path, QStringView section, QStringView key,
                       QStringView value) {
    if (!isStorableName(section, u']') || !isStorableName(key, u'=')) {
        return WriteStatus::InvalidName;
    }
    if (holdsLineBreakOrNul(value)) {
        return WriteStatus::ValueNotStorable;
    }
    const QFileInfo info(path);
    if ((info.isSymLink() && !info.exists()) || (info.exists() && !info.isFile())) {
        return WriteStatus::NotAFile;
    }

    const FolderLock turn(info);
    QFile old;
    const bool hasOld = info.exists();
    // A list made read-only stays as it is, as on Windows, even where the folder would let a
    // rename replace it.
    if (hasOld && !isWritableByUs(path)) {
        return WriteStatus::CannotWrite;
    }
    if (hasOld && !openRegularFile(path, old)) {
        return WriteStatus::CannotWrite; // unreadable, so its other entries could not be kept
    }
    const Format format = hasOld ? readFormat(old) : Format{};
    const Location where = hasOld ? locate(old, format, section, key) : Location{};

    const QString entryText = key.toString() + u'=' + storedValue(value);
    const auto entryLine = encode(entryText, format.encoding);
    const auto lineEnd = encode(u"\r\n", format.encoding);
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
    const qint64 oldSize = hasOld ? old.size() : 0;

    if (where.entryFound) {
        keep(0, where.entry.start);
        add(*entryLine);
        keep(where.entry.contentEnd, oldSize);
    } else if (where.sectionFound) {
        keep(0, where.insertAt);
        add((where.insertNeedsLineEnd ? *lineEnd : QByteArray()) + *entryLine + *lineEnd);
        keep(where.insertAt, oldSize);
    } else {
        const auto header = encode(u'[' + section.toString() + u']', format.encoding);
        if (!header) {
            return WriteStatus::InvalidName;
        }
        keep(0, where.fileEnd);
        add((where.fileNeedsLineEnd ? *lineEnd : QByteArray()) + *header + *lineEnd + *entryLine +
            *lineEnd);
        keep(where.fileEnd, oldSize);
    }
    return saveAtomically(path, hasOld ? &old : nullptr, pieces);
}

} // namespace profile
