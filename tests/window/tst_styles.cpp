// Every box and button shows the whole height of its font in every installed Qt style, within
// the layout's sizes, however wide the style's frame.

#include "windowtest.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWindow>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The options QLineEdit and QPushButton give their style, which they build in protected
// functions only.
QStyleOptionFrame boxOption(const QLineEdit* box) {
    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = box->contentsRect();
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (box->isReadOnly()) {
        option.state |= QStyle::State_ReadOnly;
    }
    option.features = QStyleOptionFrame::None;
    return option;
}

QStyleOptionButton buttonOption(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.features = QStyleOptionButton::None;
    option.state |= button->isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    option.text = button->text();
    return option;
}

// The rect that a line edit clips its text to.
QRect boxTextRect(const QLineEdit* box) {
    const QStyleOptionFrame option = boxOption(box);
    return box->style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, box)
        .marginsRemoved(box->textMargins());
}

QRect buttonTextRect(const QPushButton* button) {
    const QStyleOptionButton option = buttonOption(button);
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

// Where a box's text is drawn: the columns of its text, which QLineEdit sets 2 pixels into the
// rect it clips the text to, in that rect's rows. Whatever the style draws outside them is not
// text: Breeze draws a frame only round a box tall enough for the font and the frame's 6 pixels,
// such as a tall twin, and its rounded corners reach into the text's first columns.
QRect boxTextArea(const QLineEdit* box) {
    const QRect clip = boxTextRect(box) & box->rect();
    const int left = clip.left() + 2;
    const int right =
        std::min(box->width() - 4, left + box->fontMetrics().horizontalAdvance(box->text()));
    return {QPoint(left, clip.top()), QPoint(right, clip.bottom())};
}

// Where a button's caption is drawn: centred in the style's contents rect, in all the button's
// rows. Its frame is not text: in a window scaled down the caption fills the button nearly from
// side to side, and Adwaita's rounded corners lie in the columns on either side of it.
QRect buttonTextColumns(const QPushButton* button) {
    const QRect contents = buttonTextRect(button);
    const int advance = button->fontMetrics().horizontalAdvance(button->text());
    const int left = contents.left() + std::max(0, (contents.width() - advance) / 2);
    const int right = std::min(contents.right(), left + advance);
    return {QPoint(left, 0), QPoint(right, button->height() - 1)};
}

// How many rows of the control's picture hold its text, within the given area: rows with
// pixels unlike the row's background, its commonest colour (a style may shade its controls
// from top to bottom). The area is in the control's coordinates, the picture in the screen's
// pixels, more of them on a screen scaled up.
int textRows(QWidget* control, const QRect& area) {
    const QImage image = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels =
        QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio)
            .toAlignedRect() &
        image.rect();
    int rows = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        QHash<QRgb, int> counts;
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
        const QRgb background =
            std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                return a.second < b.second;
            })->first;
        const bool inked = std::any_of(counts.keyBegin(), counts.keyEnd(), [&](QRgb pixel) {
            return std::abs(qRed(pixel) - qRed(background)) +
                       std::abs(qGreen(pixel) - qGreen(background)) +
                       std::abs(qBlue(pixel) - qBlue(background)) >
                   96;
        });
        rows += inked ? 1 : 0;
    }
    return rows;
}

} // namespace

class TestStyles : public QObject {
    Q_OBJECT

    windowtest::Window window_;
    QString startStyle_;

    // Switches the application to the style, or skips the test if it is not installed.
    static bool useStyle(const QString& name) {
        if (!QStyleFactory::keys().contains(name, Qt::CaseInsensitive)) {
            return false;
        }
        return QApplication::setStyle(name) != nullptr;
    }

