// Run while the program is built: writes the window icon's images as C++, so that the program
// carries them decoded and reads no PNG when it starts (no image plugins looked up, no libpng
// paged in, no decoding buffers). Each PNG becomes its premultiplied ARGB32 pixels, the format
// a pixmap keeps them in, decoded by Qt's own PNG reader as the program did itself.
//
// usage: stavlunda_iconpixels OUTPUT.cpp PNG...

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: stavlunda_iconpixels OUTPUT.cpp PNG...\n", stderr);
        return 2;
    }
    QString arrays;
    QString table;
    QTextStream out(&arrays);
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        QImageReader reader(arguments[i], "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            std::fprintf(stderr, "stavlunda_iconpixels: cannot read %s: %s\n",
                         qPrintable(arguments[i]), qPrintable(reader.errorString()));
            return 1;
        }
        const QString name = QStringLiteral("kPixels%1").arg(i - 1);
        out << "\n// " << QFileInfo(arguments[i]).fileName() << "\n";
        out << "const std::array<quint32, " << image.width() * image.height() << "> " << name
            << " = {";
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                out << ((x % 8) == 0 ? "\n    " : " ")
                    << QStringLiteral("0x%1,").arg(line[x], 8, 16, QLatin1Char('0'));
            }
        }
        out << "\n};\n";
        table += QStringLiteral("    {%1, %2, %3.data()},\n")
                     .arg(image.width())
                     .arg(image.height())
                     .arg(name);
    }
    QFile file(arguments[1]);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "stavlunda_iconpixels: cannot write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    QTextStream stream(&file);
    stream << "// Written by stavlunda_iconpixels from the desktop's icons.\n"
           << "#include \"window/windowicon.h\"\n\nnamespace {\n"
           << arrays << "\n} // namespace\n\n"
           << "const std::array<IconImage, " << arguments.size() - 2 << "> kIconImages = {{\n"
           << table << "}};\n";
    stream.flush();
    return stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError ? 0 : 1;
}
