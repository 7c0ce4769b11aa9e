// When an answer box gains the focus, and so hides its word: after a click into a window that
// is not active (as on a bare X server with no window manager), and not on coming back to the
// box that had the focus; and when a text is dropped into it. And the keys that press a
// focused button.

#include "windowtest.h"

#include <QApplication>
#include <QDropEvent>
#include <QFocusEvent>
#include <QMimeData>

using namespace Qt::StringLiterals;
using windowtest::click;

class TestFocus : public QObject {
    Q_OBJECT

    windowtest::Window window_;
    QWidget other_; // another program's window, in effect

    // Hands the activation to the other window, as alt-tab or a click elsewhere would.
    bool leaveWindow() {
        other_.show();
        other_.activateWindow();
        return QTest::qWaitForWindowActive(&other_);
    }
    bool comeBack() {
        window_->activateWindow();
        return QTest::qWaitForWindowActive(window_.get());
    }
    QList<int> hiddenWords() {
        QList<int> hidden;
        for (int k = 1; k <= 20; ++k) {
            if (!window_.box(k)->isVisible()) {
                hidden << k;
            }
        }
        return hidden;
    }

private Q_SLOTS:
    void initTestCase() { other_.setWindowTitle(u"another program"_s); }
    void cleanup() {
        window_.stop();
        other_.hide();
    }

    void focusInHidesTheWord_data() {
        QTest::addColumn<int>("focusWhenLeft"); // the box holding the focus as the window is left
        QTest::addColumn<int>("clicked");       // the box clicked while it is inactive, 0 for none
        QTest::addColumn<QList<int>>("hidden");
        // As when the window first appears on a bare X server: the focus is in word box 1.
        QTest::newRow("click into an inactive window") << 1 << 24 << QList<int>{4};
        QTest::newRow("click into another box") << 23 << 24 << QList<int>{3, 4};
        QTest::newRow("click into the same box") << 23 << 23 << QList<int>{3};
        QTest::newRow("alt-tab back") << 23 << 0 << QList<int>{3};
        QTest::newRow("alt-tab back to a word box") << 1 << 0 << QList<int>{};
    }
    void focusInHidesTheWord() {
        QFETCH(int, focusWhenLeft);
        QFETCH(int, clicked);
        QFETCH(QList<int>, hidden);
        QVERIFY(window_.start());
        if (focusWhenLeft > 20) {
            click(window_.box(focusWhenLeft));
        }
        QCOMPARE(QApplication::focusWidget(), window_.box(focusWhenLeft));
        QVERIFY(leaveWindow());
        if (clicked != 0) {
            // Without a window manager, the click only moves the focus inside the window; the
            // box's focus-in follows when the window is activated.
            click(window_.box(clicked));
        }
        QVERIFY(comeBack());
        QCOMPARE(QApplication::focusWidget(), window_.box(clicked != 0 ? clicked : focusWhenLeft));
        QCOMPARE(hiddenWords(), hidden);
    }

    // A box gets its focus back when its own context menu closes; that hides nothing.
    void contextMenuClosingHidesNothing() {
        QVERIFY(window_.start());
        QFocusEvent back(QEvent::FocusIn, Qt::PopupFocusReason);
        QApplication::sendEvent(window_.box(24), &back);
        QCOMPARE(hiddenWords(), QList<int>{});
    }

    // A text dropped into an answer box arrives as if typed there: the box takes the focus and
    // its word hides, whether or not the window was active when the drag began.
    void dropIsTyping_data() {
        QTest::addColumn<bool>("fromAnotherProgram");
        QTest::newRow("within the window") << false;
        QTest::newRow("from another program") << true;
    }
    void dropIsTyping() {
        QFETCH(bool, fromAnotherProgram);
        QVERIFY(window_.start());
        if (fromAnotherProgram) {
            QVERIFY(leaveWindow());
        }
        QMimeData data;
        data.setText(u"Båt"_s);
        QLineEdit* box = window_.box(24);
        // The events a drag over the box and a drop on it bring, in their order.
        const QPoint where = box->rect().center();
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(hiddenWords(), QList<int>{4});
        QCOMPARE(window_->sheet().Row(4).answer, u"Båt"_s);
        QVERIFY(window_.checkButton(4)->isEnabled());
        // (Not QTRY_COMPARE, which narrows a std::chrono count on Qt 6.8.)
        QVERIFY(QTest::qWaitFor([box] { return QApplication::focusWidget() == box; }));
        QCOMPARE(hiddenWords(), QList<int>{4});
    }

    // A Tab into a box keeps its cursor and selects nothing, as in a Visual Basic form: a
    // screen reader would say "markerad" after each word, and on leaving the box that the
    // selection went.
    void tabSelectsNothing_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<bool>("newWords"); // "Nya ord" pressed first
        QTest::newRow("a word box") << 2 << false;
        QTest::newRow("a word box open for new words") << 2 << true;
        QTest::newRow("an answer box with an answer") << 22 << false;
    }
    void tabSelectsNothing() {
        QFETCH(int, box);
        QFETCH(bool, newWords);
        QVERIFY(window_.start());
        if (newWords) {
            click(window_.button(u"Command23"_s));
        }
        if (box > 20) {
            window_.box(box)->setFocus(Qt::MouseFocusReason);
            windowtest::type(window_.box(box), u"Båt"_s);
        }
        window_.box(box - 1)->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(window_.box(box - 1), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window_.box(box));
        QVERIFY(!window_.box(box)->text().isEmpty());
        QVERIFY(!window_.box(box)->hasSelectedText());
        QTest::keyClick(window_.box(box), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(window_.box(box - 1), Qt::Key_Tab);
        QVERIFY(!window_.box(box)->hasSelectedText());
    }

    // Enter and keypad Enter on a focused button click it, as Space does; in an answer box they
    // do nothing, and no button is the window's default.
    void enterClicksTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::newRow("Space") << int{Qt::Key_Space} << false;
        QTest::newRow("Enter") << int{Qt::Key_Return} << false;
        QTest::newRow("keypad Enter") << int{Qt::Key_Enter} << true;
    }
    void enterClicksTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        const auto press = [&](QWidget* widget) {
            widget->setFocus(Qt::TabFocusReason);
            QTest::keyClick(widget, static_cast<Qt::Key>(key),
                            keypad ? Qt::KeypadModifier : Qt::NoModifier);
        };
        QVERIFY(window_.start());
        QLineEdit* answer = window_.box(22);
        answer->setFocus(Qt::MouseFocusReason);
        windowtest::type(answer, u"Båt"_s);
        if (key != Qt::Key_Space) {
            press(answer);
            QCOMPARE(window_->sheet().Row(2).mark, QString());
        }
        press(window_.checkButton(2));
        QCOMPARE(window_->sheet().Row(2).mark, u"RÄTT"_s);
        QCOMPARE(window_->sheet().correctCount(), u"1"_s);
        press(window_.button(u"Cmdvisa2"_s));
        QVERIFY(window_.box(2)->isVisible());
        QCOMPARE(window_->sheet().Row(2).mark, QString());
        for (const QPushButton* button : window_->findChildren<QPushButton*>()) {
            QVERIFY(!button->isDefault() && !button->autoDefault());
        }
    }
};

QTEST_MAIN(TestFocus)
#include "tst_focus.moc"