    // The styles asked for by name, whether installed or not, and every other installed one.
    static void styleRows() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("switchedWhileOpen");
        const QStringList named{u"Fusion"_s, u"Windows"_s, u"Adwaita"_s, u"Adwaita-Dark"_s};
        for (const QString& name : named) {
            QTest::newRow(qPrintable(name)) << name << false;
        }
        for (const QString& key : QStyleFactory::keys()) {
            if (!named.contains(key, Qt::CaseInsensitive)) {
                QTest::newRow(qPrintable(key)) << key << false;
            }
        }
    }

    // The style that really draws: under every proxy, the window's fitting style and a
    // desktop's own (qt6ct's style is a proxy over the one its settings name) alike.
    static QString drawnIn(const QStyle* style) {
        while (const auto* proxy = qobject_cast<const QProxyStyle*>(style)) {
            style = proxy->baseStyle();
        }
        return style->name();
    }
    static QString drawnIn(const QWidget* control) { return drawnIn(control->style()); }

    // Each kind of box and button draws as many rows of its text as a twin of it, on the same
    // screen, that is tall enough for any style.
    void checkTextDrawnWhole() {
        // Words with tails below the line, in the word box as in the answer box: a cut shows
        // in j and g first.
        window_.control<QLineEdit>(u"Text1"_s)->setText(u"sjuk stjärna"_s);
        window_.box(21)->setText(u"skjorta tjugo"_s);
        for (const QString& name : {u"Text1"_s, u"Text21"_s, u"txtratt"_s}) {
            auto* box = window_.control<QLineEdit>(name);
            QLineEdit twin(box->text());
            twin.setScreen(window_->screen());
            twin.setStyle(box->style());
            twin.setFont(box->font());
            twin.setReadOnly(box->isReadOnly());
            twin.resize(box->width(), 4 * box->height());
            // Each in its own text's place: a wider frame round the twin sets its text further in.
            const int rows = textRows(box, boxTextArea(box));
            const int whole = textRows(&twin, boxTextArea(&twin));
            QVERIFY2(rows >= whole,
                     qPrintable(u"%1: %2 of %3 rows"_s.arg(name).arg(rows).arg(whole)));
        }
        for (const QString& name : {u"Cmdvisa1"_s, u"Command22"_s, u"Command24"_s, u"Command2"_s}) {
            QPushButton* button = window_.button(name);
            QPushButton twin(button->text());
            twin.setScreen(window_->screen());
            twin.setStyle(button->style());
            twin.setFont(button->font());
            twin.resize(button->width(), 4 * button->height());
            const int rows = textRows(button, buttonTextColumns(button));
            const int whole = textRows(&twin, buttonTextColumns(&twin));
            QVERIFY2(rows >= whole,
                     qPrintable(u"%1: %2 of %3 rows"_s.arg(name).arg(rows).arg(whole)));
        }
    }

