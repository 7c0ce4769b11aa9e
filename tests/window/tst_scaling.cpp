// On a screen too small for the layout (1366 × 768 at 150 %: 911 × 512 logical pixels, the
// window being 544 high), the whole layout, fonts included, is scaled down until it fits.

#include "window/layout.h"
#include "windowtest.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <qpa/qplatformwindow.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The same rectangle, give or take the pixel that rounding may add or take at each edge.
bool nearly(const QRect& a, const QRect& b) {
    return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
           std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
}

QString described(const QRect& rect) {
    return u"%1,%2 %3×%4"_s.arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

class TestScaling : public QObject {
    Q_OBJECT

    windowtest::Window window_;

private Q_SLOTS:
    void cleanup() { window_.stop(); }

    void fitsTheScreen() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(available.size(), QSize(911, 512));
        QVERIFY(window_.start());
        QVERIFY2(window_->frameGeometry().width() <= available.width() &&
                     window_->frameGeometry().height() <= available.height(),
                 qPrintable(u"%1 × %2"_s.arg(window_->frameGeometry().width())
                                .arg(window_->frameGeometry().height())));
        // No smaller than it must be: the frame fills the height.
        QVERIFY(window_->frameGeometry().height() >= available.height() - 1);
    }

    // Every control keeps its place in the grid and its font, all at the window's scale.
    void scaledAsAWhole_data() {
        QTest::addColumn<int>("index");
        const std::vector<layout::Control>& table = layout::Controls();
        for (std::size_t i = 0; i < table.size(); ++i) {
            QTest::newRow(qPrintable(table[i].name)) << static_cast<int>(i);
        }
    }
    void scaledAsAWhole() {
        QFETCH(int, index);
        if (window_.get() == nullptr) {
            QVERIFY(window_.start());
        }
        // The height is what binds: the window's scale is its height's.
        const double scale = window_->height() / 544.0;
        QVERIFY(scale < 0.95);
        const auto pixel = [scale](int twips) {
            return static_cast<int>(std::lround(twips * scale / layout::kTwipsPerPixel));
        };
        QCOMPARE(window_->width(), pixel(layout::kClientWidth));
        const layout::Control& c = layout::Controls()[static_cast<std::size_t>(index)];
        QWidget* widget = window_.control(c.name);
        QCOMPARE(widget->geometry(),
                 QRect(QPoint(pixel(c.left), pixel(c.top)),
                       QPoint(pixel(c.left + c.width) - 1, pixel(c.top + c.height) - 1)));
        const double size = c.fontSize > 0 ? c.fontSize : layout::kWindowFontSize;
        QVERIFY2(qFuzzyCompare(widget->font().pointSizeF(), size * scale),
                 qPrintable(QString::number(widget->font().pointSizeF())));
        QCOMPARE(widget->font().bold(), c.bold);
        // Its caption still fits.
        if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) < button->width());
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        }
    }

    // A magnifier that follows the focus, or anything that clicks by position, finds each
    // control where it is drawn: in the screen's pixels, which are not the layout's here.
    void accessiblePositionsAreWhereDrawn() {
        QVERIFY(window_.start());
        const QWindow* handle = window_->windowHandle();
        QCOMPARE(handle->devicePixelRatio(), 1.5);
        const QRect client = handle->handle()->geometry(); // the screen's pixels
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(window_.get());
        QVERIFY2(nearly(window->rect(), client), qPrintable(described(window->rect())));
        int placed = 0;
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface* child = window->child(i);
            const auto* widget = qobject_cast<const QWidget*>(child->object());
            if (widget == nullptr || widget->size().isEmpty()) {
                continue; // the announcer, never drawn
            }
            const QRect drawn(client.topLeft() + widget->mapTo(window_.get(), QPoint()) * 1.5,
                              widget->size() * 1.5);
            const QString name = child->text(QAccessible::Name);
            QVERIFY2(nearly(child->rect(), drawn),
                     qPrintable(u"%1 at %2, drawn at %3"_s.arg(name, described(child->rect()),
                                                               described(drawn))));
            // Asked what lies at a point, the window answers with what is drawn there.
            QCOMPARE(window->childAt(drawn.center().x(), drawn.center().y()), child);
            if (QAccessibleTextInterface* text = child->textInterface();
                text != nullptr && text->characterCount() > 0) {
                const QRect letter = text->characterRect(0);
                QVERIFY2(drawn.adjusted(-1, -1, 1, 1).contains(letter),
                         qPrintable(u"%1's first letter at %2"_s.arg(name, described(letter))));
                // Nearer its left edge than its right, so before it.
                QCOMPARE(
                    text->offsetAtPoint({letter.left() + letter.width() / 4, letter.center().y()}),
                    0);
            }
            ++placed;
        }
        QCOMPARE(placed, static_cast<int>(layout::Controls().size()));
    }
};

int main(int argc, char* argv[]) {
    // The offscreen platform's one screen, made 1366 × 768 and scaled to 150 %.
    const QTemporaryDir dir;
    const QString config = dir.filePath(u"screen.json"_s);
    if (!testfiles::write(config, R"({"screens": [{"name": "laptop", "x": 0, "y": 0,
        "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")) {
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    qputenv("QT_SCALE_FACTOR", "1.5");
    const QApplication app(argc, argv);
    TestScaling test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaling.moc"