private Q_SLOTS:
    void initTestCase() { startStyle_ = QApplication::style()->name(); }
    void cleanup() {
        window_.stop();
        QApplication::setStyle(startStyle_);
    }

    void textFits_data() {
        styleRows();
        QTest::newRow("Adwaita, switched to while open") << u"Adwaita"_s << true;
    }
    void textFits() {
        QFETCH(QString, style);
        QFETCH(bool, switchedWhileOpen);
        if (switchedWhileOpen) {
            QVERIFY(useStyle(u"Fusion"_s));
            QVERIFY(window_.start());
        }
        if (!useStyle(style)) {
            QSKIP("style not installed");
        }
        if (!switchedWhileOpen) {
            QVERIFY(window_.start());
        }
        const QList<QLineEdit*> boxes = window_->findChildren<QLineEdit*>();
        const QList<QPushButton*> buttons = window_->findChildren<QPushButton*>();
        QCOMPARE(boxes.size() + buttons.size(), 86);
        const QString applicationDraws = drawnIn(QApplication::style());
        for (const QLineEdit* box : boxes) {
            QCOMPARE(drawnIn(box), applicationDraws);
            const QRect text = boxTextRect(box);
            const int fontHeight = box->fontMetrics().height();
            QVERIFY2(text.height() >= fontHeight,
                     qPrintable(u"%1: %2 of %3 pixels"_s.arg(box->objectName())
                                    .arg(text.height())
                                    .arg(fontHeight)));
            // The text is centred in that rect, and must lie inside the box.
            const int top = text.top() + (text.height() - fontHeight + 1) / 2;
            QVERIFY2(top >= 0 && top + fontHeight <= box->height(), qPrintable(box->objectName()));
        }
        for (const QPushButton* button : buttons) {
            QCOMPARE(drawnIn(button), applicationDraws);
            const QRect text = buttonTextRect(button);
            const int fontHeight = button->fontMetrics().height();
            QVERIFY2(text.height() >= fontHeight && button->rect().contains(text),
                     qPrintable(u"%1: %2 of %3 pixels"_s.arg(button->objectName())
                                    .arg(text.height())
                                    .arg(fontHeight)));
        }
    }

    // qt6ct's style draws in the style its settings name, and so must the window's boxes and
    // buttons that the fitting style draws: Adwaita needs it, and Fusion would be a mistake.
    void followsTheStyleAProxyNames() {
        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkpath(u"qt6ct"_s));
        QVERIFY(testfiles::write(config.filePath(u"qt6ct/qt6ct.conf"_s),
                                 "[Appearance]\nstyle=Adwaita\n"));
        // The user's settings, as long as the window lives: its fitting style makes a qt6ct
        // style of its own, which reads them too.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const auto restore = qScopeGuard([&] {
            window_.stop();
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        if (!useStyle(u"qt6ct-style"_s)) {
            QSKIP("qt6ct not installed");
        }
        if (drawnIn(QApplication::style()).compare(u"Adwaita"_s, Qt::CaseInsensitive) != 0) {
            QSKIP("qt6ct's style does not draw in Adwaita here (Adwaita not installed)");
        }
        QVERIFY(window_.start());
        int fitted = 0;
        for (const QWidget* control : window_->findChildren<QWidget*>()) {
            QCOMPARE(drawnIn(control).toLower(), u"adwaita"_s);
            fitted += control->style() != QApplication::style() ? 1 : 0;
        }
        QVERIFY2(fitted > 0, "Adwaita cuts text, so some controls should have the fitting style");
    }

    // What the screen shows: each kind of box and button draws as many rows of its text as a
    // twin of it that is tall enough for any style.
    void textIsDrawnWhole_data() { styleRows(); }
    void textIsDrawnWhole() {
        QFETCH(QString, style);
        if (!useStyle(style)) {
            QSKIP("style not installed");
        }
        QVERIFY(window_.start());
        checkTextDrawnWhole();
    }

    // A window moved to a screen of another ratio (a laptop's own at 100 %, a projector or a
    // large monitor at 200 %) draws its text whole there too: which controls need the fitting
    // style is chosen again for the new ratio.
    void textIsDrawnWholeOnAnotherScreen_data() { styleRows(); }
    void textIsDrawnWholeOnAnotherScreen() {
        QFETCH(QString, style);
        QScreen* other = nullptr;
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->devicePixelRatio() !=
                QGuiApplication::primaryScreen()->devicePixelRatio()) {
                other = screen;
            }
        }
        if (other == nullptr) {
            QSKIP("needs a second screen of another ratio (tst_styles_two_screens has one)");
        }
        if (!useStyle(style)) {
            QSKIP("style not installed");
        }
        QVERIFY(window_.start());
        QCOMPARE(window_->screen(), QGuiApplication::primaryScreen());
        window_->windowHandle()->setScreen(other);
        // (Not QTRY_COMPARE, which narrows a std::chrono count on Qt 6.8.)
        QVERIFY(QTest::qWaitFor(
            [&] { return window_->devicePixelRatioF() == other->devicePixelRatio(); }));
        checkTextDrawnWhole();
    }
};

QTEST_MAIN(TestStyles)
#include "tst_styles.moc"
